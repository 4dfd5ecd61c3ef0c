// How long packing 130 records of every glow kind into batches of items takes,
// against one memcpy of the bytes the packing writes. Built natively, run by
// hand (see docs/testing.md); nothing asserts a time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/pack_format.h"
#include "drawing/glow_pipeline.h"

namespace {

using namespace tsn::graphics;

constexpr std::size_t kRecords = 130;
// Seven kinds of 130 records, each record one 128-byte item.
constexpr std::size_t kItemBytes = 7 * kRecords * sizeof(GlowItem);

// One list for each record type, plus a skin and a splat set that share the placements. Both sets
// have null buffers, because packing needs only their counts: 40 vertices, 70 triangles and 30
// outlines for the skin, 12 splats for the other.
struct Records {
  std::vector<GlowLine> lines;
  std::vector<GlowCircle> circles;
  std::vector<GlowBand> bands;
  std::vector<GlowWall> walls;
  std::vector<GlowSheet> sheets;
  std::vector<GlowInstance> placements;
  tsn::pack_format::Skin skin{nullptr, 40, nullptr, 70, 30, tsn::pack_format::nextGeneration()};
  tsn::pack_format::Splats splats{nullptr, 12, tsn::pack_format::nextGeneration()};
};

// Built on the first call and then shared. The benchmark calls it ahead of its timed loop, so
// filling the lists is not measured.
const Records& records() {
  static const Records made = [] {
    Records r;
    for (std::size_t i = 0; i < kRecords; ++i) {
      const float f = static_cast<float>(i);
      // Widths run from -60 to 69 and opacities from 0 to 1.29, so the clamps have work at both
      // ends. The values are all finite, so no record is dropped for its geometry.
      r.lines.push_back({{f, 2, 3}, {4, f, 6}, f - 60, 0xFF336699u, 2, f / 100});
      r.circles.push_back({{f, 20, 30}, {0, 1}, f / 10, 12, static_cast<std::uint32_t>(i), 0xFFu, 3});
      r.bands.push_back({{f, 1, 1}, 200, f, 0xFFFFFFFFu, 0.6f, f / 64});
      r.walls.push_back({{f, 0, 0}, 500, 220, 35, 0xFFu, 0.4f, 0.35f, 0xFF00u, 0.8f, f / 130});
      r.sheets.push_back({{f, 6, 7}, 600, 1.5f, 900, 2, 0.55f, 22, 1.2f, 0.6f, 60, 20, 4, 150, 0, 1,
                          0.3f, 0.25f, 0xFFu, 1, 0.8f, 10, 400, 0.35f, static_cast<std::uint32_t>(i)});
      r.placements.push_back({{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, f, 200, 300, 1}, 0xFFu, 1.5f,
                              0.75f, 4, static_cast<std::uint32_t>(i), 0.5f, 3, 0.25f, 2, 3, f / 7, 4});
    }
    return r;
  }();
  return made;
}

// Each batch overwrites the one before it, so items needs room for kGlowBatch items, not for all
// the records. The span is made from a bare pointer and cannot check that.
template <class Record>
std::size_t packInBatches(std::span<const Record> all, GlowItem* items) {
  std::size_t packed = 0;
  for (std::size_t first = 0; first < all.size(); first += kGlowBatch) {
    // The last batch may be short; asking subspan for more than is left is undefined.
    const auto batch = all.subspan(first, std::min(kGlowBatch, all.size() - first));
    packed += packGlowItems(batch, GlowItems(items, kGlowBatch));
  }
  return packed;
}

template <class Set>
std::size_t packPlacementsInBatches(const Set& set, std::span<const GlowInstance> all,
                                    GlowItem* items) {
  std::size_t packed = 0;
  for (std::size_t first = 0; first < all.size(); first += kGlowBatch) {
    const auto batch = all.subspan(first, std::min(kGlowBatch, all.size() - first));
    packed += packGlowItems(set, batch, GlowItems(items, kGlowBatch));
  }
  return packed;
}

void packAllKinds(benchmark::State& state) {
  const Records& r = records();
  // Allocated once outside the loop, so only the packing is timed.
  std::vector<GlowItem> items(kGlowBatch);
  for (auto _ : state) {
    // The record type is spelled out because a span parameter cannot be deduced from a vector.
    std::size_t packed = packInBatches<GlowLine>(r.lines, items.data());
    packed += packInBatches<GlowCircle>(r.circles, items.data());
    packed += packInBatches<GlowBand>(r.bands, items.data());
    packed += packInBatches<GlowWall>(r.walls, items.data());
    packed += packInBatches<GlowSheet>(r.sheets, items.data());
    packed += packPlacementsInBatches(r.skin, r.placements, items.data());
    packed += packPlacementsInBatches(r.splats, r.placements, items.data());
    // Nothing reads the items afterwards, so without these calls the compiler could drop the
    // packing.
    benchmark::DoNotOptimize(packed);
    benchmark::DoNotOptimize(items.data());
    benchmark::ClobberMemory();
  }
  // 7 x 130 x 128 = 116,480 bytes an iteration, the same figure as the memcpy, so the two rates
  // compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kItemBytes));
}
BENCHMARK(packAllKinds);

// The copy runs over the full 116,480 bytes on both sides, whereas the packing keeps rewriting one
// batch of items, so the two touch different amounts of memory.
void copySameBytes(benchmark::State& state) {
  const std::vector<std::uint8_t> from(kItemBytes, 1);
  std::vector<std::uint8_t> to(kItemBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kItemBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kItemBytes));
}
BENCHMARK(copySameBytes);

}  // namespace

// Reading a pack of 64 MiB of content (unpack, then readSections) beside Debian's
// zstd program decompressing the same frame to nothing, in the same run: the
// reader's own work (the copy, the keystream, the checks of every count and
// index) should cost little beside the decompression itself.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pack_maker.h"
#include "packs/pack_file.h"

namespace {

namespace pm = tsn::pack_maker;
namespace pf = tsn::pack_format;

constexpr std::size_t kContentSize = 64u << 20;
constexpr std::uint64_t kSeed = 0x0123'4567'89AB'CDEFull;

// Meshes of a wavy 128 x 128 grid, each a little apart, the rest a skin: about
// what an arena's pieces and glows compress like.
std::vector<std::uint8_t> content() {
  std::vector<pm::Section> sections;
  std::uint32_t noise = 1;
  std::size_t size = 0;
  for (int mesh = 0;; ++mesh) {
    pm::MeshData data;
    data.scale = 1000.0f;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int wave = ((x * x + y * 3 + mesh * 7) % 512) - 256;
        data.positions.push_back({{static_cast<std::int16_t>(x * 250 - 16000), static_cast<std::int16_t>(y * 250 - 16000),
                                   static_cast<std::int16_t>(wave * 16 + static_cast<int>(noise >> 28))}});
        data.normals.push_back({{static_cast<std::int8_t>(wave / 4), static_cast<std::int8_t>(noise >> 26), 100}});
      }
    }
    for (std::uint16_t y = 0; y + 1 < 128; ++y) {
      for (std::uint16_t x = 0; x + 1 < 128; ++x) {
        const auto at = static_cast<std::uint16_t>(y * 128 + x);
        data.indices.insert(data.indices.end(), {at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 128)});
        data.indices.insert(data.indices.end(),
                            {static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 129),
                             static_cast<std::uint16_t>(at + 128)});
      }
    }
    pm::Section section = pm::meshSection("mesh " + std::to_string(mesh), data);
    if (size + 2 * 64 + section.payload.size() > kContentSize) break;
    size += 64 + section.payload.size();
    sections.push_back(std::move(section));
  }
  // The rest a skin: 32-byte vertices, and a 16-byte triangle when a multiple of
  // 16 is left over.
  std::vector<std::uint8_t> records(kContentSize - size - 64);
  for (std::size_t i = 0; i < records.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    records[i] = static_cast<std::uint8_t>(i % 32 < 16 ? i / 97 : noise >> 29);
  }
  const std::size_t vertexBytes = records.size() / 32 * 32;
  sections.push_back(pm::skinSection("glow", std::span(records).first(vertexBytes),
                                     std::span(records).subspan(vertexBytes), 0));
  return pm::contentOf(sections);
}

struct Fixture {
  std::vector<std::uint8_t> file;
  std::filesystem::path frame;  // the file's frame unscrambled, for the zstd program
};

const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    const std::vector<std::uint8_t> bytes = content();
    f.file = pm::packFile(bytes, kSeed, 3);
    std::vector<std::uint8_t> frame(f.file.begin() + pf::kFileHeaderSize, f.file.end());
    pf::descramble(frame, kSeed);
    f.frame = std::filesystem::temp_directory_path() / "tsn_pack_benchmark.zst";
    std::ofstream(f.frame, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                                   static_cast<std::streamsize>(frame.size()));
    return f;
  }();
  return made;
}

void readPack(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    std::variant<pf::Content, std::string> unpacked = pf::unpack(f.file);
    pf::Pack pack;
    std::string error;
    if (!std::holds_alternative<pf::Content>(unpacked) ||
        !pf::readSections(std::move(std::get<pf::Content>(unpacked)), pack, error)) {
      state.SkipWithError(("the pack does not read: " + (error.empty() ? std::get<std::string>(unpacked) : error)).c_str());
      break;
    }
    benchmark::DoNotOptimize(pack.meshes.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
  state.counters["frame_MiB"] = static_cast<double>(f.file.size()) / (1 << 20);
}
BENCHMARK(readPack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame decompressed by the library into one buffer kept across
// iterations, its pages already the process's: what the reading costs beyond
// this is its own work and the fresh pages of a new pack's content.
void decompressIntoWarmBuffer(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<std::uint8_t> frame(f.file.begin() + pf::kFileHeaderSize, f.file.end());
  pf::descramble(frame, kSeed);
  std::vector<std::uint8_t> content(kContentSize);
  for (auto _ : state) {
    const std::size_t written = ZSTD_decompress(content.data(), content.size(), frame.data(), frame.size());
    if (written != kContentSize) {
      state.SkipWithError("the frame does not decompress");
      break;
    }
    benchmark::DoNotOptimize(content.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(decompressIntoWarmBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void zstdProgram(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string command = "zstd -d -q -c '" + f.frame.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("zstd -d failed (setup installs zstd)");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(zstdProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

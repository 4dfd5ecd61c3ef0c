// Building the fog's noise volume, as every graphics start does on the render
// thread, beside one plain pass that hashes a single lattice corner per voxel:
// the ratio says how many such passes the four octaves cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "drawing/fog_pipeline.h"

namespace {

using tsn::graphics::fogLatticeValue;
using tsn::graphics::fogNoise;
using tsn::graphics::kFogNoiseSize;

// One lattice hash per voxel of the volume, summed so none is left out.
float oneHashPerVoxel() {
  float sum = 0.0f;
  for (std::uint32_t z = 0; z < kFogNoiseSize; ++z) {
    for (std::uint32_t y = 0; y < kFogNoiseSize; ++y) {
      for (std::uint32_t x = 0; x < kFogNoiseSize; ++x) sum += fogLatticeValue(3, x, y, z);
    }
  }
  return sum;
}

// Times one plain pass beside each build, in the same run, and reports how
// many plain passes a build costs ("ratio").
void buildFogNoise(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration building{};
  Clock::duration plain{};
  for (auto _ : state) {
    const auto started = Clock::now();
    const std::vector<std::uint8_t> noise = fogNoise();
    const auto built = Clock::now();
    benchmark::DoNotOptimize(noise.data());
    state.PauseTiming();
    const auto passStarted = Clock::now();
    benchmark::DoNotOptimize(oneHashPerVoxel());
    plain += Clock::now() - passStarted;
    state.ResumeTiming();
    building += built - started;
  }
  using Ms = std::chrono::duration<double, std::milli>;
  state.counters["plain_ms"] = Ms(plain).count() / static_cast<double>(state.iterations());
  state.counters["ratio"] = Ms(building).count() / Ms(plain).count();
}
BENCHMARK(buildFogNoise)->Unit(benchmark::kMillisecond);

void oneLatticeHashPerVoxel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(oneHashPerVoxel());
}
BENCHMARK(oneLatticeHashPerVoxel)->Unit(benchmark::kMillisecond);

}  // namespace

// The Thief's shrink of a 2560 x 1440 screenshot to 256 wide, beside a plain
// memcpy of the same source bytes: the ratio says what the box filter costs
// over only touching the picture once.
#include <benchmark/benchmark.h>

#include <cstring>

#include "drawing/image.h"

namespace {

tsn::image::Image screen() {
  tsn::image::Image image{2560, 1440, std::vector<std::uint8_t>(std::size_t{2560} * 1440 * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 4099);
  return image;
}

void downscaleScreenTo256(benchmark::State& state) {
  const tsn::image::Image source = screen();
  for (auto _ : state) {
    tsn::image::Image out = tsn::image::downscale(source, 256);
    benchmark::DoNotOptimize(out.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(downscaleScreenTo256)->Unit(benchmark::kMillisecond);

void memcpyOfTheScreen(benchmark::State& state) {
  const tsn::image::Image source = screen();
  std::vector<std::uint8_t> copy(source.pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.pixels.data(), source.pixels.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(memcpyOfTheScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

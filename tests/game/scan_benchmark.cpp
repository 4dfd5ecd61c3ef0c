// How long resolving all 28 signature records takes on a 64 MiB image, against
// one plain memchr pass over the same bytes (the ratio of the two is reported). Built natively, run by hand (see
// docs/testing.md); nothing asserts a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "fixtures/synthetic_image/planted_records.h"
#include "game/pe_file.h"
#include "game/signatures.h"

namespace {

using namespace tsn::gamelib;

constexpr std::uint8_t kAbsent = 0xF1;

struct Image {
  std::vector<std::uint8_t> bytes;
  std::optional<PeFile> file;
};

// Code bytes drawn half from bytes frequent in x86-64 code, so that the key bytes
// of the patterns are about as common as in a game's code.
const Image& image() {
  static const Image built = [] {
    tsn::fixtures::SyntheticImage::Layout layout;
    layout.codeSize = 64u << 20;
    layout.dataSize = 64u << 10;
    tsn::fixtures::SyntheticImage synthetic(layout);
    std::mt19937 random(1);
    const std::uint8_t common[] = {0x00, 0x48, 0x8B, 0x89, 0xFF, 0xE8, 0x0F, 0x44, 0x24, 0xC3, 0xCC,
                                   0x4C, 0x85, 0xC0, 0x74, 0x75, 0x8D, 0x05, 0x0D, 0x15, 0x83, 0x41};
    for (auto& b : synthetic.code()) {
      const std::uint32_t r = random();
      b = (r & 1) ? common[(r >> 8) % std::size(common)] : static_cast<std::uint8_t>(r >> 16);
      if (b == kAbsent) b = 0x90;
    }
    tsn::fixtures::plantRecords(synthetic, 0x1000 + (32u << 20));
    // The other texts are present too, so that every text scan searches the code.
    synthetic.appendText("s_mainThreadId == threadId");
    synthetic.appendText("avContext");
    synthetic.appendText("id < arrsize(m_handler)");
    Image made;
    made.bytes = synthetic.build();
    for (auto& b : made.bytes) {
      if (b == kAbsent) b = 0x90;
    }
    made.file = PeFile::parse(made.bytes);
    return made;
  }();
  return built;
}

// Times one plain pass beside each resolution, on the same bytes in the same run,
// and reports how many plain passes resolving every record costs ("ratio"). Run
// with each byte filter the scans have: the widest is what this processor uses.
void resolveAllRecords(benchmark::State& state, ScanFilter filter) {
  limitScanFilter(filter);
  if (scanFilter() != filter) {
    state.SkipWithError("this processor has no such filter");
    limitScanFilter(ScanFilter::Avx32);
    return;
  }
  const Image& built = image();
  using Clock = std::chrono::steady_clock;
  Clock::duration resolving{};
  Clock::duration plain{};
  for (auto _ : state) {
    const auto started = Clock::now();
    const auto rvas = signatures::resolveAll(*built.file);
    const auto resolved = Clock::now();
    benchmark::DoNotOptimize(rvas.data());
    state.PauseTiming();
    const auto passStarted = Clock::now();
    const void* hit = std::memchr(built.bytes.data(), kAbsent, built.bytes.size());
    benchmark::DoNotOptimize(hit);
    plain += Clock::now() - passStarted;
    state.ResumeTiming();
    resolving += resolved - started;
  }
  limitScanFilter(ScanFilter::Avx32);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * built.bytes.size()));
  using Ms = std::chrono::duration<double, std::milli>;
  state.counters["plain_ms"] = Ms(plain).count() / static_cast<double>(state.iterations());
  state.counters["ratio"] = Ms(resolving).count() / Ms(plain).count();
}
BENCHMARK_CAPTURE(resolveAllRecords, avx2, ScanFilter::Avx32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resolveAllRecords, ssse3, ScanFilter::Sse16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resolveAllRecords, bytes, ScanFilter::Bytes)->Unit(benchmark::kMillisecond);

void plainMemchrPass(benchmark::State& state) {
  const auto& bytes = image().bytes;
  for (auto _ : state) {
    const void* hit = std::memchr(bytes.data(), kAbsent, bytes.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(plainMemchrPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// One push and one drain of a 40-byte record, beside what it cannot do without: a
// copy of the same 40 bytes and one compare-exchange, in the same run. The push
// and drain should stay within twice that. Run by hand from an optimised build
// (docs/testing.md).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "framework/game_event_queue.h"

namespace {

struct Record {
  std::int32_t kind = 0;
  float values[7] = {};
  std::int64_t seenAt = 0;
};
static_assert(sizeof(Record) == 40);

void pushAndDrain(benchmark::State& state) {
  tsn::GameEventQueue<Record, 64> queue("Benchmark");
  Record record;
  std::int64_t sum = 0;
  for (auto _ : state) {
    record.seenAt = sum & 0xFFFF;
    queue.push(record);
    queue.drain([&](const Record& taken) { sum += (taken.seenAt & 1) + 1; });
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pushAndDrain);

void copyAndCompareExchange(benchmark::State& state) {
  std::atomic<std::uint64_t> position{0};
  Record record;
  Record cell;
  std::int64_t sum = 0;
  for (auto _ : state) {
    record.seenAt = sum & 0xFFFF;
    std::uint64_t expected = position.load(std::memory_order_relaxed);
    position.compare_exchange_weak(expected, expected + 1, std::memory_order_seq_cst, std::memory_order_relaxed);
    cell = record;
    benchmark::DoNotOptimize(cell);
    sum += (cell.seenAt & 1) + 1;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(copyAndCompareExchange);

}  // namespace

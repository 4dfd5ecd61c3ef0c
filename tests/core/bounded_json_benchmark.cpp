// Reading outside JSON costs time in proportion to the text: per object, a file
// of a million empty objects reads as fast as one of ten thousand, and so does a
// file of arrays nested to the bound.
#include <benchmark/benchmark.h>

#include <string>

#include "core/bounded_json.h"

namespace {

std::string emptyObjects(std::int64_t count) {
  std::string text = "[";
  for (std::int64_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ",{}";
  return text + "]";
}

std::string nestedToTheBound(std::int64_t count) {
  const std::string one = std::string(63, '[') + std::string(63, ']');
  std::string text = "[";
  for (std::int64_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + one;
  return text + "]";
}

void read(benchmark::State& state, const std::string& text, std::int64_t items) {
  for (auto _ : state) {
    tsn::json::BoundedRead result = tsn::json::readBounded(text, std::size_t{64} << 20, 64);
    benchmark::DoNotOptimize(result.value);
  }
  // Inverted, a rate of items a nanosecond is nanoseconds an item.
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(items) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void emptyObjectsRead(benchmark::State& state) { read(state, emptyObjects(state.range(0)), state.range(0)); }
BENCHMARK(emptyObjectsRead)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void nestedArraysRead(benchmark::State& state) { read(state, nestedToTheBound(state.range(0)), state.range(0) * 63); }
BENCHMARK(nestedArraysRead)->Arg(160)->Arg(1'600)->Arg(16'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

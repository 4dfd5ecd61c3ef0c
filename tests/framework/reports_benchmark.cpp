// Combining a full squad's closed step (50 reports of 50 players each) against
// one deep copy of those reports, in the same run: combining should cost at most
// 1.5 copies. Run by hand from an optimised build (docs/testing.md).
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/reports.h"

namespace {

constexpr int kSquad = 50;

tsn::server::ClosedStep fullSquadStep() {
  tsn::server::ClosedStep step{"greens", 12345, {}};
  for (int sender = 0; sender < kSquad; ++sender) {
    std::vector<tsn::ReportedPlayer> own = {{1000 + sender, {sender * 10.5f, sender * -3.25f, 0.0f}, true, false}};
    std::vector<tsn::ReportedPlayer> squad;
    for (int seen = 0; seen < kSquad; ++seen) {
      squad.push_back({1000 + seen, {seen * 10.5f + sender * 0.01f, seen * -3.25f, 0.0f}, seen % 7 != 0, false});
    }
    step.reports.push_back(tsn::reports::playersReport(own, squad));
  }
  return step;
}

void combineFullSquad(benchmark::State& state) {
  const tsn::server::ClosedStep step = fullSquadStep();
  for (auto _ : state) {
    std::vector<tsn::ReportedPlayer> players = tsn::reports::combinePlayers(step, "Bench");
    benchmark::DoNotOptimize(players.data());
  }
}
BENCHMARK(combineFullSquad)->Unit(benchmark::kMicrosecond);

void deepCopyOfTheReports(benchmark::State& state) {
  const tsn::server::ClosedStep step = fullSquadStep();
  for (auto _ : state) {
    std::vector<nlohmann::json> copy = step.reports;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(deepCopyOfTheReports)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

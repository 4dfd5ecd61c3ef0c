// One frame of the leaderboard window open on a board of 10,000 runs beside one
// of 50, in the same run: the rows are made once per board and view, and the
// table draws only the rows in sight, so the two should cost about the same.
// A frame is headless Dear ImGui's, the window drawn with the player's own
// runs among the others.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include <imgui.h>

#include "framework/registry.h"
#include "leaderboard/board_encounter.h"
#include "leaderboard/leaderboard_window.h"
#include "ui/headless_imgui.h"

namespace {

namespace lb = tsn::leaderboard;

constexpr std::uint32_t kCairn = 17194;

const lb::WindowCalls kQuiet{
    .fetchBoard = [](std::uint32_t) {},
    .sendLogEdit = [](const lb::LogEdit&) {},
    .openLog = [](const std::string&) {},
    .isCommander = [] { return false; },
    .ownPseudonym = [] { return std::optional<std::string>("ff5a1e4d7b6b2db48f468cc33b65aee1"); },
    .isFollowing = [] { return false; },
};

// Kills and unfinished runs of squads of ten, one in ten the player's own, most
// with a log.
lb::Board boardOf(int runs) {
  lb::Board board;
  board.encounter = static_cast<int>(kCairn);
  for (int i = 0; i < runs; ++i) {
    lb::BoardRun run;
    run.id = "run-" + std::to_string(i);
    run.endedMs = 1772668800000 + std::int64_t{i} * 60000;
    run.group = "Group " + std::to_string(i % 37);
    run.killed = i % 3 != 0;
    if (run.killed) run.durationMs = 240000 + (i * 7919) % 120000;
    run.text = run.killed ? "Kill" : "Phase 2, 40%";
    if (i % 4 != 0) run.log = "https://log.example/" + std::to_string(i);
    for (int p = 0; p < 10; ++p) {
      const bool own = p == 0 && i % 10 == 0;
      run.players.push_back({own ? "ff5a1e4d" : "0123abc" + std::to_string(p), "Player " + std::to_string(p), p % 2 == 0,
                             p % 3 == 0});
    }
    board.runs.push_back(std::move(run));
  }
  return board;
}

void windowFrame(benchmark::State& state) {
  tsn::testing::HeadlessImGui imgui;
  lb::useWindowCalls(&kQuiet);
  lb::testing::resetWindow();
  tsn::encounters::add(std::make_unique<tsn::testing::BoardEncounter>("Cairn", kCairn, true));
  lb::windowSettings() = lb::WindowSettings{.shown = true, .openOnPersonalBest = true, .encounter = kCairn};
  lb::testing::setBoard(boardOf(static_cast<int>(state.range(0))), lb::BoardState::Ready);
  const auto frame = [&] { imgui.frame([] { lb::drawWindow(nullptr); }); };
  // The window laid out and the rows made, as after its first frames.
  for (int i = 0; i < 4; ++i) frame();

  for (auto _ : state) frame();

  tsn::encounters::destroy();
  lb::testing::setBoard(lb::Board{}, lb::BoardState::None);
  lb::testing::resetWindow();
  lb::useWindowCalls(nullptr);
}
BENCHMARK(windowFrame)->Arg(50)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

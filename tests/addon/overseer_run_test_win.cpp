// The Mursaat Overseer end to end: the unmodified DLL in the simulated game
// beside our lobby servers and the site on the deployment's ports (serve.py
// --deployment), as `scripts/run --scenario overseer` plays it. The player,
// commanding a squad of one, stages the fight, its pack comes from the site,
// and the player walks onto the board, is asked to choose a piece, stands on
// the King at the pull and is dealt it; astray on e5 at the pull, the run ends
// at once. Once run past the pull each way, and once ended before it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::inOrder;
using tsn::testing::countWhere;
using tsn::testing::Rgb;
using tsn::testing::ScenarioRun;

const ScenarioRun& overseerRun(const std::string& scenario, int seconds) {
  static std::map<std::string, ScenarioRun> runs;
  const std::string name = scenario + "_" + std::to_string(seconds);
  if (auto it = runs.find(name); it != runs.end()) return it->second;
  return runs[name] = tsn::testing::runScenario(name, scenario, seconds);
}

// The whole picture.
template <class Matches>
int countAll(const tsn::testing::PngPixels& picture, Matches matches) {
  return countWhere(picture, 0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height), matches);
}

TEST(OverseerRunTest, ThePlayerOnTheKingAtThePullIsDealtIt) {
  const ScenarioRun& run = overseerRun("overseer", 20);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "held for the player: Choose your piece",
                               "MO turned hostile: the pull.", "plays the King from f2.",
                               "MO pieces dealt from 1 reports.", "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  // The deal's twenty pieces and ten enemies, the ten pawns nobody plays
  // advancing at the first players' turn, and the five moves the boss plans at
  // its first turn.
  EXPECT_THAT(output, HasSubstr("arcdps received 45 placements")) << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1717203 1717204 1717205")) << line;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
}

TEST(OverseerRunTest, AstrayAtThePullTheRunEndsAtOnce) {
  const ScenarioRun& run = overseerRun("overseer_astray", 18);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "MO turned hostile: the pull.",
                               "MISS  You must choose a piece", "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, HasSubstr("game: chat received /gg")) << output;
  ASSERT_TRUE(run.last) << output;
  const int missText = countAll(*run.last, [](const Rgb& p) {
    return p.r > 180 && p.g < 90 && p.b < 80 && p.r > 2 * p.g + 40;
  });
  EXPECT_GT(missText, 40) << "the miss notice's text, (235, 45, 35)";
}

TEST(OverseerRunTest, BeforeThePullTheHeldNoticeAsksForAPiece) {
  const ScenarioRun& run = overseerRun("overseer", 12);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "held for the player: Choose your piece"})) << output;
  ASSERT_TRUE(run.last) << output;
  const int white = countAll(*run.last, [](const Rgb& p) { return p.r > 235 && p.g > 235 && p.b > 235; });
  EXPECT_GT(white, 40) << "the held notice's text, in white";
}

// The turns end to end, the lobby server rolling each "moves": our move checked
// at each enemy turn's start, the boss's pieces waking and planning, and the
// third move, two ranks at once, costing the one life and the run.
TEST(OverseerRunTest, TheTurnsCheckOurMovesAndAnIllegalOneEndsTheRun) {
  const ScenarioRun& run = overseerRun("overseer_turns", 39);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"MO turned hostile: the pull.", "held for the player: Make your move",
                               "held for the player: Enemy turn",
                               "Input held: 5 blocked, 0 swapped, 0 held, 0 remapped, 0 toggled, both buttons withheld.",
                               "MO: our King from f2 to f3.", "MO's Rook on b11 wakes.", " plans ",
                               "MO: our King from f3 to f3.", "MO: our King from f3 to f5 is illegal.",
                               "MISS  You made an illegal move", "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, HasSubstr("game: chat received /gg")) << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1717201 1717202 ")) << line;
  EXPECT_THAT(line, HasSubstr(" 1717208")) << "the illegal move";
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
  ASSERT_TRUE(run.last) << output;
  // A warning, so in the warnings' colour, (255, 170, 30), with its countdown bar.
  const int warning = countAll(*run.last, [](const Rgb& p) {
    return p.r > 220 && p.g > 130 && p.g < 200 && p.b < 80;
  });
  EXPECT_GT(warning, 400) << "the held \"Enemy turn\" and its countdown, in the warnings' colour";
  const int missText = countAll(*run.last, [](const Rgb& p) {
    return p.r > 180 && p.g < 90 && p.b < 80 && p.r > 2 * p.g + 40;
  });
  EXPECT_GT(missText, 40) << "the miss notice's text, (235, 45, 35)";
}

}  // namespace

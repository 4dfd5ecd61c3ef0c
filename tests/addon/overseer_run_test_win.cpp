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

// The board as the second players' turn shows it, 2 s in: the King walked to
// f3 in the first, the boss's moves planned at the enemy turn between. The
// floor's two greens are (69, 104, 54) and (81, 121, 63); the board's squares
// tint theirs towards (240, 228, 196), their edges most.
TEST(OverseerRunTest, TheBoardShowsItsSquaresPostsOurMovesTheBossesPlansAndTheTurnColumns) {
  const ScenarioRun run = tsn::testing::runScenario("overseer_board", "overseer_board", 0, {}, 26000);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"MO turned hostile: the pull.", "plays the King from f2.",
                               "MO: our King from f2 to f3.", " plans ", "held for the player: Make your move",
                               "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
  ASSERT_TRUE(run.last) << output;
  const tsn::testing::PngPixels& picture = *run.last;
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  const std::optional<tsn::testing::Pixel> feet = tsn::testing::playersFeet(output);
  ASSERT_TRUE(feet) << output;
  const int feetX = feet->x, feetY = feet->y;

  const int edges = countWhere(picture, 6, feetY - 140, width - 6, height, [](const Rgb& p) {
    return p.r > 95 && p.g > p.r + 15 && p.g < p.r + 40 && p.b > 75 && p.b < p.g - 30;
  });
  EXPECT_GT(edges, 20000) << "the squares' edges, the floor tinted a quarter of the way";
  // The posts beyond the pieces at the board's far corners, their numbers in the squares' colour.
  const auto warmWhite = [](const Rgb& p) {
    return p.r > 180 && p.g > 165 && p.b > 130 && p.r >= p.g && p.g >= p.b && p.r - p.b > 20;
  };
  EXPECT_GT(countWhere(picture, 6, feetY - 300, 130, feetY - 160, warmWhite), 25) << "the left posts' numbers";
  EXPECT_GT(countWhere(picture, width - 130, feetY - 300, width - 6, feetY - 160, warmWhite), 25)
      << "the right posts' numbers";
  // legal_move, (40, 140, 255): the dot behind the King, below its square's
  // outline, and those on either side of it.
  const auto legalMove = [](const Rgb& p) { return p.b > 150 && p.b > p.r + 100 && p.b > p.g + 40; };
  EXPECT_GT(countWhere(picture, feetX - 200, feetY + 60, feetX + 200, height, legalMove), 200) << "the dot behind";
  EXPECT_GT(countWhere(picture, 6, feetY - 60, feetX - 110, feetY + 60, legalMove), 150) << "the dots to the left";
  EXPECT_GT(countWhere(picture, feetX + 110, feetY - 60, width - 6, feetY + 60, legalMove), 150)
      << "the dots to the right";
  // enemy_move_planned, (235, 35, 35): the dashes of the boss's planned moves, far off.
  EXPECT_GT(countWhere(picture, 0, 0, width, feetY - 140,
                       [](const Rgb& p) { return p.r > 140 && p.r > p.g + 80 && p.r > p.b + 90; }),
            300)
      << "the planned moves' dashes";
  // The note's white, 6 pixels wide at both sides, and nothing of it beside.
  const auto white = [](const Rgb& p) { return p.r > 235 && p.g > 235 && p.b > 235; };
  EXPECT_GT(countWhere(picture, 0, 0, 6, height, white), 6 * height / 5) << "the left column";
  EXPECT_GT(countWhere(picture, width - 6, 0, width, height, white), 6 * height / 5) << "the right column";
  EXPECT_EQ(countWhere(picture, 6, feetY, 12, height, white), 0);
  EXPECT_EQ(countWhere(picture, width - 12, feetY, width - 6, height, white), 0);
}

}  // namespace

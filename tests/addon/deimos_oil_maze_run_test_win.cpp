// Deimos's oil and the Drunkard's maze end to end: the build's DLL with Deimos
// offered in the simulated game playing the "deimos_oil_maze" scenario beside
// our lobby servers, whose script rolls the greens' step so that the maze and
// its exit stand where the scenario walks, as `scripts/run --scenario
// deimos_oil_maze` plays it. An oil is cast at the player, who stands in it
// until its darkness takes a life; the Drunkard's green falls on the player;
// carried to the realm, the player is taken by the Drunkard and walks in from
// outside the rings to the exit. Run to the end, and for the picture to a second
// after the maze stood.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::countWhere;
using tsn::testing::inOrder;
using tsn::testing::PngPixels;
using tsn::testing::Rgb;
using tsn::testing::ScenarioRun;

struct MazeRun {
  ScenarioRun played;
  std::string lobbyLog;
  int feetX = 0, feetY = 0;
};

const MazeRun& mazeRun(int untilMs) {
  static std::map<int, MazeRun> runs;
  if (auto it = runs.find(untilMs); it != runs.end()) return it->second;
  MazeRun& run = runs[untilMs];
  run.played = tsn::testing::runScenario("deimos_oil_maze_" + std::to_string(untilMs), "deimos_oil_maze", 0,
                                         TSN_DEIMOS_DLL, untilMs);
  run.lobbyLog = tsn::testing::lobbyServerLogs();
  const std::string& output = run.played.program.output;
  const std::size_t at = output.find("game: the player's feet are at pixel ");
  if (at != std::string::npos) {
    std::sscanf(output.c_str() + at, "game: the player's feet are at pixel %d, %d", &run.feetX, &run.feetY);
  }
  return run;
}

// The palette's danger, (235, 35, 35), of the walls over the realm's floor.
bool danger(const Rgb& p) { return p.r > 120 && p.r > p.g + 60 && p.r > p.b + 60 && p.b < 95; }
// The palette's safe, (80, 255, 80), of the exit's green, never the floor's (92, 138, 72).
bool safeGreen(const Rgb& p) { return p.g > 180 && p.g > p.r + 90 && p.g > p.b + 90; }

TEST(DeimosOilMazeRunTest, TheOilTakesALifeAndTheMazeIsWalkedOutOf) {
  const MazeRun& run = mazeRun(33500);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "an oil baited by", "MISS  Hit by the oil's darkness.",
                               "Deimos: the green of the Drunkard", "NOTE  Deliver the cursed drink.",
                               "the Drunkard's maze stands, for 1 players", "our keys won back from the Drunkard",
                               "Input released.", "game: the host unloads"}))
      << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1715406")) << "the darkness's life, " << line;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
  EXPECT_THAT(run.lobbyLog, HasSubstr("\"name\":\"despair oil\"")) << run.lobbyLog;
}

// The maze stood at 27000: its walls ahead of the player, beyond the exit.
TEST(DeimosOilMazeRunTest, ASecondAfterTheMazeStoodItsWallsAndExitShow) {
  const MazeRun& run = mazeRun(28000);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "the Drunkard's maze stands, for 1 players"})) << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  const int width = static_cast<int>(picture.width);
  ASSERT_GT(run.feetY, 0) << output;
  EXPECT_GT(countWhere(picture, 0, 0, width, run.feetY - 40, danger), 400) << "the walls round the realm's centre";
  EXPECT_GT(countWhere(picture, run.feetX - 400, 0, run.feetX + 400, run.feetY, safeGreen), 80)
      << "the exit ahead, in the safe colour";
}

}  // namespace

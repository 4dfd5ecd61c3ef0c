// Deimos end to end: the build's DLL with Deimos offered (Tessarine_deimos_test.dll,
// the one users copy does not offer him yet) in the simulated game playing the
// "deimos" scenario beside our lobby servers and the site on the deployment's
// ports, as `scripts/run --scenario deimos` plays it. The player, commanding two
// squad members who run no addon, stages the fight, sees the pull, Deimos under
// his spawn protection, a star that strikes at the feet and costs a life with a
// stun, the realm and back, and the final gadget's turns to his fall. Run to
// the end, and for the pictures to before the star's strike and just after it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

struct DeimosRun {
  ScenarioRun played;
  int feetX = 0, feetY = 0;
};

// Played until that game time from the load, where the scenario's steps are.
const DeimosRun& deimosRun(int untilMs) {
  static std::map<int, DeimosRun> runs;
  if (auto it = runs.find(untilMs); it != runs.end()) return it->second;
  DeimosRun& run = runs[untilMs];
  run.played = tsn::testing::runScenario("deimos_" + std::to_string(untilMs), "deimos", 0, TSN_DEIMOS_DLL, untilMs);
  const std::string& output = run.played.program.output;
  const std::size_t at = output.find("game: the player's feet are at pixel ");
  if (at != std::string::npos) {
    std::sscanf(output.c_str() + at, "game: the player's feet are at pixel %d, %d", &run.feetX, &run.feetY);
  }
  return run;
}

// The palette's danger, (235, 35, 35), of the star over the ground; never the
// lives' (255, 60, 110).
bool danger(const Rgb& p) { return p.r > 120 && p.r > p.g + 60 && p.r > p.b + 60 && p.b < 95; }
// The lives' own colour, (255, 60, 110), of a life still held.
bool lifeHeld(const Rgb& p) { return p.r > 220 && p.g < 110 && p.b > 80 && p.b < 160; }
// "Stunned!", (255, 190, 60), however faded over the ground's green.
bool stunnedText(const Rgb& p) { return p.r > 140 && p.r > p.g + 15 && p.g > p.b + 50; }
// The grey (70, 70, 70) at alpha 150 of a lost life and of the Eye, over the
// ground's green: still grey, and dark.
bool lostGrey(const Rgb& p) {
  const int most = std::max({p.r, p.g, p.b}), least = std::min({p.r, p.g, p.b});
  return most - least < 40 && most > 40 && most < 140;
}

// The lives row, icons 52 across and 66 apart round the middle, three quarters
// down: how many of them show held.
struct LivesRow {
  int held[3] = {};
  int grey[3] = {};
};
LivesRow livesRow(const PngPixels& picture) {
  const int middle = static_cast<int>(picture.width) / 2;
  const int top = static_cast<int>(picture.height) * 3 / 4 - 26;
  LivesRow row;
  for (int i = 0; i < 3; ++i) {
    const int left = middle + (i - 1) * 66 - 24;
    row.held[i] = countWhere(picture, left, top, left + 48, top + 52, lifeHeld);
    row.grey[i] = countWhere(picture, left, top, left + 48, top + 52, lostGrey);
  }
  return row;
}

TEST(DeimosRunTest, FromThePullToHisFallTheLogTellsEachStep) {
  const DeimosRun& run = deimosRun(21500);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_THAT(output, HasSubstr("Tessarine_deimos_test.dll")) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "Deimos: the main fight",
                               "his spawn protection goes", "MISS  Hit by a star.", "taken to the realm",
                               "back on the arena", "Deimos: the final phase", "Deimos: the fight is won",
                               "game: the host unloads"}))
      << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1715408")) << "the star's hit, " << line;
  EXPECT_THAT(output, HasSubstr("gadget moves started")) << output;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
}

// The star left the feet at 13900 and strikes at 15900.
TEST(DeimosRunTest, BeforeItStrikesTheStarShowsRoundTheFeet) {
  const DeimosRun& run = deimosRun(15400);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "his spawn protection goes"})) << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  ASSERT_GT(run.feetY, 0) << output;
  EXPECT_GT(countWhere(picture, run.feetX - 150, run.feetY - 80, run.feetX + 150, run.feetY + 20, danger), 300)
      << "the star round the player's feet";
  const LivesRow row = livesRow(picture);
  for (int i = 0; i < 3; ++i) EXPECT_GT(row.held[i], 300) << "life " << i << " of three held";
}

// Past the strike's flash and its life's going, within the stun's second.
TEST(DeimosRunTest, AfterTheStrikeALifeIsLostAndTheStunShows) {
  const DeimosRun& run = deimosRun(16600);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "MISS  Hit by a star."})) << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  const LivesRow row = livesRow(picture);
  EXPECT_GT(row.held[0], 300) << "the first life";
  EXPECT_GT(row.held[1], 300) << "the second";
  EXPECT_LT(row.held[2], 50) << "the third is lost";
  EXPECT_GT(row.grey[2], 300) << "and shows grey";
  EXPECT_GT(countWhere(picture, width / 2 - 28, height * 3 / 4 + 30, width / 2 + 28, height * 3 / 4 + 70, lostGrey), 150)
      << "the Eye's grey under the lives row";
  EXPECT_GT(countWhere(picture, width / 2 - 110, height * 3 / 4 - 90, width / 2 + 110, height * 3 / 4 - 28, stunnedText),
            100)
      << "\"Stunned!\" over the player, above the lives";
}

}  // namespace

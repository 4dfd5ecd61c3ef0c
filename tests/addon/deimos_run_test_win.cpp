// Deimos end to end: the build's DLL with Deimos offered (Tessarine_deimos_test.dll,
// the one users copy does not offer him yet) in the simulated game playing the
// "deimos" scenario beside our lobby servers and the site on the deployment's
// ports, as `scripts/run --scenario deimos` plays it. The player, commanding two
// squad members who run no addon, stages the fight, sees the pull, Deimos under
// his spawn protection, a star that strikes at the feet and costs a life with a
// stun, the realm and back, and the final gadget's turns to his fall. Once run
// to just after the star's strike, for the picture, and once to the end.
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

const DeimosRun& deimosRun(int seconds) {
  static std::map<int, DeimosRun> runs;
  if (auto it = runs.find(seconds); it != runs.end()) return it->second;
  DeimosRun& run = runs[seconds];
  run.played = tsn::testing::runScenario("deimos_" + std::to_string(seconds), "deimos", seconds, TSN_DEIMOS_DLL);
  const std::string& output = run.played.program.output;
  const std::size_t at = output.find("game: the player's feet are at pixel ");
  if (at != std::string::npos) {
    std::sscanf(output.c_str() + at, "game: the player's feet are at pixel %d, %d", &run.feetX, &run.feetY);
  }
  return run;
}

// The palette's danger, (235, 35, 35), of the star, however faded over the ground;
// never the lives' (255, 60, 110).
bool danger(const Rgb& p) { return p.r > 120 && p.r > p.g + 60 && p.r > p.b + 60 && p.b < 95; }
// The lives' own colour, (255, 60, 110), of a life still held.
bool lifeHeld(const Rgb& p) { return p.r > 220 && p.g < 110 && p.b > 80 && p.b < 160; }
// "Stunned!", (255, 190, 60).
bool stunnedText(const Rgb& p) { return p.r > 220 && p.g > 150 && p.g < 225 && p.b < 110; }
// The Eye's grey fill at alpha 150 over whatever lies behind it: grey, dark.
bool eyeGrey(const Rgb& p) {
  const int most = std::max({p.r, p.g, p.b}), least = std::min({p.r, p.g, p.b});
  return most - least < 30 && most > 40 && most < 140;
}

TEST(DeimosRunTest, FromThePullToHisFallTheLogTellsEachStep) {
  const DeimosRun& run = deimosRun(22);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "Deimos: the main fight",
                               "his spawn protection goes", "MISS  Hit by a star.", "taken to the realm",
                               "Deimos: the final phase", "Deimos: the fight is won", "game: the host unloads"}))
      << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1715408")) << "the star's hit, " << line;
  EXPECT_THAT(output, HasSubstr("gadget moves started")) << output;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
}

TEST(DeimosRunTest, JustAfterTheStrikeTheStarTheLivesAndTheStunShow) {
  const DeimosRun& run = deimosRun(16);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "MISS  Hit by a star."})) << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  ASSERT_GT(run.feetY, 0) << output;
  EXPECT_GT(countWhere(picture, run.feetX - 150, run.feetY - 80, run.feetX + 150, run.feetY + 40, danger), 60)
      << "the star round the player's feet";
  // The lives row, icons 52 across and 66 apart round the middle, three quarters
  // down: the two on the left held, the third emptied to grey; the Eye's grey under it.
  const int rowTop = height * 3 / 4 - 26, rowBottom = height * 3 / 4 + 26;
  const int middle = width / 2;
  EXPECT_GT(countWhere(picture, middle - 92, rowTop, middle - 40, rowBottom, lifeHeld), 150) << "the first life";
  EXPECT_GT(countWhere(picture, middle - 26, rowTop, middle + 26, rowBottom, lifeHeld), 150) << "the second";
  EXPECT_LT(countWhere(picture, middle + 40, rowTop, middle + 92, rowBottom, lifeHeld),
            countWhere(picture, middle + 40, rowTop, middle + 92, rowBottom, eyeGrey))
      << "the third life is lost";
  EXPECT_GT(countWhere(picture, middle - 28, rowBottom, middle + 28, rowBottom + 50, eyeGrey), 100)
      << "the Eye's grey under the lives row";
  EXPECT_GT(countWhere(picture, 0, 0, width, height, stunnedText), 40) << "\"Stunned!\"";
}

}  // namespace

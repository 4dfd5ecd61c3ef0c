// Cairn end to end: the unmodified DLL in the simulated game playing the "cairn"
// scenario beside our lobby servers on the deployment's ports (serve.py
// --deployment), as `scripts/run --scenario cairn` plays it. The player, who
// commands a squad of two of whom only the player runs the addon, stages Cairn,
// holds the initial green with the squad member, is chained, sees the attack
// take the edge in to 800, and walks beyond it into the darkness that takes the
// one life. Once run to the walk's start and once past the loss. The
// "cairn_greens" scenario stays at the green instead: once while the chains are
// out, and once while the greens of the squad's own plan that followed them are.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::inOrder;
using tsn::testing::countWhere;
using tsn::testing::pixelAt;
using tsn::testing::PngPixels;
using tsn::testing::Rgb;
using tsn::testing::ScenarioRun;

struct CairnRun {
  ScenarioRun played;
  int feetX = 0, feetY = 0;
};

const CairnRun& cairnRun(int seconds, const std::string& scenario = "cairn") {
  static std::map<std::string, CairnRun> runs;
  const std::string name = scenario + "_" + std::to_string(seconds);
  if (auto it = runs.find(name); it != runs.end()) return it->second;
  CairnRun& run = runs[name];
  run.played = tsn::testing::runScenario(name, scenario, seconds);
  const std::string& output = run.played.program.output;
  const std::size_t at = output.find("game: the player's feet are at pixel ");
  if (at != std::string::npos) {
    std::sscanf(output.c_str() + at, "game: the player's feet are at pixel %d, %d", &run.feetX, &run.feetY);
  }
  return run;
}

// A band of whole rows of the picture.
template <class Matches>
int countInRows(const PngPixels& picture, int top, int bottom, Matches matches) {
  return countWhere(picture, 0, top, static_cast<int>(picture.width), bottom, matches);
}
// The void's near black, (10, 0, 0), as the game's light leaves it.
bool nearBlack(const Rgb& p) { return p.r >= 4 && p.r <= 22 && p.g <= 6 && p.b <= 6; }
// The palette's safe, (80, 255, 80), of our greens' edges.
bool safeGreen(const Rgb& p) { return p.g > 180 && p.g > p.r + 90 && p.g > p.b + 90; }
// The headcount badges' (255, 225, 70).
bool headcountYellow(const Rgb& p) { return p.r > 200 && p.g > 170 && p.b < 130 && p.r > p.b + 100; }
// Group 1's (60, 220, 255), of the first chain's tether, never the sky's (120, 168, 229).
bool groupOne(const Rgb& p) { return p.r < 110 && p.g > 185 && p.b > 220 && p.b > p.r + 110; }

TEST(CairnRunTest, TheSquadHoldsItsGreenIsChainedAndDarknessTakesTheLife) {
  const CairnRun& run = cairnRun(26);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Cairn.", "Cairn step 'greens' stood in for 1 players from where the squad saw them",
                               "Cairn initial green: 0 of 2 failed, from 1 reports", "Cairn chains of 2",
                               "Cairn attack got through 351 of 360 slices, tethers took back 0, from 1 reports",
                               "MISS  Your mind was lost to darkness.", "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, HasSubstr("game: chat received /gg")) << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1719405")) << "the chain's links";
  EXPECT_THAT(line, HasSubstr(" 1719407")) << "the life darkness took";
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";

  // The world tinted black, and over it the miss notice in its colour.
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  const int height = static_cast<int>(picture.height);
  const int dark = countInRows(picture, 0, height, [](const Rgb& p) { return std::max({p.r, p.g, p.b}) < 16; });
  EXPECT_GT(dark, static_cast<int>(picture.width * picture.height * 8 / 10)) << "the world tinted black";
  const int missText = countInRows(picture, 0, height, [](const Rgb& p) {
    return p.r > 180 && p.g < 90 && p.b < 80 && p.r > 2 * p.g + 40;
  });
  EXPECT_GT(missText, 40) << "the miss notice's text, (235, 45, 35)";
}

// As the player sets out west, the edge stands at 800: the ground beyond it is
// the void's near black, the ground inside it the game's own.
TEST(CairnRunTest, TheVoidLiesBeyondTheFallenEdge) {
  const CairnRun& run = cairnRun(21);
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Cairn.", "Cairn attack got through 351 of 360 slices", "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  ASSERT_GT(run.feetY, 0) << output;
  // Looking west over the centre: the void is a band above the feet, nearer the horizon.
  EXPECT_GT(countInRows(picture, 0, run.feetY, nearBlack), 2000) << "the void beyond the edge";
  const Rgb beside = pixelAt(picture, std::min(run.feetX + 120, static_cast<int>(picture.width) - 1), run.feetY);
  EXPECT_FALSE(nearBlack(beside)) << beside.r << ", " << beside.g << ", " << beside.b;
  EXPECT_GT(std::max({beside.r, beside.g, beside.b}), 40) << "the game's own ground inside the edge";
}

// The game's time falls behind the real time the fight's clock follows when its
// frames come slowly, never ahead: the runs below end early in the window they
// look into, the chains' from 2.9 to 7.9 s after the initial green, our greens'
// from 8.4 to 14.3 s.
//
// Staying at the green, the chains' one tether runs from its centre through the
// player to the squad member, in the first group's colour; the attack is still to come.
TEST(CairnRunTest, WhileTheChainsAreOutTheirTetherShowsInItsGroupsColour) {
  const CairnRun& run = cairnRun(16, "cairn_greens");
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Cairn.", "Cairn initial green: 0 of 2 failed, from 1 reports",
                               "Cairn chains of 2", "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("Cairn attack got through"), std::string::npos) << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  ASSERT_GT(run.feetY, 0) << output;
  // At the feet, below our chain's badge of the same colour above the head.
  EXPECT_GT(countInRows(picture, run.feetY - 20, run.feetY + 20, groupOne), 100) << "the tether and its end";
}

// After the chains' attack the squad's own plan follows: two greens of one each,
// dealt from the chains' step's roll, in the palette's safe with a headcount
// badge above each, inside the edge that the attack took in to 800.
TEST(CairnRunTest, OurGreensFollowTheChainsInSafeWithTheirHeadcounts) {
  const CairnRun& run = cairnRun(21, "cairn_greens");
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Cairn.", "Cairn chains of 2",
                               "Cairn attack got through 351 of 360 slices, tethers took back 0, from 1 reports",
                               "Cairn greens for 1/1", "Cairn greens of 1/1", "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1719401")) << "our greens' areas";

  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  const int height = static_cast<int>(picture.height);
  ASSERT_GT(run.feetY, 0) << output;
  EXPECT_GT(countInRows(picture, 0, run.feetY, nearBlack), 2000) << "the void beyond the fallen edge";
  EXPECT_GT(countInRows(picture, 0, run.feetY, safeGreen), 150) << "our two greens, beyond the player";
  EXPECT_GT(countInRows(picture, 0, height, headcountYellow), 400) << "a badge above each";
}

}  // namespace

// Deimos end to end: the build's DLL with Deimos offered (Tessarine_deimos_test.dll,
// the one users copy does not offer him yet) in the simulated game playing the
// "deimos" scenario beside our lobby servers and the site on the deployment's
// ports, as `scripts/run --scenario deimos` plays it. The player, commanding two
// squad members who run no addon, stages the fight, sees the pull, Deimos under
// his spawn protection, a star that strikes at the feet and costs a life with a
// stun, the realm and back, and the final gadget's turns to his fall. Run to
// the end, and for the pictures to before the star's strike and just after it.
// The "deimos_greens" scenario plays the same fight without its final phase for
// the Eye's greens, with the lobby script that closes "eye" with a fixed roll:
// run past the handoff, and for the picture to 4 s after the green fell.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
  std::map<int, std::pair<int, int>> memberFeet;  // by the squad member's index
};

// Played until that game time from the load, where the scenario's steps are.
const DeimosRun& deimosRun(int untilMs, const std::string& scenario = "deimos") {
  static std::map<std::string, DeimosRun> runs;
  const std::string name = scenario + "_" + std::to_string(untilMs);
  if (auto it = runs.find(name); it != runs.end()) return it->second;
  DeimosRun& run = runs[name];
  run.played = tsn::testing::runScenario(name, scenario, 0, TSN_DEIMOS_DLL, untilMs);
  const std::string& output = run.played.program.output;
  const std::size_t at = output.find("game: the player's feet are at pixel ");
  if (at != std::string::npos) {
    std::sscanf(output.c_str() + at, "game: the player's feet are at pixel %d, %d", &run.feetX, &run.feetY);
  }
  for (std::size_t from = output.find("game: squad member "); from != std::string::npos;
       from = output.find("game: squad member ", from + 1)) {
    int member = 0, x = 0, y = 0;
    if (std::sscanf(output.c_str() + from, "game: squad member %d's feet are at pixel %d, %d", &member, &x, &y) == 3) {
      run.memberFeet[member] = {x, y};
    }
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

// The Eye's greens ("deimos_greens", its lobby script closing "eye" with a
// fixed roll): the green falls on the player at 20 s of the game, who bears the
// Eye; greens of 2 at the player (the near member, 2, with it) and of 1 at the
// far member, 3, all held; 15 s into the main clock the handoff, which the near
// member steps into, passes the Eye on. The game's Eye gadget follows the Eye.
TEST(DeimosRunTest, TheEyesGreensAreHeldAndTheHandoffPassesTheEye) {
  const DeimosRun& run = deimosRun(35500, "deimos_greens");
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: the main fight", "Deimos: the Eye's bearer is",
                               "Deimos greens of 2 and 1, for 3 on the arena", "OK    Deimos greens",
                               "Deimos: handoff 1", "Deimos handoff: 2 in its green, the Eye passes from",
                               "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("Hit by the greens"), std::string::npos) << output;
  EXPECT_EQ(output.find("Deimos handoff: 2 in its green, failed"), std::string::npos) << output;
  const std::size_t moves = output.find(" gadget moves started");
  ASSERT_NE(moves, std::string::npos) << output;
  const std::size_t lineStart = output.rfind(", ", moves);
  ASSERT_NE(lineStart, std::string::npos) << output;
  // Only the Eye gadget is ever moved in this scenario; it follows the Eye all fight.
  EXPECT_GE(std::atoi(output.c_str() + lineStart + 2), 20) << output.substr(lineStart, moves - lineStart + 21);
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
}

// The palette's safe, (80, 255, 80), of the greens' edges.
bool safeGreen(const Rgb& p) { return p.g > 180 && p.g > p.r + 90 && p.g > p.b + 90; }
// The headcount badges' (255, 225, 70).
bool headcountYellow(const Rgb& p) { return p.r > 200 && p.g > 170 && p.b < 130 && p.r > p.b + 100; }
// The Eye lit by True Sight, (255, 215, 120), and the bearer's halo, (60, 225, 205).
bool eyeLit(const Rgb& p) { return p.r > 220 && p.g > 180 && p.g < 240 && p.b > 80 && p.b < 160; }
bool bearersHalo(const Rgb& p) { return p.r < 120 && p.g > 190 && p.b > 160; }

TEST(DeimosRunTest, FourSecondsAfterTheGreenFellItsTwoGreensShowWithTheirBadges) {
  const DeimosRun& run = deimosRun(24000, "deimos_greens");
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"Deimos: the Eye's bearer is", "Deimos: we bear the Eye, and have True Sight",
                               "Deimos greens of 2 and 1, for 3 on the arena"}))
      << output;
  ASSERT_TRUE(run.played.last) << output;
  const PngPixels& picture = *run.played.last;
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  ASSERT_GT(run.feetY, 0) << output;
  ASSERT_TRUE(run.memberFeet.contains(3)) << output;
  const auto [farX, farY] = run.memberFeet.at(3);
  EXPECT_GT(countWhere(picture, run.feetX - 220, run.feetY - 90, run.feetX + 220, run.feetY + 90, safeGreen), 150)
      << "the green of 2 round the player's feet";
  EXPECT_GT(countWhere(picture, farX - 200, farY - 80, farX + 200, farY + 80, safeGreen), 150)
      << "the green of 1 round the far member's feet";
  const int overUs = countWhere(picture, run.feetX - 90, run.feetY - 330, run.feetX + 90, run.feetY - 40, headcountYellow);
  const int overFar = countWhere(picture, farX - 90, farY - 330, farX + 90, farY - 40, headcountYellow);
  EXPECT_GT(overFar, 150) << "one badge over the far member's green";
  EXPECT_GT(overUs, overFar * 3 / 2) << "two over the player's: " << overUs << " against " << overFar;
  const int eyeTop = height * 3 / 4 + 20;
  EXPECT_GT(countWhere(picture, width / 2 - 40, eyeTop, width / 2 + 40, eyeTop + 60, eyeLit), 150)
      << "the Eye lit by True Sight under the lives row";
  EXPECT_GT(countWhere(picture, width / 2 - 40, eyeTop, width / 2 + 40, eyeTop + 60, bearersHalo), 60)
      << "the bearer's halo round it";
}

}  // namespace

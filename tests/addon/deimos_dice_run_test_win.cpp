// The Gambler's dice end to end: the build's DLL with Deimos offered in the
// simulated game playing the "deimos_dice" scenario beside our lobby servers,
// whose script rolls the greens' step, as `scripts/run --scenario deimos_dice`
// plays it. The Gambler's green falls on the player; carried to the realm, the
// player is taken by the Gambler, whose five dice roll to rest round the realm's
// centre while the key row settles over the skill bar. Run to the dice's rest.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tsn::testing::countWhere;
using tsn::testing::inOrder;
using tsn::testing::PngPixels;
using tsn::testing::Rgb;
using tsn::testing::ScenarioRun;

// The dice's ivory, (240, 234, 218), lit or in the key row: a warm white that
// neither the realm's green floor nor the sky is.
bool ivory(const Rgb& p) { return p.r > 150 && p.g > 140 && p.b > 115 && p.r >= p.b + 8 && p.r + 30 >= p.g && p.g + 40 >= p.r; }

TEST(DeimosDiceRunTest, TheGamblerThrowsItsDiceAndTheKeyRowShows) {
  const ScenarioRun run = tsn::testing::runScenario("deimos_dice", "deimos_dice", 0, TSN_DEIMOS_DLL, 33000);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "the Gambler's green takes 1 players, 5 dice to throw",
                               "NOTE  The Gambler shuffled your skills!", "the Gambler shuffles 1 players' skills",
                               "the Gambler throws 5 dice", "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, Not(HasSubstr("the Gambler's throw failed"))) << output;
  ASSERT_TRUE(run.last) << output;
  const PngPixels& picture = *run.last;
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  EXPECT_GT(countWhere(picture, 0, height / 5, width, height * 4 / 5, ivory), 40) << "dice on the realm's floor";
  EXPECT_GT(countWhere(picture, width / 5, height * 9 / 10, width / 2, height, ivory), 300)
      << "the key row over the skill bar, left of the middle";
}

}  // namespace

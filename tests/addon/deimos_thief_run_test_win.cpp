// The Thief end to end: the build's DLL with Deimos offered in the simulated
// game playing the "deimos_thief" scenario beside our lobby servers, whose
// script rolls the greens' step, as `scripts/run --scenario deimos_thief` plays
// it. The Thief's green falls on the player, whose interface is screenshotted
// and shared once the step closes; carried to the realm, the player is taken by
// the Thief, and three pieces of that picture lie round the realm's centre. The
// player walks over one; the other two stay on the floor, shown as our picture
// in the Thief's lavender.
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

// The pieces' lavender, (165, 140, 230), on their edges and over the picture
// they carry: bluer than red, redder than green, which neither the realm's
// green floor nor its sky is.
bool lavender(const Rgb& p) { return p.b > p.r + 30 && p.r > p.g + 10 && p.b > 120; }

TEST(DeimosThiefRunTest, OurInterfaceIsSharedAndScatteredAndAPieceIsPickedUp) {
  const ScenarioRun run = tsn::testing::runScenario("deimos_thief", "deimos_thief", 0, TSN_DEIMOS_DLL, 31000);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Deimos.", "Deimos: pulled", "Deimos: our UI screenshotted for the Thief",
                               "Deimos: the Thief's green takes 1 players", "Deimos: our UI shared, 256x144, ",
                               "NOTE  The Thief stole your interface!", "Deimos: the Thief scatters 1 UIs",
                               " picked up a piece of their UI", "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, Not(HasSubstr("with no connection to hear it"))) << output;
  EXPECT_THAT(output, Not(HasSubstr("picked up a piece of their UI, the last"))) << output;
  EXPECT_THAT(output, Not(HasSubstr("our UI won back from the Thief"))) << output;
  ASSERT_TRUE(run.last) << output;
  const PngPixels& picture = *run.last;
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  // West of the centre one piece, north-east the other (the one walked over
  // lay south, behind the camera now).
  EXPECT_GT(countWhere(picture, 0, height / 4, width / 2, height * 7 / 10, lavender), 100)
      << "the piece west of the realm's centre";
  EXPECT_GT(countWhere(picture, width / 2, height / 4, width, height * 7 / 10, lavender), 60)
      << "the piece north-east of the realm's centre";
}

}  // namespace

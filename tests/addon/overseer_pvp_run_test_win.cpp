// The Overseer's PvP board end to end: the unmodified DLL in the simulated game
// beside our lobby servers, whose script hands the commander's Overseer
// settings {"pvp": true} and relays a member's move, as `scripts/run --scenario
// overseer_pvp` plays it. The player carries e2's pawn to e4; the member's
// pick-up of d7's pawn and its drop on d5 come relayed; the player takes it
// from e4. Run to just after the capture.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::countWhere;
using tsn::testing::inOrder;
using tsn::testing::Rgb;

// A square's edge over the floor's greens, (69, 104, 54) and (81, 121, 63):
// tinted a quarter of the way towards the board's (240, 228, 196).
bool squareEdge(const Rgb& p) { return p.r > 95 && p.g > p.r + 15 && p.g < p.r + 40 && p.b > 75 && p.b < p.g - 30; }
// The white pieces' colour, the same warm white.
bool whitePiece(const Rgb& p) {
  return p.r > 180 && p.g > 165 && p.b > 130 && p.r >= p.g && p.g >= p.b && p.r - p.b > 20;
}

TEST(OverseerPvpRunTest, ThePlayerAndARelayedMemberPlayOneBoard) {
  const tsn::testing::ScenarioRun run = tsn::testing::runScenario("overseer_pvp", "overseer_pvp", 0, {}, 28000);
  const std::string lobbyLog = tsn::testing::lobbyServerLogs();
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "MO: PvP turned on.",
                               "MO PvP: 7 picks up white's Pawn on e2.", "MO PvP: 7 moves white's Pawn from e2 to e4.",
                               "MO PvP: 7 picks up white's Pawn on e4.",
                               "MO PvP: 7 moves white's Pawn from e4 to d5, capturing the Pawn.",
                               "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, HasSubstr("MO PvP: 4242 moves black's Pawn from d7 to d5.")) << output;
  EXPECT_EQ(output.find("MO left out"), std::string::npos) << output;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
  // Ours, as the server got them.
  EXPECT_THAT(lobbyLog, HasSubstr(R"(< TEXT fin 63 {"data":{"piece":9,"player":7},"name":"mo pick up","t":"relay"})"))
      << lobbyLog;
  EXPECT_THAT(lobbyLog, HasSubstr(R"({"data":{"piece":9,"square":[6,5]},"name":"mo drop","t":"relay"})")) << lobbyLog;
  EXPECT_THAT(lobbyLog, HasSubstr(R"({"data":{"piece":9,"square":[5,6]},"name":"mo drop","t":"relay"})")) << lobbyLog;

  ASSERT_TRUE(run.last) << output;
  const tsn::testing::PngPixels& picture = *run.last;
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  const std::optional<tsn::testing::Pixel> feet = tsn::testing::playersFeet(output);
  ASSERT_TRUE(feet) << output;
  const int feetX = feet->x, feetY = feet->y;
  // The player on d5 faces the board's a file, its posts from the screen's left
  // edge to the middle: the 8 x 8's squares this side of them, none beyond.
  EXPECT_GT(countWhere(picture, 6, feetY, width - 6, height, squareEdge), 20000) << "the board's squares";
  EXPECT_GT(countWhere(picture, 0, feetY - 100, feetX - 390, feetY - 50, squareEdge), 1000)
      << "the squares of the a file";
  EXPECT_EQ(countWhere(picture, 0, feetY - 210, feetX - 390, feetY - 160, squareEdge), 0)
      << "no square beyond the a file";
  // The player shoves the pawn set down under its feet to one side or another.
  EXPECT_GT(countWhere(picture, feetX - 200, feetY - 200, feetX + 200, feetY + 60, whitePiece), 400)
      << "our pawn on d5 beside the player";
}

}  // namespace

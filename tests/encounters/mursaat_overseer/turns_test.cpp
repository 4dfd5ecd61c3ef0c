// The fight's turns over a timeline at 4 s a turn each side: the held notices
// and input, the end-of-turn check of our move with the report it sends, the
// boss's pieces moving and taking ours, and the run's end that follows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/counted_allocations.h"
#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using tsn::testing::allocationsSoFar;

class Turns : public OverseerTest {
 public:
  // Gathers the reports in the order they were sent and removes none, so the count grows over a
  // test. Expecting exactly one also shows that the check did not send its report twice.
  std::vector<json> sentMoves() const {
    std::vector<json> sent;
    for (const auto& [step, report] : inbox_.sent) {
      if (step == "moves") sent.push_back(report);
    }
    return sent;
  }
  std::vector<std::string> lifeEvents() {
    std::vector<std::string> events;
    for (const std::string& line : combatSince()) {
      if (line.starts_with("event 17172")) events.push_back(line);
    }
    return events;
  }
};

TEST_F(Turns, TheEndOfThePlayersTurnChecksOurMoveAndReportsWhereOurPieceWent) {
  struct Case {
    const char* name;
    json settings;
    // No value means that our player stands off the board.
    std::optional<Square> standOn;
    const char* line;
    const char* miss;  // empty for none
    std::uint32_t id;
    bool reportsSquare;
  };
  // Squares count from 0 and names from a1, so {5, 2} is f3. A king's step of one passes, f2 to f5
  // does not. Standing still is legal unless a move is forced, and sharing a square with an
  // unplayed piece is a miss when squares_shared is off.
  const Case cases[] = {
      {"a King's step", json::object(), Square{5, 2}, "MO: our King from f2 to f3.", "", 0, true},
      {"standing still", json::object(), kOverseerKing, "MO: our King from f2 to f2.", "", 0, true},
      {"a forced stay", {{"move_forced", true}}, kOverseerKing, "MO: our piece stayed on f2 where a move is forced.",
       "You must make your move", 1717212, false},
      {"off the board", json::object(), std::nullopt, "MO: our King from f2 to off the board is illegal.",
       "You made an illegal move", 1717208, false},
      {"too far", json::object(), Square{5, 4}, "MO: our King from f2 to f5 is illegal.", "You made an illegal move",
       1717208, false},
      {"onto a piece nobody plays", {{"squares_shared", false}}, Square{4, 1},
       "MO: our piece ended on the square of a piece nobody plays.", "Your piece shared a square", 1717209, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    dealOnTheKing(c.settings);
    at(100.0f);
    standOn(c.standOn);
    // Stops 10 ms short of the turn's end at 4000. What was logged on the way is then cleared, so
    // the frame at 4001 is left with the lines of the check alone.
    walk(200.0f, 3990.0f);
    linesSince();
    combatSince();
    overseerNotices().clear();
    at(4001.0f);
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Contains(c.line));
    const std::vector<json> sent = sentMoves();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], 7);
    // A failed move is reported too, but without a square. The plan goes along in either case, so
    // the boss's side does not depend on our move being good.
    EXPECT_EQ(sent[0].contains("file"), c.reportsSquare) << sent[0].dump();
    EXPECT_TRUE(planFromJson(sent[0]["plan"]).plan.has_value());
    if (c.miss[0] != '\0') {
      EXPECT_THAT(overseerNotices(), Contains(std::string("miss ") + c.miss));
    } else {
      EXPECT_FALSE(overseer().failed);
    }
    if (c.standOn && c.reportsSquare) {
      // Piece 4 is our King: the back rank comes first in the list, from file 1 on.
      EXPECT_EQ(overseer().pieces[4].square, *c.standOn);
    }
  }
}

TEST_F(Turns, TheClockHoldsItsNoticeAndOurInputInTheEnemyTurn) {
  dealOnTheKing();
  at(1000.0f);
  EXPECT_THAT(linesSince(), Contains(HasSubstr("Make your move")));
  // The sides alternate every 4000 ms: 1000 lies in our turn, 4500 in the enemy's, and 8100 in
  // ours again, where the input is let go.
  at(4500.0f);
  std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains(HasSubstr("Enemy turn")));
  EXPECT_THAT(lines, Contains("Input held: 5 blocked, 0 swapped, 0 held, 0 remapped, 0 toggled, both buttons withheld."));
  at(8100.0f);
  EXPECT_THAT(linesSince(), Contains("Input released."));
}

TEST_F(Turns, AnEnemyLandingOnOurPieceTakesItAndTheRunEnds540msLater) {
  dealOnTheKing();
  at(100.0f);
  standOn(Square{5, 2});
  walk(200.0f, 3990.0f);
  at(4001.0f);
  ASSERT_EQ(sentMoves().size(), 1u);
  // The squad's plan: a Knight that will land where our King went.
  json report = sentMoves()[0];
  // Our own report is kept and its plan alone replaced, so the rest stays in the form the fight
  // sent. The Knight goes from e5 to f3, one file and two ranks.
  report["plan"] = {{"enemies", {{{"kind", 3}, {"square", {4, 4}}, {"to", {5, 2}}, {"dormant", false}}}},
                    {"respawns", json::array()},
                    {"reinforced", 0},
                    {"lost", 0}};
  inbox_.closed.push_back({"moves", 77u, {report}});
  at(4100.0f);
  ASSERT_EQ(overseer().enemies.size(), 1u);
  EXPECT_EQ(overseer().enemies[0].to, (Square{5, 2}));
  ASSERT_TRUE(overseer().enemies[0].moveStart.has_value());
  // The move starts at the turn's beginning, not at 4100 when the plan came in, so a late answer
  // does not delay the landing.
  EXPECT_FLOAT_EQ(*overseer().enemies[0].moveStart, 4000.0f);
  ASSERT_EQ(overseer().arrows.size(), 1u);
  EXPECT_EQ(overseer().arrows[0].to, (Square{5, 2}));
  // The Knight lands between 7050 and 7120, and until then our piece stays in play although its
  // square is already the target.
  walk(4150.0f, 7050.0f);
  EXPECT_TRUE(overseer().pieces[4].inPlay);
  linesSince();
  at(7120.0f);
  EXPECT_FALSE(overseer().pieces[4].inPlay);
  EXPECT_EQ(overseer().enemies[0].square, (Square{5, 2}));
  EXPECT_THAT(linesSince(), Contains("MO's Knight from e5 to f3 takes us."));
  EXPECT_FALSE(overseer().failed);
  at(7300.0f);
  // The capture falls after 7050, so 540 ms later is no earlier than 7590 and no later than 7660.
  // The frames at 7500 and 7700 lie on either side of that.
  at(7500.0f);
  EXPECT_FALSE(overseer().failed);
  at(7700.0f);
  EXPECT_TRUE(overseer().failed);
  EXPECT_THAT(overseerNotices(), Contains("miss Your piece was captured by a Knight"));
}

TEST_F(Turns, PawnsNobodyPlaysAdvanceTwoRanksAtFirstAndOneAfter) {
  dealOnTheKing();
  at(100.0f);
  // Piece 10 is the first Pawn, from {1, 2}. It has gone two ranks by the first frame of the
  // fight, and goes one more when our second turn begins at 8000.
  EXPECT_EQ(overseer().pieces[10].square, (Square{1, 4}));
  at(8001.0f);
  EXPECT_EQ(overseer().pieces[10].square, (Square{1, 5}));
}

TEST_F(Turns, TheReinforcementsDueFollowTheBossesHealth) {
  dealOnTheKing();
  overseer().reinforced = 1;
  // The plan is made at the end of our turn, so the health has to be set before that. At 650 of
  // 1000 it counts 3 lost, and passes on the 1 already reinforced unchanged.
  view().boss.setHealth(650.0f, 1000.0f);
  at(100.0f);
  at(4001.0f);
  ASSERT_EQ(sentMoves().size(), 1u);
  EXPECT_EQ(sentMoves()[0]["plan"]["lost"], 3);
  EXPECT_EQ(sentMoves()[0]["plan"]["reinforced"], 1);
}

// A frame of the enemy turn while the boss's pieces run their moves, our input
// held and its notice counting down, asks for no memory.
TEST_F(Turns, ASteadyFrameOfTheEnemyTurnAllocatesNothing) {
  view().squad.setInSquad(false);
  dealOnTheKing();
  at(100.0f);
  walk(200.0f, 3990.0f);
  at(4001.0f);
  ASSERT_EQ(sentMoves().size(), 1u);
  json report = sentMoves()[0];
  // Two pieces move and one has no target, so both paths run in the frames that are measured.
  report["plan"] = {{"enemies",
                     {{{"kind", 1}, {"square", {1, 10}}, {"to", {1, 6}}, {"dormant", false}},
                      {{"kind", 3}, {"square", {4, 9}}, {"to", {3, 7}}, {"dormant", false}},
                      {{"kind", 0}, {"square", {6, 10}}, {"to", nullptr}, {"dormant", false}}}},
                    {"respawns", json::array()},
                    {"reinforced", 0},
                    {"lost", 0}};
  inbox_.closed.push_back({"moves", 91u, {report}});
  // Taking in the plan, starting the moves and raising the notice may all allocate, so they are
  // left to finish before the count is read.
  walk(4050.0f, 4400.0f);
  ASSERT_TRUE(overseer().enemies[0].moveStart.has_value());
  linesSince();
  const long before = allocationsSoFar();
  // Stays within the moves, before a landing or the turn's end at 8000 could bring work of its
  // own.
  walk(4400.0f, 6000.0f);
  EXPECT_EQ(allocationsSoFar(), before);
  EXPECT_TRUE(linesSince().empty());
}

}  // namespace

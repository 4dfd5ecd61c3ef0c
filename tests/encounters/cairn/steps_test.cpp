// Cairn's steps from closed-step fixtures: what every player is judged, what goes
// into the combat log, how the edge and the chains follow, and what the player's
// own outcome costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cairn_fixture.h"
#include "fixtures/counted_allocations.h"

namespace {

using namespace tsn;
using namespace tsn::cairn;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The player (7) stands 600 east of the centre; greens there and 300 north of it.
const glm::vec2 kHere{kArenaCentre.x + 600.0f, kArenaCentre.y};
const glm::vec2 kNorth{kArenaCentre.x + 600.0f, kArenaCentre.y + 300.0f};
glm::vec2 at(glm::vec2 base, float dx, float dy) { return {base.x + dx, base.y + dy}; }
// The green lies at the height of the arena's centre, so the tests need to give just a place on
// the ground and the number of players required.
NumberedGreen green(glm::vec2 centre, std::int32_t required) {
  return {{centre.x, centre.y, kArenaCentre.z}, 120.0f, required};
}

// The helpers are public because the rows below are lambdas without captures that reach the fight
// through a StepsTest reference, not as members of the fixture.
class StepsTest : public CairnTest {
 public:
  // The fight under way, the edge at 1000 all round so that a push shows.
  void fightUnderWay() {
    // The slices are moved to 1000 and then advanced, so the edge rests there before a step
    // closes. Greens held by the squad then give 1000 + 50 = 1050, the value pushed() looks for.
    fightStartedAgo(10000.0f);
    for (ArenaSlice& slice : cairn_.arena) {
      slice.moveTo(1000.0f, 0.0f);
      slice.advance(500.0f);
    }
  }
  // The greens go off now; the lobby closes the step with these reports half a
  // second of fight clock later.
  void greensClose(const std::vector<NumberedGreen>& greens, std::vector<nlohmann::json> reports,
                   const char* kind = "initial green") {
    // The clock is set twice around the report: the greens go off at 10000 and the step is closed
    // at 10500. Those 500 ms come back in the tests as the delay of the combat lines and as time
    // already gone from the chains' timer. The report has to come before the closed step, which
    // answers it.
    fightStartedAgo(10000.0f);
    cairn_.reportGreensGoneOff(greens, kind);
    fightStartedAgo(10500.0f);
    inbox_.closed.push_back(closedStep("greens", std::move(reports)));
    frame();
  }
  std::vector<float> targets() const {
    std::vector<float> out;
    for (const ArenaSlice& slice : cairn_.arena) out.push_back(slice.to);
    return out;
  }
  // One slice speaks for the whole edge, as the greens' push is the same all round. It reads the
  // slice's target, so no frames are needed for the edge to travel there.
  bool pushed() const { return cairn_.arena[90].to == 1050.0f; }
};

// Each row gets a fresh world with the fight under way, so the lives, chains, notices and log
// lines it checks are its own. The rows go from the plain outcomes, too many and all held, to the
// ones where somebody is not judged: dead, in god mode, without a lobby or without a report.
TEST_F(StepsTest, ClosedGreensSteps) {
  struct Row {
    const char* name;
    std::function<void(StepsTest&)> run;
  };
  const Row rows[] = {
      {"three in a green of 2: all three too many, no push, our life",
       [](StepsTest& t) {
         // The green takes 2 and three stand in it, so all three fail and not just the one too
         // many. The last number of each event line is the player, in the order of the reports.
         t.greensClose({green(kHere, 2)},
                       {reportOf(7, kHere), reportOf(8, at(kHere, 30, 0)), reportOf(9, at(kHere, 0, -40))});
         const std::vector<CombatLine> lines = t.combatSince();
         ASSERT_EQ(lines.size(), 3u);
         for (const CombatLine& line : lines) {
           EXPECT_GE(line.delayMs, 490u) << line.text;  // the clocks set a moment apart
           EXPECT_LT(line.delayMs, 5000u) << line.text;
         }
         EXPECT_EQ(lines[0].text, "event 1719403 900 7");
         EXPECT_EQ(lines[1].text, "event 1719403 900 8");
         EXPECT_EQ(lines[2].text, "event 1719403 900 9");
         EXPECT_FALSE(t.pushed());
         EXPECT_TRUE(has(t.linesSince(), "Cairn initial green: 3 of 3 failed, from 3 reports"));
         EXPECT_THAT(noticesSeen(), ElementsAre("miss Too many players stood in your green."));
         EXPECT_TRUE(t.cairn_.chains.chains.empty()) << "nobody held";
       }},
      {"all held: the edge pushed back, chains from the nearest, ours fine",
       [](StepsTest& t) {
         t.cairn_.darkness.level = 0.7f;
         // Both lists are given out of order on purpose: the north green first, and 9 before 7.
         // The lists of members must still start with the green here, and within it with 7, who is
         // 10 from its centre while 9 is 50 away.
         t.greensClose({green(kNorth, 1), green(kHere, 2)},
                       {reportOf(9, at(kHere, 0, 50)), reportOf(7, at(kHere, 10, 0)), reportOf(8, at(kNorth, 5, 5))});
         EXPECT_TRUE(t.pushed());
         const std::vector<std::string> lines = t.linesSince();
         EXPECT_TRUE(has(lines, "Cairn arena pushed back by the squad's greens"));
         EXPECT_TRUE(has(lines, "Cairn initial green: 0 of 3 failed, from 3 reports"));
         EXPECT_TRUE(has(lines, "OK    Cairn initial green"));
         EXPECT_TRUE(has(lines, "Cairn chains of 2/1"));
         EXPECT_NEAR(t.cairn_.darkness.level, 0.2f, 0.01f) << "lowered by 0.5 for our green held";
         // Greens by x then y: the one here (y lower) first.
         EXPECT_THAT(t.cairn_.lastGreens.members, ElementsAre(ElementsAre(7, 9), ElementsAre(8)));
         // Player 7 is the nearest in the first green, so ours is chain 0 and place 0 in it.
         ASSERT_TRUE(t.cairn_.chains.ourChain.has_value());
         EXPECT_EQ(*t.cairn_.chains.ourChain, 0u);
         EXPECT_EQ(t.cairn_.chains.ourPlace, 0u);
         // The chains run from when the greens went off, not from when the step closed: of the
         // default 5000, the 500 the lobby took are already gone.
         EXPECT_NEAR(t.cairn_.chains.timer, 5000.0f - 500.0f, 200.0f);
         const std::vector<std::string> combat = t.combatTextsSince();
         ASSERT_EQ(combat.size(), 3u);
         // A line is written per link, naming where it comes from and then whom it reaches: 900 to
         // 7, 7 to 9, and 900 to 8 for the second chain. The number at the end of the line is left
         // open.
         EXPECT_THAT(combat[0], ::testing::StartsWith("value 1719405 900 7 "));
         EXPECT_THAT(combat[1], ::testing::StartsWith("value 1719405 7 9 "));
         EXPECT_THAT(combat[2], ::testing::StartsWith("value 1719405 900 8 "));
         EXPECT_THAT(noticesSeen(), IsEmpty());
       }},
      {"god mode: its event, then fine and chained",
       [](StepsTest& t) {
         // Player 8 stands 400 away from the only green and would fail. God mode, the last
         // argument, turns that into an event alone: 8 is not counted as failed, the edge is still
         // pushed, and 8 is chained after 7.
         t.greensClose({green(kHere, 1)}, {reportOf(7, kHere), reportOf(8, at(kHere, 400, 0), true, true)});
         EXPECT_THAT(t.combatTextsSince(), Contains("event 1719402 900 8"));
         EXPECT_TRUE(has(t.linesSince(), "Cairn initial green: 0 of 2 failed, from 2 reports"));
         EXPECT_THAT(t.cairn_.lastGreens.members, ElementsAre(ElementsAre(7, 8)));
         EXPECT_TRUE(t.pushed());
       }},
      {"a dead player is neither failed nor chained",
       [](StepsTest& t) {
         // The log's two numbers differ because they count different things: two reports came in,
         // but only the one living player was judged.
         t.greensClose({green(kHere, 1)}, {reportOf(7, kHere), reportOf(8, at(kHere, 900, 0), false)});
         EXPECT_THAT(t.combatTextsSince(), ElementsAre(::testing::StartsWith("value 1719405 900 7 ")));
         EXPECT_TRUE(has(t.linesSince(), "Cairn initial green: 0 of 1 failed, from 2 reports"));
         EXPECT_THAT(t.cairn_.lastGreens.members, ElementsAre(ElementsAre(7)));
       }},
      {"the game's next greens came before the step closed: no chains from it",
       [](StepsTest& t) {
         // The row does without greensClose(), since the game's effect has to play between the
         // report and the closing. The late closing must still end the open step, or
         // greensStepOpen would stay set, but it may not bring back chains that the game's own
         // greens have replaced.
         t.cairn_.reportGreensGoneOff({green(kHere, 1)}, "initial green");
         playEffect(kGreenOfOne, effectOn(&t.view().player()));
         t.frame();
         EXPECT_TRUE(has(t.linesSince(), "Cairn chain dropped for the game's"));
         t.inbox_.closed.push_back(closedStep("greens", {reportOf(7, kHere)}));
         t.frame();
         EXPECT_TRUE(t.cairn_.chains.chains.empty());
         EXPECT_FALSE(t.cairn_.greensStepOpen);
       }},
      {"no lobby: only the immediate check",
       [](StepsTest& t) {
         t.inbox_.connected = false;
         // The green is the north one while the player stands 300 south of it, so the immediate
         // check has a miss to tell. Without a lobby nobody else can be judged, hence no combat
         // lines and no chains.
         t.cairn_.reportGreensGoneOff({green(kNorth, 1)}, "initial green");
         t.frames(3);
         EXPECT_THAT(noticesSeen(), ElementsAre("miss You were not in a green."));
         EXPECT_THAT(t.combatTextsSince(), IsEmpty());
         EXPECT_TRUE(has(t.linesSince(), "Cairn greens went off unchecked: not connected to the server"));
         EXPECT_TRUE(t.cairn_.chains.chains.empty());
       }},
      {"no entry of ours: we are not checked",
       [](StepsTest& t) {
         // Three stand in a green of 2, which would cost us a life were we among them. With no
         // report of player 7, nothing is held against us and the lives stay at 1.
         t.greensClose({green(kHere, 2)}, {reportOf(8, kHere), reportOf(9, kHere), reportOf(10, kHere)});
         EXPECT_TRUE(has(t.linesSince(),
                         "Cairn initial green closed with neither our report nor a read of us, so we are not checked"));
         EXPECT_THAT(noticesSeen(), IsEmpty());
         EXPECT_EQ(t.cairn_.lives.current, 1.0f);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightUnderWay();
    row.run(*this);
  }
}

// With the green here at (600, 0) from the centre, the crossed rows put 7 at (600, 0), 9 at (650,
// 300), 8 at (600, 300) and 10 at (650, 0), so the tethers 7-9 and 8-10 meet at (625, 150). In the
// first row they run level at y -100 and y 400 and never meet. God mode does not spare a player
// the event, but it does keep him in the green's list, which is why 9 remains in the last row.
TEST_F(StepsTest, ClosedChainsSteps) {
  struct Row {
    const char* name;
    std::vector<nlohmann::json> chainReports;
    std::vector<std::string> lines;      // among the debug lines
    std::vector<std::string> combat;     // the combat log's lines, whole
    std::vector<std::string> notices;
    std::vector<std::vector<std::int32_t>> membersAfter;
  };
  // Greens here and north; 7 and 9 hold the one here, 8 and 10 the north one.
  // Chains: here -> 7 -> 9, north -> 8 -> 10. Where each stands when the chains
  // go off decides the tethers.
  const Row rows[] = {
      {"tethers apart: the attack gets through where none covers, ours is fine",
       {reportOf(7, at(kHere, 0, -100)), reportOf(9, at(kHere, 100, -100)), reportOf(8, at(kNorth, 0, 100)),
        reportOf(10, at(kNorth, 100, 100))},
       {"OK    Cairn chain"},
       {},
       {},
       {{7, 9}, {8, 10}}},
      {"our tether crossed: the event for both ends of each, our life, and they leave the greens' lists",
       {reportOf(7, at(kHere, 0, 0)), reportOf(9, at(kNorth, 50, 0)), reportOf(8, at(kNorth, 0, 0)),
        reportOf(10, at(kHere, 50, 0))},
       {},
       {"event 1719406 900 7", "event 1719406 900 9", "event 1719406 900 8", "event 1719406 900 10"},
       {"miss Your tether crossed another tether."},
       {{}, {}}},
      {"a crossed player in god mode is kept",
       {reportOf(7, at(kHere, 0, 0)), reportOf(9, at(kNorth, 50, 0), true, true), reportOf(8, at(kNorth, 0, 0)),
        reportOf(10, at(kHere, 50, 0))},
       {},
       {"event 1719406 900 7", "event 1719406 900 9", "event 1719406 900 8", "event 1719406 900 10"},
       {"miss Your tether crossed another tether."},
       {{9}, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightUnderWay();
    greensClose({green(kNorth, 2), green(kHere, 2)},
                {reportOf(7, kHere), reportOf(9, at(kHere, 0, 60)), reportOf(8, kNorth), reportOf(10, at(kNorth, 0, 60))});
    // The rows name two chains, so without both of them the checks below would mean nothing; the
    // row stops here instead.
    ASSERT_EQ(cairn_.chains.chains.size(), 2u);
    // Both logs are read and thrown away, so that what the greens step wrote is not taken for the
    // chains' doing.
    combatSince();
    linesSince();
    // Leaves less than a frame on the timer, so the next frame sets the chains off and sends their
    // step. That step must be out before its closing is put in the inbox.
    cairn_.chains.timer = 10.0f;
    frame();
    ASSERT_EQ(inbox_.sent.back().first, "chains");
    inbox_.closed.push_back(closedStep("chains", row.chainReports));
    frame();
    const std::vector<std::string> lines = linesSince();
    // The debug lines need only be among those written, while the combat lines and notices are
    // compared whole, so an unexpected one fails the row.
    for (const std::string& line : row.lines) EXPECT_TRUE(has(lines, line)) << line;
    EXPECT_EQ(combatTextsSince(), row.combat);
    EXPECT_EQ(noticesSeen(), row.notices);
    EXPECT_EQ(cairn_.lastGreens.members, row.membersAfter);
  }
}

// Seen from the centre, the tether from (600, 0) to (600, 100) spans about 9.5 degrees, which
// covers 9 of the 360 slices and leaves 351 to the attack. Slice 100 is uncovered and falls from
// 1050 to 700; slice 4 lies behind the tether and keeps its 1050.
TEST_F(StepsTest, TheChainsAttackMovesTheEdgeAndWinningStopsIt) {
  fightUnderWay();
  greensClose({green(kHere, 2)}, {reportOf(7, kHere), reportOf(8, at(kHere, 0, 100))});
  linesSince();
  cairn_.chains.timer = 10.0f;
  frame();
  inbox_.closed.push_back(closedStep("chains", {reportOf(7, kHere), reportOf(8, at(kHere, 0, 100))}));
  frame();
  EXPECT_TRUE(has(linesSince(), "Cairn attack got through 351 of 360 slices, tethers took back 0, from 2 reports"));
  EXPECT_EQ(cairn_.arena[100].to, 700.0f);
  EXPECT_EQ(cairn_.arena[4].to, 1050.0f) << "pushed back by the greens, and not below its tether";

  // Winning while the chains run: they never attack and are gone 250 ms later.
  greensClose({green(kHere, 2)}, {reportOf(7, kHere), reportOf(8, at(kHere, 0, 100))});
  // There must be chains before the win, or finding none afterwards would prove nothing.
  ASSERT_FALSE(cairn_.chains.chains.empty());
  // Counted after the greens step has been sent, so a chains step sent after the win would show as
  // one more.
  const std::size_t sent = inbox_.sent.size();
  cairn_.win();
  // The two waits lie on either side of the 250 ms: at about 16 ms a frame, 15 frames make 240 and
  // the chains are still there, while 17 make 272 and they are gone.
  frames(15);
  EXPECT_FALSE(cairn_.chains.chains.empty());
  frames(2);
  EXPECT_TRUE(cairn_.chains.chains.empty());
  EXPECT_EQ(inbox_.sent.size(), sent) << "no chains step";
}

// The first five frames are not counted, so that whatever is set up or grown once is done by then.
// After that, 50 frames and a draw of each moment from 0 to 5 must leave the count exactly where
// it was; a string built or a vector grown on the way would show here.
TEST_F(CairnTest, ALoadedIdleFrameAllocatesNothing) {
  frames(5);
  const long before = allocationsSoFar();
  frames(50);
  for (int moment = 0; moment < 6; ++moment) cairn_.draw(moment);
  EXPECT_EQ(allocationsSoFar(), before);
}

}  // namespace

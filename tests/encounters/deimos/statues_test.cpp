// The statues: the mechanics follow Dread clockwise and read 0 until Dread is
// drawn; the draw itself from the roll; the face point and the ring masks; the
// nearest statue below full on its level, the lower index on a tie, nothing
// once all are full; a late relay's empowerments one a frame; an empowerment's
// place from the bearer, the arena's centre without one or while a raised slam
// holds a bearer in the realm; the chains' reads and the Eye's shots 500 ms
// apart; the game's statue gadgets moved to the slam's lift.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deimos_fixture.h"
#include "fixtures/counted_allocations.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

// Checks the rules of the four statues, some on a bare Statues and the rest through the whole
// fight. Statues are indexed west, north, east, south from 0 to 3 throughout. The fight tests feed
// in closed steps, relays and gadgets: an empowerment or a chained shot ends in a statue's count
// and a beam, while the slam's lift ends in moves asked of the game. Relays, chains and closed
// steps put in the inbox take effect over later frames, so the number of frames run is part of
// each check.
class DeimosStatuesTest : public DeimosTest {};

TEST(DeimosStatues, TheMechanicsFollowDreadClockwiseOnceItIsKnown) {
  Statues statues;
  statues.counts = {1, 2, 3, 0};
  for (int m = 0; m < 4; ++m) EXPECT_EQ(statues.stacks(m), 0) << "before the draw every mechanic reads 0";
  // Mechanic m stands on statue (3 + m) % 4: Dread on 3, Despair on 0, Anguish on 1 and Longing on
  // 2, which gives the counts 0, 1, 2 and 3.
  statues.setDread(3);
  EXPECT_EQ(statues.stacks(Dread), 0);
  EXPECT_EQ(statues.stacks(Despair), 1) << "on the west statue";
  EXPECT_EQ(statues.stacks(Anguish), 2) << "on the north";
  EXPECT_EQ(statues.stacks(Longing), 3) << "on the east";
  EXPECT_EQ(statues.longingStacks(), 3);
  // Values past 3 wrap round: 6 becomes 2.
  statues.setDread(6);
  EXPECT_EQ(statues.dread, 2);
  statues.reset();
  // The reset forgets the draw as well as the counts, so every mechanic reads 0 again.
  EXPECT_EQ(statues.stacks(Despair), 0);
  EXPECT_EQ(statues.counts, (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(DeimosStatues, TheFacePointAndTheRingMasks) {
  // The face lies 49 from the statue's own point towards the middle of the arena: x goes from
  // -9611 to -9562 here, and the north statue's y from 4256 to 4207.
  EXPECT_EQ(statueEyePoint(0), glm::vec3(-9562.0f, 3119.0f, -4060.0f));
  EXPECT_EQ(statueEyePoint(1), glm::vec3(-8368.0f, 4207.0f, -4060.0f));
  EXPECT_EQ(statueEyePoint(2), glm::vec3(-7286.0f, 3035.0f, -4060.0f));
  EXPECT_EQ(statueEyePoint(3), glm::vec3(-8447.0f, 1931.0f, -4060.0f));
  EXPECT_EQ(ringMask(0), 0u);
  EXPECT_EQ(ringMask(1), 1u);
  EXPECT_EQ(ringMask(2), 3u);
  // A full statue sets four bits where 2 sets two, so the mask can't be worked out as one bit per
  // count.
  EXPECT_EQ(ringMask(3), 15u);
}

TEST(DeimosStatues, TheNearestStatueBelowFullOnItsLevelIsEmpowered) {
  struct Case {
    const char* name;
    std::array<int, 4> counts;
    glm::vec3 from;
    std::optional<std::int64_t> empowered;
  };
  // Halfway between the west and north statues, so both are equally far and only the order of the
  // indices can decide.
  const glm::vec3 betweenWestAndNorth{(-9611.0f - 8368.0f) / 2.0f, (3119.0f + 4256.0f) / 2.0f, kArenaFloorZ};
  const Case cases[] = {
      {"the arena's centre", {0, 0, 0, 0}, kArena, 1},
      {"beside the south statue", {0, 0, 0, 0}, {-8447.0f, 1900.0f, kArenaFloorZ}, 3},
      {"the nearest full, the next", {0, 3, 0, 0}, kArena, 2},
      {"equal distances, the lower index", {0, 0, 0, 0}, betweenWestAndNorth, 0},
      {"in the realm, by the realm's points", {0, 0, 0, 0}, {-7141.0f, 3929.0f, kRealmFloorZ}, 2},
      {"every statue full", {3, 3, 3, 3}, kArena, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Statues statues;
    statues.counts = c.counts;
    // Deliberately far from the place that decides the statue, so the beam is shown to start at
    // the Eye and not there.
    const glm::vec3 eye{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(statues.empowerNearest(c.from, eye), c.empowered);
    if (c.empowered) {
      EXPECT_EQ(statues.counts[static_cast<std::size_t>(*c.empowered)], c.counts[static_cast<std::size_t>(*c.empowered)] + 1);
      ASSERT_EQ(statues.beams.size(), 1u);
      EXPECT_EQ(statues.beams[0].statue, *c.empowered);
      EXPECT_EQ(statues.beams[0].from, eye);
    } else {
      // With every statue full nothing changes: no count goes past 3 and no beam is made.
      EXPECT_EQ(statues.counts, c.counts);
      EXPECT_THAT(statues.beams, IsEmpty());
    }
  }
  // The beams live 500 ms.
  Statues statues;
  ASSERT_TRUE(statues.fireAt(2, kArena));
  // The time given is a step and adds up: 499 leaves the beam alive, and 1 more reaches 500 and
  // ends it.
  statues.advance(499.0f);
  EXPECT_EQ(statues.beams.size(), 1u);
  statues.advance(1.0f);
  EXPECT_THAT(statues.beams, IsEmpty());
  EXPECT_FLOAT_EQ(statues.seconds, 0.5f);
}

TEST_F(DeimosStatuesTest, DreadIsDrawnFromTheRoll) {
  struct Case {
    std::uint32_t roll;
    int dread;
    const char* line;
  };
  // Both rolls leave 1 when divided by 4 yet give different statues, so the draw is not a plain
  // remainder of the roll.
  const Case cases[] = {{1, 3, "Deimos: Dread stands south"}, {12345, 0, "Deimos: Dread stands west"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    deimos().reset();
    deimos().takeStatuesStep(closedStep("statues", {json::object()}, c.roll));
    EXPECT_TRUE(deimos().statues.dreadKnown);
    EXPECT_EQ(deimos().statues.dread, c.dread);
    EXPECT_THAT(linesSince(), Contains(c.line));
  }
}

TEST_F(DeimosStatuesTest, TheStatuesStepOpensAtThePullAndItsCloseSetsDread) {
  pull();
  ASSERT_FALSE(inbox_.sent.empty());
  ASSERT_EQ(inbox_.sent[0].first, "statues");
  // The pull only asks. Dread stays unknown until the step's close comes back, and the frame after
  // takes the roll from it.
  EXPECT_FALSE(deimos().statues.dreadKnown);
  inbox_.closed.push_back(closedStep("statues", {json::object()}, 1));
  frame();
  EXPECT_TRUE(deimos().statues.dreadKnown);
  EXPECT_EQ(deimos().statues.dread, 3);
}

TEST_F(DeimosStatuesTest, ALateRelayBeginsTheEmpowermentsOneAFrame) {
  pull();
  deimos().empowermentsBegun = 2;
  // Both are set, so that the fight has begun all it has heard of and only the relay creates a
  // backlog.
  deimos().empowermentsHeard = 2;
  inbox_.relays.push_back({"empowerment", {{"empowerment", 4}}});
  std::vector<int> begun;
  for (int i = 0; i < 4; ++i) {
    frame();
    begun.push_back(deimos().empowermentsBegun);
  }
  // Relay 4 counts from 0 and means five are due. Starting from 2, the frames begin the third,
  // fourth and fifth, and the last frame finds nothing left.
  EXPECT_THAT(begun, ElementsAre(3, 4, 5, 5));
  EXPECT_EQ(inbox_.sent.back().first, "empowerment 5");
  inbox_.relays.push_back({"empowerment", {{"empowerment", 20}}});
  frame();
  // There are eight empowerments, so a relay naming a later one is held to 8.
  EXPECT_EQ(deimos().empowermentsHeard, 8);
}

TEST_F(DeimosStatuesTest, AnEmpowermentIsTakenFromTheBearersPlace) {
  const server::ClosedStep none = closedStep("empowerment 1", {{{"plan", 0}}});
  // A plan of 0 names no bearer, so the arena's centre decides, and north is nearest to it.
  deimos().takeEmpowermentStep(none, 1);
  EXPECT_THAT(linesSince(), Contains("Deimos: empowerment 1 of 8, from 0: the north statue"));

  // A bearer reported beside the south statue.
  json near = reportOf(8, {-8447.0f, 1900.0f});
  // The plan names a member, and the place is taken from that same member's report.
  near["plan"] = 8;
  deimos().takeEmpowermentStep(closedStep("empowerment 2", {near}), 2);
  EXPECT_THAT(linesSince(), Contains("Deimos: empowerment 2 of 8, from 8: the south statue"));

  // A bearer in the realm by its east statue: that statue, unless the slam holds
  // the statues raised, when the arena's centre decides.
  json up = reportOf(8, {-7141.0f, 3929.0f}, {8});
  up["plan"] = 8;
  deimos().takeEmpowermentStep(closedStep("empowerment 3", {up}), 3);
  EXPECT_THAT(linesSince(), Contains("Deimos: empowerment 3 of 8, from 8: the east statue"));
  // The slam is started at the fight's own time, so the fight has to be running first.
  pull();
  deimos().slam.start(deimos().fightMs());
  deimos().takeEmpowermentStep(closedStep("empowerment 4", {up}), 4);
  // The same report as before now gives north, since the centre has replaced the bearer's place.
  // North has at most one so far and can still be chosen.
  EXPECT_THAT(linesSince(), Contains("Deimos: empowerment 4 of 8, from 8: the north statue"));

  deimos().statues.counts = {3, 3, 3, 3};
  // The beams of the earlier steps are cleared, so the last check speaks only for the step with
  // every statue full.
  deimos().statues.beams.clear();
  deimos().takeEmpowermentStep(none, 5);
  EXPECT_THAT(linesSince(), Contains("Deimos: empowerment 5 of 8, from 0: every statue full"));
  EXPECT_THAT(deimos().statues.beams, IsEmpty());
}

// Only a statue named in every list is fired at, so {0, 2} and {2, 3} leave 2. An empty list is a
// read and leaves none, whereas a report without a list is left out and doesn't count as a read.
TEST_F(DeimosStatuesTest, TheChainsAreReadFromEveryReport) {
  struct Case {
    const char* name;
    std::vector<json> reports;
    std::vector<int> fired;
    int reads;
  };
  const Case cases[] = {
      {"two lists, their common statue", {{{"bonds", {0, 2}}}, {{"bonds", {2, 3}}}}, {2}, 2},
      {"an empty list, none", {{{"bonds", json::array()}}, {{"bonds", {1}}}}, {}, 2},
      {"an unseen watcher's {} takes no part", {json::object(), {{"bonds", {1, 3}}}}, {1, 3}, 1},
      {"no lists at all, none", {json::object(), {{"bonds", "0"}}}, {}, 0},
      {"only whole numbers 0 to 3", {{{"bonds", {2.0, -1, 4, "1", 3, 18446744073709551615ull}}}}, {3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deimos().takeChainsStep(closedStep("chains", c.reports));
    EXPECT_EQ(std::vector<int>(deimos().statuesToFireAt.begin(), deimos().statuesToFireAt.end()), c.fired);
    EXPECT_THAT(linesSince(), Contains(fmt::format("Deimos: the Eye fires at {} statues still chained, from {} reads "
                                                   "of the bonds",
                                                   c.fired.size(), c.reads)));
  }
}

TEST_F(DeimosStatuesTest, TheEyeFiresAtTheChainedStatuesHalfASecondApart) {
  // North is full already, so the first shot is spent on it without raising the count, and the
  // second still has to wait its turn.
  deimos().statues.counts = {0, 3, 0, 0};
  deimos().takeChainsStep(closedStep("chains", {{{"bonds", {1, 3}}}}));
  linesSince();
  frame(16.0f);
  EXPECT_THAT(linesSince(), Contains("Deimos: the Eye fires at the north statue, full already"));
  // 30 x 16 = 480 ms since the first shot, short of the 500 between shots. The 20 after it reaches
  // 500 exactly.
  frames(30, 16.0f);  // 480 ms
  EXPECT_EQ(deimos().statues.counts[3], 0);
  frame(20.0f);
  EXPECT_EQ(deimos().statues.counts[3], 1);
  EXPECT_THAT(linesSince(), Contains("Deimos: the Eye fires at the south statue, empowering it"));
}

TEST_F(DeimosStatuesTest, TheGameStatuesFollowTheSlamsLiftAndGoHomeOnLeaving) {
  gadgets::GadgetSnapshot statue;
  statue.agentId = 41;
  statue.stateSum = 33029;
  statue.stateValue = 12;
  statue.position = {-8447.0f, 1890.0f, -4010.0f};
  gadgets::GadgetSnapshot other = statue;
  other.agentId = 42;
  other.stateValue = 11;  // another gadget standing there
  other.position = {-8447.0f, 1882.0f, -4010.0f};
  // The other gadget comes first and differs in its state value, so neither the order nor the
  // place alone may choose the statue's gadget.
  gadgetsShown() = {other, statue};
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos: the south statue's gadget found at -8447.0 1890.0 -4010.0"));
  ASSERT_EQ(movesAsked().size(), 1u);
  EXPECT_EQ(movesAsked()[0].agentId, 41u);
  // With no lift, the move asks for the spot where the gadget was found, not for the statue's
  // nominal point.
  EXPECT_EQ(movesAsked()[0].position, glm::vec3(-8447.0f, 1890.0f, -4010.0f));
  EXPECT_EQ(movesAsked()[0].durationMs, 40);
  frame();
  EXPECT_EQ(movesAsked().size(), 1u) << "the same lift is not asked again";

  deimos().placeStatues(gadgetsShown(), 200.0f);
  ASSERT_EQ(movesAsked().size(), 2u);
  // Up is negative z, so a lift of 200 takes -4010 to -4210.
  EXPECT_EQ(movesAsked()[1].position, glm::vec3(-8447.0f, 1890.0f, -4210.0f));
  // Plays the game's part by carrying out the move. The lift is then 200 above the place first
  // found, and as the same lift is asked for, no further move goes out.
  gadgetsShown()[1].position.z = -4210.0f;
  deimos().placeStatues(gadgetsShown(), 200.0f);
  EXPECT_FLOAT_EQ(deimos().statues.lifts[3], 200.0f);
  EXPECT_EQ(movesAsked().size(), 2u);

  deimos().updateLeaving(16.0f);
  // Leaving sends one last move, so the statues are not left hanging at the slam's height.
  ASSERT_EQ(movesAsked().size(), 3u);
  EXPECT_EQ(movesAsked()[2].position, glm::vec3(-8447.0f, 1890.0f, -4010.0f)) << "home again";
}

TEST_F(DeimosStatuesTest, AnIdleFrameWithTheStatuesPlacedAndTheirHeadsAllocatesNothing) {
  view().npc(900, kBossSpecies, kArena);
  view().publish();
  for (int i = 0; i < kStatues; ++i) {
    gadgets::GadgetSnapshot statue;
    statue.agentId = static_cast<std::uint32_t>(41 + i);
    statue.stateSum = 33029;
    statue.stateValue = 12;
    statue.position = kStatuePoints[static_cast<std::size_t>(i)];
    gadgetsShown().push_back(statue);
  }
  pull();
  deimos().takeStatuesStep(closedStep("statues", {json::object()}, 1));
  // True Sight is turned on so that the counted frames and draws go through the heads as well.
  deimos().trueSight = true;
  frames(5);
  // Finding a gadget logs a line, so this has to be done before the counting starts.
  ASSERT_TRUE(deimos().statueGadgets[3].found);
  const long before = allocationsSoFar();
  frames(50);
  for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  EXPECT_EQ(allocationsSoFar(), before);
}

}  // namespace

// Annihilate: the outer slices strike in slot order round the facing while Dread
// has stacks and not at all without; a cast while one runs only announces; a
// series without slices ends 2500 ms on; the 50 triples and the roll's pick; the
// repeats' times and Dread's cascades; the slam's slot from the times of
// Annihilate and Mind Crush; a peer's stream of closes kept within bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "deimos_fixture.h"
#include "framework/shared_engine.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

// A full turn of 2 pi cut in ten, so 36 degrees to a position.
constexpr double kTenth = 0.62831855;  // a ring position's turn

// The ring position an area faces, from the facing (1, 0).
int positionOf(const Area& area) {
  // atan2 gives -5 to 5 tenths. The 10 added below keeps the sum positive before the modulo, and
  // lround takes up the float error: a slice at -36 degrees gives -1, then 9, so position 9.
  double turns = std::atan2(area.direction.y, area.direction.x) / kTenth;
  return static_cast<int>(std::lround(turns + 10.0)) % 10;
}

class DeimosAnnihilateTest : public DeimosTest {
 public:
  // One client's report of a cast, facing east like positionOf. The tests vary only the time and
  // Dread's stacks, and the stacks decide whether the repeats cascade.
  json annihilateReport(double at, int stacks) {
    return {{"at", at}, {"position", {kArena.x, kArena.y, kArena.z}}, {"facing", {1.0, 0.0}}, {"stacks", stacks}};
  }
};

TEST(DeimosAnnihilate, TheOuterSlicesStrikeInSlotOrderWhileDreadHasStacks) {
  Annihilate annihilate;
  // The last argument switches the outer slices on. It stands for Dread having stacks at the cast.
  annihilate.start(kArena, {1.0f, 0.0f}, true);
  std::vector<int> positions;
  for (int k = 0; k < 10; ++k) {
    annihilate.announce();
    annihilate.takeSlice();
    // Asking for the due slices also uses them up: the ten rounds collect ten positions in all,
    // none of them twice.
    for (const Area& area : annihilate.outerSlicesDue()) {
      EXPECT_EQ(area.shape, Area::RingSector);
      EXPECT_EQ(area.a, 1350.0f);
      EXPECT_EQ(area.b, 900.0f);
      positions.push_back(positionOf(area));
    }
  }
  // Slot 0 lies straight ahead, then the slots alternate one side and the other, ever further
  // round: slots 1 and 2 at positions 1 and 9, slots 3 and 4 at 2 and 8, until slot 9 lies behind
  // at 5. The slot numbers in the tests below follow this order.
  EXPECT_THAT(positions, ElementsAre(0, 1, 9, 2, 8, 3, 7, 4, 6, 5));
  annihilate.announce();
  annihilate.takeSlice();
  EXPECT_THAT(annihilate.outerSlicesDue(), IsEmpty()) << "an eleventh is ignored";
  annihilate.advance(16.0f);
  EXPECT_FALSE(annihilate.active) << "all ten struck and judged";

  Annihilate without;
  without.start(kArena, {1.0f, 0.0f}, false);
  without.announce();
  without.takeSlice();
  EXPECT_THAT(without.outerSlicesDue(), IsEmpty());
  // The slice still counts as emitted though no outer slice strikes, so the series keeps its
  // progress with or without Dread.
  EXPECT_EQ(without.emitted, 1);

  // Four casts and no slice: over 2500 ms after the start.
  Annihilate idle;
  idle.start(kArena, {1.0f, 0.0f}, true);
  for (int i = 0; i < 4; ++i) idle.announce();
  // The two advances add up to exactly 2500 ms, so the series ends on that moment and not only
  // after it.
  idle.advance(2499.0f);
  EXPECT_TRUE(idle.active);
  idle.advance(1.0f);
  EXPECT_FALSE(idle.active);
}

TEST(DeimosAnnihilate, TheRepeatsAreOneOfFiftyTriplesAndStrikeOnTime) {
  // Three slots of which no two are neighbours on the ring, sorted by slot. {0, 3, 5} is left out
  // between the first two because slots 3 and 5 lie at positions 2 and 3. Ten places in a ring
  // allow 50 such triples.
  const auto& triples = repeatTriples();
  EXPECT_EQ(triples.front(), (RepeatSlots{0, 3, 4}));
  EXPECT_EQ(triples[1], (RepeatSlots{0, 3, 6}));
  EXPECT_EQ(triples[2], (RepeatSlots{0, 3, 7}));
  EXPECT_EQ(triples.back(), (RepeatSlots{5, 6, 9}));
  EXPECT_TRUE(slotsAdjacent(0, 1));
  EXPECT_TRUE(slotsAdjacent(0, 2)) << "ring positions 0 and 9";
  EXPECT_FALSE(slotsAdjacent(0, 3));
  // The pick depends only on the engine's use and the roll, so equal rolls give equal slices. Roll
  // 1 gives 1 4 9, which the fixture tests below rely on when they close a step with roll 1.
  std::mt19937 engine = sharedEngine(EngineUse{7}, 1);
  EXPECT_EQ(pickRepeatSlots(engine), (RepeatSlots{1, 4, 9}));
  // Fifteen triples begin with slot 0 and five with 1 and 2. Then come {1, 4, 5}, {1, 4, 7}, {1,
  // 4, 8} and, at index 23, {1, 4, 9}.
  EXPECT_EQ(triples[23], (RepeatSlots{1, 4, 9}));

  struct Case {
    const char* name;
    bool cascade;
    std::vector<float> dues;
  };
  // For a cast at 10000, slot 0 shows 1520 ms on, and slots 3 and 4, mirrored on the ring, share a
  // time 240 ms later. With cascades each repeat is followed in the list by its two, which show
  // 2000 ms after it, just as it strikes.
  const Case cases[] = {
      {"no cascade", false, {11520.0f, 11760.0f, 11760.0f}},
      {"cascading", true, {11520.0f, 13520.0f, 13520.0f, 11760.0f, 13760.0f, 13760.0f, 11760.0f, 13760.0f, 13760.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeatSlices slices;
    slices.add(10000.0f, kArena, {1.0f, 0.0f}, triples.front(), c.cascade);
    std::vector<float> dues;
    for (const RepeatSlice& r : slices.repeats) dues.push_back(r.dueMs);
    EXPECT_EQ(dues, c.dues);
    if (c.cascade) {
      // The first repeat is slot 0 and faces east, so its angle is near 0 and the plain
      // differences below can't wrap past pi. The cascades lie 27 degrees to either side, three
      // quarters of a ring position.
      const float repeat = std::atan2(slices.repeats[0].area.direction.y, slices.repeats[0].area.direction.x);
      EXPECT_NEAR(std::atan2(slices.repeats[1].area.direction.y, slices.repeats[1].area.direction.x) - repeat,
                  0.4712389f, 1e-6f);
      EXPECT_NEAR(std::atan2(slices.repeats[2].area.direction.y, slices.repeats[2].area.direction.x) - repeat,
                  -0.4712389f, 1e-6f);
      EXPECT_FLOAT_EQ(slices.repeats[1].area.extra, 0.15707964f);
      EXPECT_TRUE(slices.repeats[1].cascade);
    }
    EXPECT_THAT(slices.due(13520.0f), ::testing::SizeIs(1)) << "slot 0 strikes 2000 ms after it shows";
    EXPECT_THAT(slices.due(13520.0f), IsEmpty()) << "once only";
    EXPECT_EQ(slices.due(20000.0f).size(), c.dues.size() - 1) << "a late frame strikes each once";
    // The latest strike is at 13760 + 2000 = 15760 ms, so by 20000 the list has nothing left to
    // wait for.
    slices.prune(20000.0f);
    EXPECT_THAT(slices.repeats, IsEmpty());
  }
}

TEST(DeimosAnnihilate, AMindCrushBetweenTheLastTwoAnnihilatesOpensTheSlot) {
  struct Case {
    const char* name;
    std::vector<float> annihilates;
    std::vector<float> mindCrushes;
    bool opens;
  };
  // Both ends are exclusive: a Mind Crush at the very time of either Annihilate doesn't count.
  // With a single Annihilate there is no lower end, so an earlier Mind Crush is enough.
  const Case cases[] = {
      {"between", {10000.0f, 20000.0f}, {15000.0f}, true},
      {"at the second", {10000.0f, 20000.0f}, {20000.0f}, false},
      {"at the first", {10000.0f, 20000.0f}, {10000.0f}, false},
      {"before the only one", {10000.0f}, {5000.0f}, true},
      {"none before the only one", {10000.0f}, {12000.0f}, false},
      {"no Annihilate", {}, {5000.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mindCrushBetweenLastTwo(c.annihilates, c.mindCrushes), c.opens);
  }
}

TEST_F(DeimosAnnihilateTest, ACastOpensOneStepAndItsCloseRepeatsAndOpensTheSlam) {
  pulledInTheMainFight();
  playEffect(kAnnihilate, effectOn(nullptr));
  playEffect(kAnnihilate, effectOn(nullptr));
  frame();
  ASSERT_EQ(inbox_.sent.size(), 1u) << "a cast while active only announces";
  EXPECT_EQ(inbox_.sent[0].first, "annihilate");
  EXPECT_EQ(inbox_.sent[0].second["stacks"], 0) << "Dread at 0 still opens the step";
  EXPECT_EQ(deimos().annihilate.announced, 2);
  EXPECT_FALSE(deimos().annihilate.outer);

  // Roll 1 fixes the slices the log names. No Mind Crush has been taken yet, so this first
  // Annihilate can't open the slot.
  deimos().takeAnnihilateStep(closedStep("annihilate", {annihilateReport(10000.0, 0)}, 1));
  EXPECT_THAT(linesSince(), Contains("Deimos: Annihilate 1 at 10000 ms, Dread at 0 stacks, repeating slices 1 4 9"));
  EXPECT_EQ(deimos().repeatSlices.repeats.size(), 3u);
  EXPECT_FALSE(deimos().slamDue);
  deimos().takeMindCrushStep(closedStep("mind crush", {{{"at", 15000.0}}}));
  EXPECT_THAT(linesSince(), Contains("Deimos: Mind Crush 1 at 15000 ms"));
  deimos().takeAnnihilateStep(closedStep("annihilate", {annihilateReport(20000.0, 2)}, 1));
  // linesSince empties the log as it reads, so the lines are kept for both checks.
  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("Deimos: Annihilate 2 at 20000 ms, Dread at 2 stacks, repeating slices 1 4 9, cascading"));
  EXPECT_THAT(lines, Contains("Deimos: Annihilate 2 opens the slot, the Eye's slam due at 22120 ms"));
  EXPECT_TRUE(deimos().slamDue);
  // 2120 ms after the cast at 20000.
  EXPECT_EQ(deimos().slamTimeMs, 22120.0f);
  // Three from the first cast, and three with two cascades each from the second: 3 + 9.
  EXPECT_EQ(deimos().repeatSlices.repeats.size(), 12u);
}

TEST_F(DeimosAnnihilateTest, TheSlicesTurnWithTheWayDeimosFaces) {
  // Only the ground part of the facing counts, brought back to length 1: {0, 3, 4} gives {0, 1}.
  struct Case {
    const char* name;
    Xyz facing;
    glm::vec2 cast;
  };
  // Looking up or down, Deimos has no way on the ground: the slices start east.
  const Case cases[] = {
      {"north, looking down at the ground", {0.0f, 3.0f, 4.0f}, {0.0f, 1.0f}},
      {"straight down", {0.0f, 0.0f, 5.0f}, {1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    pulledInTheMainFight();
    view().npcs.front().agent.facing = c.facing;
    // One stack of Dread turns the outer slices on, without which none would be due below. It is
    // too few to cascade, so the close adds just three repeats.
    deimos().statues.setDread(0);
    deimos().statues.counts[0] = 1;
    playEffect(kAnnihilate, effectOn(nullptr));
    frame();
    ASSERT_EQ(inbox_.sent.size(), 1u);
    const json report = inbox_.sent[0].second;
    EXPECT_EQ(report["facing"], json::array({c.cast.x, c.cast.y}));

    // Ring positions counted from the way Deimos faces.
    const double facingAngle = std::atan2(c.cast.y, c.cast.x);
    const auto fromFacing = [&](const Area& area) {
      // The difference of two atan2 angles can pass half a turn, so 20 is added here: -6 tenths
      // become 14 and then position 4.
      const double turns = (std::atan2(area.direction.y, area.direction.x) - facingAngle) / kTenth;
      return static_cast<int>(std::lround(turns + 20.0)) % 10;
    };
    deimos().annihilate.takeSlice();
    const std::vector<Area> outer = deimos().annihilate.outerSlicesDue();
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_NEAR(outer[0].direction.x, c.cast.x, 1e-6);
    EXPECT_NEAR(outer[0].direction.y, c.cast.y, 1e-6);

    // The report the cast sent comes back as the close, so the repeats must take their facing from
    // it.
    deimos().takeAnnihilateStep(closedStep("annihilate", {report}, 1));
    std::vector<int> repeats;
    for (const auto& repeat : deimos().repeatSlices.repeats) repeats.push_back(fromFacing(repeat.area));
    EXPECT_THAT(repeats, ElementsAre(1, 8, 5)) << "slots 1, 4 and 9 round the facing";
  }
}

TEST_F(DeimosAnnihilateTest, APeersStreamOfClosesStaysWithinItsBounds) {
  pulledInTheMainFight();
  for (int i = 0; i < 100; ++i) {
    // These times lie far beyond the fight's clock, so no repeat strikes or is pruned in this
    // frame and only the bounds limit the lists. Without them 100 casts would leave 300 repeats.
    inbox_.closed.push_back(closedStep("annihilate", {annihilateReport(1e8 + i * 1000.0, 0)}));
    inbox_.closed.push_back(closedStep("mind crush", {{{"at", 1e8 + i * 1000.0 + 1.0}}}));
  }
  frame();
  EXPECT_EQ(deimos().repeatSlices.repeats.size(), 64u);
  EXPECT_EQ(deimos().annihilateTimes.size(), 16u);
  EXPECT_EQ(deimos().mindCrushTimes.size(), 16u);
  // The last time taken is still there, so it is the oldest that give way. The cast matches the
  // stored floats, which are 8 ms apart at this size.
  EXPECT_EQ(deimos().annihilateTimes.back(), static_cast<float>(1e8 + 99 * 1000.0));
}

}  // namespace

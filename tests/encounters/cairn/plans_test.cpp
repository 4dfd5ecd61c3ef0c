// Cairn's plans: which greens come next, how another copy's header is read and
// bounded, how an adopted plan's greens are dealt from the roll, and how the
// frame starts or drops the pending plan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cairn_fixture.h"
#include "encounters/cairn/plans.h"
#include "framework/cairn_plans_vectors.h"
#include "framework/shared_engine.h"

namespace {

using namespace tsn;
using namespace tsn::cairn;
using namespace tsn::testing;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using nlohmann::json;

// The running counts that nextPlan takes in and hands back inside the plan. A row gives them
// before and after the call.
struct Counters {
  // Goes up by one when set 0 is chosen and stays put for the other sets. The number of groups is
  // drawn from it.
  std::uint64_t dealt = 0;
  // How many of the sets 1 to 3 have joined the rotation, so 3 means all are in.
  int broughtIn = 0;
  // Goes up when a set is chosen by rotation, but not when a new set is brought in, so bringing
  // one in uses up no turn.
  std::uint64_t inTurn = 0;
};

TEST(PlansTest, TheNextPlan) {
  struct Row {
    const char* name;
    float health;
    float fightMs;
    Counters before;
    int set;
    int groups;
    Counters after;
  };
  // Groups are 2 plus the old dealt mod 4: 0 gives 2, 3 gives 5, 4 gives 2 again, 5 gives 3. With
  // no set to bring in, the set is the old in turn mod (brought in + 1): with three in, turn 3
  // gives set 3 and turn 4 gives 0. The time left is judged by the pace so far: a tenth lost in 6
  // s leaves nine tenths, or 54 s, while 7 s leaves 63 s and brings in nothing.
  const Row rows[] = {
      {"full health early: set 0 in its turn", 1.0f, 30000.0f, {}, 0, 2, {1, 0, 1}},
      {"boss not found: a set brought in at once", 0.0f, 30000.0f, {5, 0, 2}, 1, 3, {5, 1, 2}},
      {"74 percent brings in set 1", 0.74f, 30000.0f, {}, 1, 2, {0, 1, 0}},
      {"74 percent again: (in turn) mod 2 gives set 0", 0.74f, 30000.0f, {0, 1, 0}, 0, 2, {1, 1, 1}},
      {"74 percent, the next turn: set 1", 0.74f, 30000.0f, {1, 1, 1}, 1, 3, {1, 1, 2}},
      {"90 percent at 6 s: 54 s left brings in set 1", 0.9f, 6000.0f, {}, 1, 2, {0, 1, 0}},
      {"90 percent at 7 s: 63 s left, set 0", 0.9f, 7000.0f, {}, 0, 2, {1, 0, 1}},
      {"all in, turn 0", 0.1f, 60000.0f, {0, 3, 0}, 0, 2, {1, 3, 1}},
      {"all in, turn 1", 0.1f, 60000.0f, {0, 3, 1}, 1, 2, {0, 3, 2}},
      {"all in, turn 2", 0.1f, 60000.0f, {0, 3, 2}, 2, 2, {0, 3, 3}},
      {"all in, turn 3", 0.1f, 60000.0f, {0, 3, 3}, 3, 2, {0, 3, 4}},
      {"all in, turn 4 comes round to 0", 0.1f, 60000.0f, {0, 3, 4}, 0, 2, {1, 3, 5}},
      {"dealt 3 gives five groups", 1.0f, 30000.0f, {3, 0, 0}, 0, 5, {4, 0, 1}},
      {"dealt 4 gives two again", 1.0f, 30000.0f, {4, 0, 0}, 0, 2, {5, 0, 1}},
      {"50 percent with one in brings in set 2", 0.5f, 30000.0f, {0, 1, 0}, 2, 2, {0, 2, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counts go in as plain values and the new ones come back in the plan, so asking for a
    // plan changes nothing until someone adopts it.
    const Plan plan = nextPlan(row.health, row.fightMs, row.before.dealt, row.before.broughtIn, row.before.inTurn);
    EXPECT_EQ(plan.kind, Plan::Greens);
    EXPECT_EQ(plan.set, row.set);
    EXPECT_EQ(plan.groups, row.groups);
    EXPECT_EQ(plan.dealt, row.after.dealt);
    EXPECT_EQ(plan.broughtIn, row.after.broughtIn);
    EXPECT_EQ(plan.inTurn, row.after.inTurn);
    // Choosing a plan only fills its header. The greens are dealt later, by dealPlan, from a roll
    // and the number of players.
    EXPECT_TRUE(plan.greens.greens.empty());
  }
}

// A valid header whose five numbers all differ, so a reader that mixed up two keys would fail the
// comparison.
json greensPlan() {
  return {{"kind", "greens"}, {"set", 1}, {"groups", 3}, {"dealt", 4}, {"brought_in", 2}, {"in_turn", 5}};
}
// Replaces one key of the valid header, or adds it, so a row differs from a good plan in a single
// place.
json with(const char* key, json value) {
  json plan = greensPlan();
  plan[key] = std::move(value);
  return plan;
}
json without(const char* key) {
  json plan = greensPlan();
  plan.erase(key);
  return plan;
}

TEST(PlansTest, ReadingAnotherCopysPlan) {
  struct Row {
    const char* name;
    json value;
    std::optional<Plan> expected;  // kind, set, groups, dealt, brought in, in turn
    const char* error;
  };
  // Kind 0 is greens and 1 is redrawn chains. The result is wrapped in an optional so that it can
  // stand beside nullopt in the table.
  const auto plan = [](int kind, int set, int groups, std::uint64_t dealt, int broughtIn, std::uint64_t inTurn) {
    Plan p;
    p.kind = kind;
    p.set = set;
    p.groups = groups;
    p.dealt = dealt;
    p.broughtIn = broughtIn;
    p.inTurn = inTurn;
    return std::optional<Plan>(p);
  };
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Two ways of handling a bad number are told apart here. The set, the groups and brought_in are
  // pulled into range when they are integers of whatever size, while dealt and in_turn have no
  // upper bound to clamp to and are refused when negative. A wrong type is refused for all of
  // them. The 1e30 is parsed from text, where it becomes a floating-point number and so fails as
  // no integer.
  const Row rows[] = {
      {"a greens plan", greensPlan(), plan(0, 1, 3, 4, 2, 5), ""},
      {"redrawn chains needs nothing more", {{"kind", "redrawn chains"}}, plan(1, 0, 2, 0, 0, 0), ""},
      {"another kind is greens", with("kind", "pools"), plan(0, 1, 3, 4, 2, 5), ""},
      {"brought_in -1 clamps to 0", with("brought_in", -1), plan(0, 1, 3, 4, 0, 5), ""},
      {"set 9 clamps to 3", with("set", 9), plan(0, 3, 3, 4, 2, 5), ""},
      {"groups 700 clamps to 5", with("groups", 700), plan(0, 1, 5, 4, 2, 5), ""},
      {"groups 0 clamps to 2", with("groups", 0), plan(0, 1, 2, 4, 2, 5), ""},
      {"the largest unsigned groups", with("groups", most), plan(0, 1, 5, 4, 2, 5), ""},
      {"the most negative set", with("set", std::numeric_limits<std::int64_t>::min()), plan(0, 0, 3, 4, 2, 5), ""},
      {"counters up to 2^64 - 1", with("dealt", most), plan(0, 1, 3, most, 2, 5), ""},
      {"not an object", json::array({1, 2}), std::nullopt, "it is not an object"},
      {"no kind", json{{"set", 1}}, std::nullopt, "the key 'kind' is missing"},
      {"a kind that is no text", with("kind", 0), std::nullopt, "'kind' is not a text"},
      {"no set", without("set"), std::nullopt, "the key 'set' is missing"},
      {"no in_turn", without("in_turn"), std::nullopt, "the key 'in_turn' is missing"},
      {"a set as text", with("set", "1"), std::nullopt, "'set' is not an integer"},
      {"a fractional groups", with("groups", 2.5), std::nullopt, "'groups' is not an integer"},
      {"a negative dealt", with("dealt", -1), std::nullopt, "'dealt' is not a non-negative integer"},
      {"a fractional in_turn", with("in_turn", 1.5), std::nullopt, "'in_turn' is not a non-negative integer"},
      {"a dealt beyond 64 bits", json::parse(R"({"kind":"greens","set":1,"groups":3,"dealt":1e30,)"
                                             R"("brought_in":2,"in_turn":5})"),
       std::nullopt, "'dealt' is not a non-negative integer"},
      {"a null brought_in", with("brought_in", nullptr), std::nullopt, "'brought_in' is not an integer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    const std::optional<Plan> read = planFromJson(row.value, error);
    // This has to stop the test on a mismatch, since both optionals are dereferenced below.
    ASSERT_EQ(read.has_value(), row.expected.has_value()) << error;
    // A plan that reads must leave the error empty, so this line checks the good rows too.
    EXPECT_EQ(error, row.error);
    if (!read) continue;
    EXPECT_EQ(read->kind, row.expected->kind);
    // Redrawn chains carry nothing but their kind, so the other fields mean nothing for them and
    // are not compared.
    if (read->kind == Plan::RedrawnChains) continue;
    EXPECT_EQ(read->set, row.expected->set);
    EXPECT_EQ(read->groups, row.expected->groups);
    EXPECT_EQ(read->dealt, row.expected->dealt);
    EXPECT_EQ(read->broughtIn, row.expected->broughtIn);
    EXPECT_EQ(read->inTurn, row.expected->inTurn);
    // What we send reads back the same.
    std::string again;
    const std::optional<Plan> back = planFromJson(planToJson(*read), again);
    ASSERT_TRUE(back.has_value()) << again;
    // Compared with what was read and not with the row's value, because a clamped number, such as
    // set 9 read as 3, is sent on as clamped.
    EXPECT_EQ(planToJson(*back), planToJson(*read));
  }
}

// The arguments are the total, the number of parts and the largest part allowed. Parts never rise
// within a partition, and the partitions run from the largest first part down. The order matters
// because a pick by roll must land on the same partition in each copy. {8, 1, 1} is missing from
// the first list as 8 is over 7.
TEST(PlansTest, PartitionsInTheirOrder) {
  EXPECT_EQ(partitionsOf(10, 3, 7), (std::vector<std::vector<int>>{
                                        {7, 2, 1}, {6, 3, 1}, {6, 2, 2}, {5, 4, 1}, {5, 3, 2}, {4, 4, 2}, {4, 3, 3}}));
  EXPECT_EQ(partitionsOf(20, 3, 7), (std::vector<std::vector<int>>{{7, 7, 6}}));
  // Nothing split into no parts is one partition, the empty one. That differs from the case below,
  // where 3 cannot be split into no parts and there is no partition at all.
  EXPECT_EQ(partitionsOf(0, 0, 7), (std::vector<std::vector<int>>{{}}));
  EXPECT_TRUE(partitionsOf(3, 0, 7).empty());
  EXPECT_TRUE(partitionsOf(30, 4, 7).empty()) << "four greens of at most 7 hold 28";
  // 1400 players in 200 greens of 7: one partition, found without walking others.
  EXPECT_EQ(partitionsOf(1400, 200, 7).size(), 1u);
}

// The weight of a partition is its smallest part. The seven partitions of 10 into three parts of
// at most 7 weigh 1, 1, 2, 1, 2, 2 and 3, which is 12 together, so {4, 3, 3} is due 3 in 12 and
// {7, 2, 1} 1 in 12.
TEST(PlansTest, ThePickWeighsBySmallestPart) {
  // Over many rolls {4, 3, 3} comes about three times as often as {7, 2, 1}.
  int heavy = 0;
  int light = 0;
  for (std::uint32_t roll = 0; roll < 3000; ++roll) {
    // A new engine for each roll, as in real use, so this also tests that neighbouring rolls give
    // well spread picks.
    std::mt19937 engine = sharedEngine(EngineUse{3}, roll);
    std::vector<int> sizes = randomPartition(10, 3, 7, engine);
    // Sorted because the parts may come in any order and only the partition is being counted.
    std::sort(sizes.begin(), sizes.end());
    if (sizes == std::vector<int>{3, 3, 4}) ++heavy;
    if (sizes == std::vector<int>{1, 2, 7}) ++light;
  }
  // Expected 750 and 250 of 3000.
  EXPECT_GT(heavy, 600);
  // The rolls are fixed, so the counts are the same on each run. The bands are over five standard
  // deviations wide on either side, about 24 for the 750 and 15 for the 250, so a fair pick fits
  // easily and an unweighted one, near 429 each, does not.
  EXPECT_LT(heavy, 900);
  EXPECT_GT(light, 170);
  EXPECT_LT(light, 330);
}

// Measured in the plane only, since greens share one height. Doubles keep the subtraction from
// adding float rounding to the bounds checked below.
double fromCentre(const NumberedGreen& green) {
  return std::hypot(static_cast<double>(green.position.x) - kArenaCentre.x,
                    static_cast<double>(green.position.y) - kArenaCentre.y);
}
std::vector<int> requiredOf(const TimedGreens& greens) {
  std::vector<int> out;
  for (const NumberedGreen& green : greens.greens) out.push_back(green.required);
  return out;
}

TEST(PlansTest, DealingAPlansGreens) {
  struct Row {
    const char* name;
    int set;
    int groups;
    int players;
    std::vector<int> sizes;  // sorted
    bool ring;
  };
  // An empty list of sizes means two things: for set 1 with 10 players the outcome depends on the
  // roll and is checked by its properties, while for nobody left it means no greens. In the 20
  // player row, two greens of at most 7 hold only 14, so three are dealt in spite of groups being
  // 2. The lists for sets 2 and 3 add up to 16 and 20, more than the 10 players.
  const Row rows[] = {
      {"set 1 for 2: three of one", 1, 2, 2, {1, 1, 1}, true},
      {"set 1 for 10: two that make 10, a third alike", 1, 2, 10, {}, true},
      {"set 0, groups 2, 20 players: three of at most 7", 0, 2, 20, {6, 7, 7}, true},
      {"set 0, groups 5, 3 players: no more greens than players", 0, 5, 3, {1, 1, 1}, true},
      {"set 1 for 1 deals as set 0", 1, 4, 1, {1}, true},
      {"easy", 2, 2, 10, {1, 1, 2, 2, 2, 4, 4}, false},
      {"twos and threes", 3, 2, 10, {2, 2, 2, 2, 3, 3, 3, 3}, false},
      {"set 0 with nobody left deals nothing", 0, 2, 0, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row must hold for different rolls, the largest 32-bit one among them.
    for (const std::uint32_t roll : {0x5EED1234u, 7u, 0xFFFFFFFFu}) {
      Plan plan;
      plan.set = row.set;
      plan.groups = row.groups;
      dealPlan(plan, row.players, roll);
      std::vector<int> sizes = requiredOf(plan.greens);
      std::sort(sizes.begin(), sizes.end());
      // Two greens share the 10 players as 5 and 5 or 4 and 6, and the third is of a similar size,
      // so no single list fits all rolls.
      if (row.set == 1 && row.players == 10) {
        ASSERT_EQ(sizes.size(), 3u);
        const std::vector<int> dealt = requiredOf(plan.greens);
        // Two of them add up to the players; every one within one of half.
        bool two = false;
        // The greens may be dealt in any order, so all three pairs are tried for one that makes
        // 10.
        for (int a = 0; a < 3; ++a) {
          for (int b = a + 1; b < 3; ++b) two = two || dealt[a] + dealt[b] == 10;
        }
        EXPECT_TRUE(two);
        EXPECT_GE(sizes.front(), 4);
        EXPECT_LE(sizes.back(), 6);
      } else {
        EXPECT_EQ(sizes, row.sizes);
      }
      const auto& greens = plan.greens.greens;
      for (std::size_t i = 0; i < greens.size(); ++i) {
        // The size on the ground follows from the count alone. A radius that did not match would
        // show a green of the wrong size for its players.
        EXPECT_EQ(greens[i].radius, greenRadius(greens[i].required));
        EXPECT_EQ(greens[i].position.z, -1326.0f);
        const double out = fromCentre(greens[i]);
        if (row.ring) {
          // The ring runs from 330 to 650, with a tenth to spare for positions rounded to float.
          EXPECT_GE(out, 329.9);
          EXPECT_LE(out, 650.1);
          // Evenly turned: each the ring's share on from the one before.
          const NumberedGreen& next = greens[(i + 1) % greens.size()];
          // Adding 720 keeps the value given to fmod positive when the angle wraps: from 350 to
          // 110 is -240, plus 720 is 480, which leaves 120, the share of three greens. The last
          // green is measured against the first, and a single one against itself, which gives 0.
          const double step =
              std::fmod(degreesFromCentre(next.position) - degreesFromCentre(greens[i].position) + 720.0, 360.0);
          EXPECT_NEAR(step, greens.size() == 1 ? 0.0 : 360.0 / static_cast<double>(greens.size()), 0.01);
        } else {
          // Scattered greens have a wider band than the ring, 300 to 850, and no even spacing to
          // check.
          EXPECT_GE(out, 299.9);
          EXPECT_LE(out, 850.1);
        }
      }
      // The same roll and header deal the same greens, in the same order.
      Plan again;
      // A second plan is built from the same header because the greens are never sent: each copy
      // has to deal them itself from the shared roll.
      again.set = row.set;
      again.groups = row.groups;
      dealPlan(again, row.players, roll);
      ASSERT_EQ(again.greens.greens.size(), greens.size());
      for (std::size_t i = 0; i < greens.size(); ++i) {
        EXPECT_EQ(again.greens.greens[i].position, greens[i].position);
        EXPECT_EQ(again.greens.greens[i].required, greens[i].required);
      }
    }
  }
}

// What Python deals from the same rolls and headers, bit for bit: a copy whose
// draws, pick, shuffle or placing strayed would put its greens elsewhere than the
// rest of the squad's.
TEST(PlansTest, TheGreensDealtAreTheGoldenOnesBitForBit) {
  for (const DealVector& row : kDealVectors) {
    SCOPED_TRACE(row.name);
    Plan plan;
    plan.set = row.set;
    plan.groups = row.groups;
    dealPlan(plan, row.players, row.roll);
    const auto& greens = plan.greens.greens;
    // Stops before the loop, which reads the greens and the row's list by the same index.
    ASSERT_EQ(greens.size(), static_cast<std::size_t>(row.count));
    for (std::size_t i = 0; i < greens.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(greens[i].required, row.greens[i].required);
      // Compared as bits because a float comparison would accept 0 and -0 as equal, and the aim is
      // the same bits, not a near position.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(greens[i].position.x), row.greens[i].xBits);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(greens[i].position.y), row.greens[i].yBits);
      EXPECT_EQ(greens[i].position.z, -1326.0f);
    }
  }
  // The draws come one after another from a single engine, so a draw that consumed one value too
  // many would shift the later numbers and be caught even if its own result was right.
  for (const BelowVector& row : kBelowVectors) {
    SCOPED_TRACE(row.name);
    std::mt19937 engine = sharedEngine(EngineUse{row.use}, row.roll);
    for (const std::uint32_t expected : row.first) EXPECT_EQ(drawBelow(engine, row.n), expected);
  }
}

TEST(PlansTest, ScatteredGreensKeepApartWhenThereIsRoom) {
  int apart = 0;
  for (std::uint32_t roll = 0; roll < 50; ++roll) {
    Plan plan;
    plan.set = 2;
    // Only the set is given here; the groups stay at their default.
    dealPlan(plan, 10, roll);
    const auto& greens = plan.greens.greens;
    // Not sorted first, unlike in the test above, so this holds the order of placing itself: big
    // greens go down while there is still room.
    EXPECT_THAT(requiredOf(plan.greens), ElementsAre(4, 4, 2, 2, 2, 1, 1)) << "placed largest first";
    bool all = true;
    for (std::size_t i = 0; i < greens.size(); ++i) {
      for (std::size_t j = i + 1; j < greens.size(); ++j) {
        const double d = std::hypot(static_cast<double>(greens[i].position.x) - greens[j].position.x,
                                    static_cast<double>(greens[i].position.y) - greens[j].position.y);
        // Two greens are apart when 60 or more lies between their edges: radii of 80 and 120 need
        // 260 between centres. The 0.01 allows for rounding.
        all = all && d >= greens[i].radius + greens[j].radius + 60.0f - 0.01;
      }
    }
    // Counts whole deals, so one close pair spoils its roll. Up to 5 of the 50 rolls may do so,
    // since a green still has to be placed when its tries run out.
    if (all) ++apart;
  }
  // Seven greens in the ring have room: 200 tries nearly always find it.
  EXPECT_GE(apart, 45);
}

// ---------------------------------------------------------------------------
// Through the encounter
// ---------------------------------------------------------------------------
class PlanStepsTest : public CairnTest {
 public:
  // Takes an ordinary report and puts the given plan in place of its own. The value may be
  // anything, even a number, so that unreadable plans can be sent the same way.
  static json reportWith(std::int32_t id, json plan) {
    json report = reportOf(id, {kArenaCentre.x + 600.0f, kArenaCentre.y});
    report["plan"] = std::move(plan);
    return report;
  }
  static json planOfSet(int set) { return with("set", set); }
};

// Covers which report's plan is taken and what becomes of a plan that was already pending.
// pickPlan returns whether one is pending afterwards.
TEST_F(PlanStepsTest, AdoptingTheFirstPlan) {
  fightStartedAgo(10000.0f);
  json first = reportOf(8, {kArenaCentre.x, kArenaCentre.y});
  // The first report has no plan key at all, so the search has to go past it to the second report.
  first.erase("plan");
  const server::ClosedStep step =
      closedStep("greens", {first, reportWith(9, planOfSet(2)), reportWith(10, planOfSet(3))}, 0xABCD0001u);
  ASSERT_TRUE(cairn_.pickPlan(step, 3, 9000.0f));
  ASSERT_TRUE(cairn_.pendingPlan.has_value());
  EXPECT_EQ(cairn_.pendingPlan->set, 2) << "the second report's plan, not the third's";
  // While a plan is pending its timer holds the moment it starts on the fight clock, 9000 + 500,
  // not the time left. It turns into a countdown once the greens are out.
  EXPECT_EQ(cairn_.pendingPlan->greens.timer, 9500.0f);
  EXPECT_EQ(cairn_.pendingPlan->greens.greens.size(), 7u);
  // The counts come from the adopted header, 4, 2 and 5, replacing our own. All copies then go on
  // from the same numbers, whoever's plan was taken.
  EXPECT_EQ(cairn_.dealt, 4u);
  EXPECT_EQ(cairn_.broughtIn, 2);
  EXPECT_EQ(cairn_.inTurn, 5u);
  EXPECT_TRUE(has(linesSince(), "Cairn greens to pick from, easy"));

  // A later step whose plan does not read: left out, and the pending one dropped.
  const server::ClosedStep unreadable = closedStep("greens", {reportWith(9, json{{"kind", "greens"}})});
  // The plan adopted above is still pending here, so this shows that a failed read clears it and
  // does not leave the older plan to start later.
  EXPECT_FALSE(cairn_.pickPlan(unreadable, 3, 9000.0f));
  EXPECT_FALSE(cairn_.pendingPlan.has_value());
  EXPECT_TRUE(
      has(linesSince(), "ERROR  Cairn left out a plan of step 'greens' that did not read: the key 'set' is missing"));

  // A step with no plan at all drops one too, without a line.
  ASSERT_TRUE(cairn_.pickPlan(step, 3, 9000.0f));
  // Takes the line written by adopting again, so the empty check below speaks only for the step
  // without a plan.
  linesSince();
  EXPECT_FALSE(cairn_.pickPlan(closedStep("chains", {reportOf(9, {0, 0})}), 3, 9000.0f));
  EXPECT_FALSE(cairn_.pendingPlan.has_value());
  EXPECT_TRUE(linesSince().empty());

  // A step name from another copy is quoted escaped.
  EXPECT_FALSE(cairn_.pickPlan(closedStep("gr\"e\ns", {reportWith(9, 5)}), 3, 9000.0f));
  // The newline in the name comes out as a backslash and an n, so a name from elsewhere cannot
  // break the line in two.
  EXPECT_TRUE(has(linesSince(), "ERROR  Cairn left out a plan of step 'gr\\\"e\\ns' that did not read: it is not an object"));
}

// Each row adopts a plan at 9000 ms, which makes it start at 9500. It then runs one frame before
// that moment and one after, and looks at what the second did.
TEST_F(PlanStepsTest, ThePendingPlanInTheFrame) {
  struct Row {
    const char* name;
    json plan;
    // The players the plan is dealt for at the moment it is adopted, not counted again at the
    // start.
    int players;
    float startsAgo;  // ms of fight clock past the plan's start at the frame
    // Runs after the plan is adopted and before the early frame, so it can change the arena while
    // the plan waits.
    std::function<void(PlanStepsTest&)> before;
    std::function<void(PlanStepsTest&)> check;
  };
  const Row rows[] = {
      {"greens start: ours out, an area each, their line", planOfSet(0), 4, 100.0f, [](PlanStepsTest&) {},
       [](PlanStepsTest& t) {
         ASSERT_FALSE(t.cairn_.ourGreens.greens.empty());
         // The countdown begins at the plan's moment and not at the frame that noticed it: 5920
         // less the 100 ms it was late and the 16 ms of the frame is 5804. The 50 allows for the
         // clock moving between calls.
         EXPECT_NEAR(t.cairn_.ourGreens.timer, 5920.0f - 100.0f - 16.0f, 50.0f);
         std::vector<std::string> areas;
         for (const std::string& text : t.combatTextsSince()) areas.push_back(text);
         // Comparing whole lists checks the number of areas too: one for each green and no other
         // combat text.
         EXPECT_EQ(areas, std::vector<std::string>(t.cairn_.ourGreens.greens.size(), "area 1719401"));
         std::vector<int> counts = requiredOf(t.cairn_.ourGreens);
         EXPECT_TRUE(has(t.linesSince(), "Cairn greens of " + joinCounts(counts)));
         EXPECT_FALSE(t.cairn_.pendingPlan.has_value());
       }},
      {"the game's greens out: dropped as busy", planOfSet(0), 4, 100.0f,
       [](PlanStepsTest& t) { t.cairn_.gameGreens = {{NumberedGreen{kArenaCentre, 120.0f, 1}}, 2000.0f}; },
       [](PlanStepsTest& t) {
         EXPECT_TRUE(t.cairn_.ourGreens.greens.empty());
         EXPECT_TRUE(has(t.linesSince(), "Cairn plan for 9500 ms dropped: the arena was busy"));
       }},
      {"a whole green timer late: dropped as busy", planOfSet(0), 4, 6000.0f, [](PlanStepsTest&) {},
       [](PlanStepsTest& t) {
         // The greens last 5920 ms, so a start 6000 ms late would leave them no time. The line is
         // the same as for an arena that is taken.
         EXPECT_TRUE(t.cairn_.ourGreens.greens.empty());
         EXPECT_TRUE(has(t.linesSince(), "Cairn plan for 9500 ms dropped: the arena was busy"));
       }},
      {"set 0 for nobody: dropped at its start", planOfSet(0), 0, 100.0f, [](PlanStepsTest&) {},
       [](PlanStepsTest& t) {
         // With no players the plan has no greens, yet it stays pending until its time comes and
         // is dropped only then.
         EXPECT_TRUE(t.cairn_.ourGreens.greens.empty());
         EXPECT_TRUE(has(t.linesSince(), "Cairn plan for 9500 ms dropped: nobody was left for it"));
       }},
      {"redrawn chains: the last greens' members shuffled and chained again", json{{"kind", "redrawn chains"}}, 4,
       100.0f,
       [](PlanStepsTest& t) {
         // centres and members run side by side: entry 0 of one belongs to entry 0 of the other.
         // The roll is kept with them because the shuffle of a redraw is seeded from it.
         t.cairn_.lastGreens.centres = {kArenaCentre + glm::vec3{600.0f, 0.0f, 0.0f}};
         t.cairn_.lastGreens.members = {{7, 8, 9, 10, 11, 12}};
         t.cairn_.lastGreens.roll = 42;
       },
       [](PlanStepsTest& t) {
         EXPECT_TRUE(t.cairn_.lastGreens.redrawn);
         // First that nobody was lost or doubled by the shuffle; the exact order is checked just
         // below.
         EXPECT_THAT(t.cairn_.lastGreens.members[0], UnorderedElementsAre(7, 8, 9, 10, 11, 12));
         std::vector<std::int32_t> expected = {7, 8, 9, 10, 11, 12};
         // Repeats the shuffle from the same roll, with use 2 of the shared engine. The order has
         // to be this one and not merely some shuffle, or the copies would chain players
         // differently.
         std::mt19937 engine = sharedEngine(EngineUse{2}, 42);
         shuffleShared(std::span<std::int32_t>(expected), engine);
         EXPECT_EQ(t.cairn_.lastGreens.members[0], expected);
         ASSERT_EQ(t.cairn_.chains.chains.size(), 1u);
         EXPECT_EQ(t.cairn_.chains.chains[0], expected);
         // 5000 less the 100 ms of lateness and the 16 ms of the frame is 4884, counted from the
         // plan's start as for greens.
         EXPECT_NEAR(t.cairn_.chains.timer, 5000.0f - 100.0f - 16.0f, 50.0f);
         EXPECT_TRUE(has(t.linesSince(), "Cairn chains drawn again"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightStartedAgo(9000.0f);
    // The step here is a chains step with a greens plan in most rows: what follows depends on the
    // plan and not on the name of the step that carried it.
    ASSERT_TRUE(cairn_.pickPlan(closedStep("chains", {reportWith(9, row.plan)}), row.players, 9000.0f));
    row.before(*this);
    // Not yet: the frame before its start leaves it pending.
    fightStartedAgo(9400.0f);
    frame();
    ASSERT_TRUE(cairn_.pendingPlan.has_value());
    // Whatever the early frame wrote is taken here, so the checks see only the frame that starts
    // or drops the plan.
    combatSince();
    linesSince();
    fightStartedAgo(9500.0f + row.startsAgo);
    frame();
    EXPECT_FALSE(cairn_.pendingPlan.has_value());
    row.check(*this);
    cairn_.reset();
  }
}

// The frame in which the chains run out must send their step once, with a plan for what can still
// be done before the game's next mechanic.
TEST_F(PlanStepsTest, TheChainsStepCarriesWhatFollows) {
  struct Row {
    const char* name;
    float nextGameMechanic;
    bool lastGreens;
    json expected;
  };
  // With the clock at 10000 the rows leave about 25.7 s, 11 s, 11 s and 6 s before the next
  // mechanic. Greens are tried first, then the chains again, which need last greens to draw from,
  // and failing both the plan is null. The first row expects the header of a fresh fight: set 0,
  // two groups.
  const Row rows[] = {
      {"greens when they fit", 35700.0f, true, planToJson(nextPlan(1.0f, 10000.0f, 0, 0, 0))},
      {"the chains again when greens do not fit but they do", 21000.0f, true, json{{"kind", "redrawn chains"}}},
      {"nothing without last greens", 21000.0f, false, nullptr},
      {"nothing without time for either", 16000.0f, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightStartedAgo(10000.0f);
    cairn_.nextGameMechanic = row.nextGameMechanic;
    if (row.lastGreens) {
      cairn_.lastGreens.centres = {kArenaCentre + glm::vec3{600.0f, 0.0f, 0.0f}};
      cairn_.lastGreens.members = {{7}};
    }
    cairn_.chains.chains = {{7}};
    // Without last greens there is no centre to take, and reading entry 0 of an empty list would
    // be undefined, so the arena's centre stands in.
    cairn_.chains.anchors = {cairn_.lastGreens.centres.empty() ? kArenaCentre : cairn_.lastGreens.centres[0]};
    cairn_.chains.greenIndex = {0};
    // Less than one 16 ms frame, so the chains run out in the frame below.
    cairn_.chains.timer = 10.0f;
    frame();
    ASSERT_EQ(inbox_.sent.size(), 1u);
    EXPECT_EQ(inbox_.sent[0].first, "chains");
    json sent = inbox_.sent[0].second.at("plan");
    // The fight clock moved on a little between the two: compare the header only.
    EXPECT_EQ(sent, row.expected);
    cairn_.reset();
  }
}

}  // namespace

namespace {

// One seeded change to a plan: a value's type swapped, a key dropped, a huge,
// negative or fractional number, or the plan buried deep.
json mutated(json plan, std::mt19937& seeded) {
  static const char* const kKeys[] = {"kind", "set", "groups", "dealt", "brought_in", "in_turn"};
  // An earlier change may have buried the plan in an array, which cannot be indexed by a key
  // without throwing. It is wrapped once more instead, so changes can be stacked in any order.
  if (!plan.is_object()) return json::array({std::move(plan)});
  const char* key = kKeys[seeded() % std::size(kKeys)];
  switch (seeded() % 9) {
    // The key may already be gone from an earlier change; erasing it again does nothing.
    case 0: plan.erase(key); break;
    // A key that is absent is read as null, which makes the value an array holding null.
    case 1: plan[key] = json::array({plan.value(key, json())}); break;
    case 2: plan[key] = std::to_string(seeded()); break;
    case 3: plan[key] = std::numeric_limits<std::uint64_t>::max() - seeded() % 3; break;
    case 4: plan[key] = std::numeric_limits<std::int64_t>::min() + seeded() % 3; break;
    // Runs from 0 to -999, so now and then the result is a number that is still valid.
    case 5: plan[key] = -static_cast<std::int64_t>(seeded() % 1000); break;
    // Eighths from 0 to 12.375, or about 1e300, beside which the small part is lost. Even a whole
    // result such as 2.0 stays a floating-point value in the JSON.
    case 6: plan[key] = static_cast<double>(seeded() % 100) / 8.0 + (seeded() % 2 == 0 ? 1e300 : 0.0); break;
    case 7: plan[key] = seeded() % 2 == 0; break;
    // Wraps the plan in up to 79 arrays. A depth of 0 gives it back as it was.
    default: {
      json deep = std::move(plan);
      for (std::uint32_t depth = seeded() % 80; depth > 0; --depth) deep = json::array({std::move(deep)});
      return deep;
    }
  }
  return plan;
}

}  // namespace

// The seed is fixed, so a failing round fails again with the same plan, and the trace gives its
// number.
TEST_F(PlanStepsTest, MutatedPlansReadWithinTheirBoundsOrAreLeftOut) {
  std::mt19937 seeded(20261228u);
  const json fixtures[] = {greensPlan(), json{{"kind", "redrawn chains"}}, with("groups", 5), with("set", 3)};
  fightStartedAgo(9000.0f);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    json plan = fixtures[seeded() % std::size(fixtures)];
    // One to three changes on top of each other, so a plan can be wrong in several places at once
    // or even come out valid.
    for (std::uint32_t changes = 1 + seeded() % 3; changes > 0; --changes) plan = mutated(std::move(plan), seeded);
    const int players = static_cast<int>(seeded() % 1401);
    linesSince();
    const bool pending = cairn_.pickPlan(closedStep("greens", {reportWith(9, plan)}, seeded()), players, 9000.0f);
    const std::vector<std::string> lines = linesSince();
    // Plans adopted in earlier rounds stay pending until this call, so this also checks that a
    // plan left out clears the one before it.
    ASSERT_EQ(pending, cairn_.pendingPlan.has_value());
    if (!pending) {
      // Left out with its one bounded line; a null plan is simply none.
      ASSERT_LE(lines.size(), 1u);
      if (!plan.is_null()) {
        ASSERT_EQ(lines.size(), 1u) << plan.dump();
        // The plan can be far larger than this when nested or full of text, but the line about it
        // must stay within a fixed size.
        EXPECT_LE(lines[0].size(), 2u * 1024u + 100u);
        EXPECT_THAT(lines[0], ::testing::StartsWith("ERROR  "));
      }
      continue;
    }
    // A change may have left the plan readable, so there is no single expected value, only the
    // ranges that clamping must keep.
    const Plan& adopted = *cairn_.pendingPlan;
    EXPECT_GE(adopted.set, 0);
    EXPECT_LE(adopted.set, 3);
    EXPECT_GE(adopted.groups, 2);
    EXPECT_LE(adopted.groups, 5);
    EXPECT_GE(adopted.broughtIn, 0);
    EXPECT_LE(adopted.broughtIn, 3);
    // At most one green per player, and never more than 200 for 1400.
    EXPECT_LE(adopted.greens.greens.size(), static_cast<std::size_t>(std::max(players, 8)));
    // Sets 2 and 3 deal seven and eight greens of up to 4 whatever the number of players, even for
    // nobody. That is why the bounds on the number of greens and on what each requires have a
    // floor of 8 and 4.
    for (const NumberedGreen& green : adopted.greens.greens) {
      EXPECT_GE(green.required, 1);
      EXPECT_LE(green.required, std::max(players, 4));
    }
  }
}

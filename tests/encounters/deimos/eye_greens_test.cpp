// The Eye's greens as every copy judges them: the partner and counts dealt from
// the squad's roll, the verdicts in the pair's greens with what the adds are
// handed, the handoff's green and who takes the Eye, a tear's green and its
// Barrage; and the frame's side of it: the bearer and True Sight, the pair going
// off into its step, the handoff falling due from the main fight's clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "deimos_fixture.h"
#include "encounters/deimos/eye_greens.h"
#include "framework/deimos_eye_vectors.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

ReportedPlayer at(std::int32_t id, float x, float y, bool alive = true, float z = kArenaFloorZ) {
  return {id, {x, y, z}, alive, false};
}

constexpr std::uint32_t kRoll = 0x5EED1234u;

TEST(DeimosEyeDeal, PartnerAndCountsFromTheRoll) {
  struct Case {
    const char* name;
    std::vector<ReportedPlayer> players;
    std::uint32_t first;
    std::vector<std::uint32_t> pool;  // the partner is drawn among these, in this order
    std::int32_t firstCount;
    std::int32_t secondCount;
  };
  const Case cases[] = {
      {"two: the other", {at(1, 0, 0), at(2, 100, 0)}, 1, {2}, 1, 1},
      {"five, two beyond 360: one of those",
       {at(1, 0, 0), at(2, 100, 0), at(3, 400, 0), at(4, 0, -200), at(5, 0, 361)},
       1,
       {3, 5},
       3,
       2},
      {"exactly 360 is near", {at(1, 0, 0), at(2, 360, 0), at(3, 0, 100)}, 1, {2, 3}, 2, 1},
      {"alone: no partner, no draw", {at(1, 0, 0)}, 1, {}, 1, 0},
      {"the first unlisted counts, and all others are far",
       {at(2, 0, 0), at(3, 10, 0), at(4, 20, 0)},
       1,
       {2, 3, 4},
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 engine = sharedEngine(kDealUse, kRoll);
    std::mt19937 expected = engine;
    const EyeDeal deal = dealEyeGreens(c.players, c.first, engine);
    EXPECT_EQ(deal.firstCount, c.firstCount);
    EXPECT_EQ(deal.secondCount, c.secondCount);
    if (c.pool.empty()) {
      EXPECT_EQ(deal.partner, 0u);
      EXPECT_TRUE(engine == expected) << "nothing drawn";
      continue;
    }
    EXPECT_EQ(deal.partner, c.pool[drawBelow(expected, c.pool.size())]);
    EXPECT_TRUE(engine == expected) << "one bounded draw, nothing else";
  }
}

TEST(DeimosEyeDeal, EveryPartnerOfAFarPoolComesUp) {
  const std::vector<ReportedPlayer> players{at(1, 0, 0), at(2, 500, 0), at(3, 0, 500), at(4, 10, 0)};
  std::vector<std::uint32_t> seen;
  for (std::uint32_t roll = 0; roll < 64; ++roll) {
    std::mt19937 engine = sharedEngine(kDealUse, roll);
    seen.push_back(dealEyeGreens(players, 1, engine).partner);
  }
  EXPECT_THAT(seen, Contains(2u));
  EXPECT_THAT(seen, Contains(3u));
  EXPECT_THAT(seen, Not(Contains(4u))) << "a near player while far ones exist";
}

TEST(DeimosHandoffGreen, WhoStandsInItAndWhoTakesTheEye) {
  struct Case {
    const char* name;
    std::vector<ReportedPlayer> players;
    std::vector<std::int32_t> inside;
    bool holds;
    std::uint32_t taker;
  };
  const Case cases[] = {
      {"the bearer and one other", {at(5, 0, 0), at(6, 50, 0), at(7, 300, 0)}, {5, 6}, true, 6},
      {"the bearer alone keeps it", {at(5, 0, 0), at(6, 91, 0)}, {5}, false, 5},
      {"three inside: the nearest other takes", {at(5, 0, 0), at(8, 60, 0), at(6, 40, 0)}, {5, 8, 6}, false, 6},
      {"a tie goes to the lower id", {at(5, 0, 0), at(9, 0, 40), at(6, 40, 0)}, {5, 9, 6}, false, 6},
      {"the dead stand nowhere", {at(5, 0, 0), at(6, 10, 0, false)}, {5}, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LevelPlayers level{Level::Arena, c.players, {1000.0f, 1000.0f, kArenaFloorZ}};
    const HandoffJudgement judged = judgeHandoffGreen(level, 5, level.point);
    EXPECT_EQ(judged.centre, (glm::vec3{0.0f, 0.0f, kArenaFloorZ}));
    EXPECT_EQ(judged.inside, c.inside);
    EXPECT_EQ(judged.holds, c.holds);
    EXPECT_EQ(judged.taker, c.taker);
  }
  const LevelPlayers nobody{Level::Arena, {at(6, 1000, 1000)}, {1000.0f, 1020.0f, kArenaFloorZ}};
  const HandoffJudgement unread = judgeHandoffGreen(nobody, 5, nobody.point);
  EXPECT_EQ(unread.centre, nobody.point) << "an unread bearer's green stands at the point";
  EXPECT_EQ(unread.taker, 6u);
}

TEST(DeimosTearGreen, ThreeHoldItAndFewerHitTheLevel) {
  struct Case {
    const char* name;
    int inside;
    std::vector<std::int32_t> hit;
  };
  const Case cases[] = {
      {"four inside: those four", 4, {1, 2, 3, 4}},
      {"three: nobody", 3, {}},
      {"two: every alive player of the level", 2, {1, 2, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReportedPlayer> players;
    for (int i = 1; i <= c.inside; ++i) players.push_back(at(i, 10.0f * static_cast<float>(i), 0));
    players.push_back(at(8, 2000, 0));
    players.push_back(at(9, 0, 181));
    players.push_back(at(10, 0, 0, false));
    const TearJudgement judged = judgeTearGreen(players, {0.0f, 0.0f, kArenaFloorZ});
    EXPECT_EQ(judged.inside, c.inside);
    EXPECT_EQ(judged.hit, c.hit);
  }
}

TEST(DeimosTearGreen, BarrageKeepsAwayFromTheTearAndApart) {
  for (std::uint32_t roll : {0u, 1u, 0xDEADBEEFu, kRoll}) {
    SCOPED_TRACE(roll);
    const glm::vec3 tear = kArenaCentre + glm::vec3{200.0f, -100.0f, 0.0f};
    std::mt19937 engine = sharedEngine(kBarrageUse, roll);
    const std::vector<glm::vec3> points = barragePoints(kArenaCentre, tear, engine);
    ASSERT_EQ(points.size(), 10u);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_GT(distance2d(points[i], tear), 380.0f);
      EXPECT_LE(distance2d(points[i], kArenaCentre), 900.0f);
      EXPECT_EQ(points[i].z, kArenaFloorZ);
      for (std::size_t j = 0; j < i; ++j) EXPECT_GE(distance2d(points[i], points[j]), 400.0f) << i << " " << j;
    }
    std::mt19937 again = sharedEngine(kBarrageUse, roll);
    EXPECT_EQ(barragePoints(kArenaCentre, tear, again), points) << "the same roll, the same points";
  }
}

// The partners and Barrage that Python deals from the same rolls, bit for bit.
TEST(DeimosEyeVectors, DealtAsPythonDealsThem) {
  for (const EyeDealVector& v : kEyeDeals) {
    SCOPED_TRACE(v.name);
    std::vector<ReportedPlayer> players;
    for (int i = 0; i < v.listed; ++i) players.push_back(at(kEyePlayers[i].id, kEyePlayers[i].x, kEyePlayers[i].y));
    std::mt19937 engine = sharedEngine(kDealUse, v.roll);
    const EyeDeal deal = dealEyeGreens(players, v.first, engine);
    EXPECT_EQ(deal.partner, v.partner);
    EXPECT_EQ(deal.firstCount, v.firstCount);
    EXPECT_EQ(deal.secondCount, v.secondCount);
  }
  for (const BarrageVector& v : kBarrages) {
    SCOPED_TRACE(v.name);
    std::mt19937 engine = sharedEngine(kBarrageUse, v.roll);
    const std::vector<glm::vec3> points =
        barragePoints(kArenaCentre, {v.tearX, v.tearY, kArenaFloorZ}, engine);
    ASSERT_EQ(points.size(), 10u);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(points[i].x), v.bits[2 * i]) << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(points[i].y), v.bits[2 * i + 1]) << i;
    }
  }
}

class DeimosEyeGreensTest : public DeimosTest {
 public:
  void pulledWithDeimos() {
    view().npc(900, kBossSpecies, kArena);
    view().publish();
    pull();
    frame();
    linesSince();
    hitsSince();
  }
  // The pair dealt for the player (7): a green of two round it, one of one at 9.
  static GreenPair dealtPair(std::optional<int> add = std::nullopt) {
    GreenPair pair;
    pair.add = add;
    pair.firstId = 7;
    pair.dealt = true;
    pair.partnerId = 9;
    pair.firstCount = 2;
    pair.secondCount = 1;
    pair.firstPosition = kArena;
    pair.secondPosition = kArena + glm::vec3{1000.0f, 0.0f, 0.0f};
    return pair;
  }
};

TEST_F(DeimosEyeGreensTest, TheGreensJudgeEveryPlayerAlike) {
  const glm::vec2 first{kArena.x, kArena.y};
  const glm::vec2 second = first + glm::vec2{1000.0f, 0.0f};
  const glm::vec2 away = first + glm::vec2{0.0f, 1500.0f};
  struct Case {
    const char* name;
    std::vector<nlohmann::json> reports;
    std::vector<std::string> hits;
    std::string line;
    std::string ours;  // the line of our own verdict, or "" for a life lost
  };
  const auto god = [](nlohmann::json report) {
    report["god_mode"] = true;
    return report;
  };
  const Case cases[] = {
      {"held as dealt",
       {reportOf(7, first), reportOf(8, first + glm::vec2{50, 0}), reportOf(9, second)},
       {},
       "Deimos greens: 0 of 3 on the arena failed, from 3 reports",
       "OK    Deimos greens"},
      {"a third walks in",
       {reportOf(7, first), reportOf(8, first + glm::vec2{50, 0}), reportOf(10, first + glm::vec2{0, 50}),
        reportOf(9, second)},
       {"1715403 900 7 result 0", "1715403 900 8 result 0", "1715403 900 10 result 0"},
       "Deimos greens: 3 of 4 on the arena failed, from 4 reports",
       ""},
      {"one outside, its green too few",
       {reportOf(7, first), reportOf(8, away), reportOf(9, second)},
       {"1715404 900 7 result 0", "1715402 900 8 result 0"},
       "Deimos greens: 2 of 3 on the arena failed, from 3 reports",
       ""},
      {"god mode written but not counted",
       {reportOf(7, first), reportOf(8, first + glm::vec2{50, 0}), reportOf(9, second), god(reportOf(11, away))},
       {"1715402 900 11 result 0"},
       "Deimos greens: 0 of 4 on the arena failed, from 4 reports",
       "OK    Deimos greens"},
      {"us missing",
       {reportOf(8, first), reportOf(9, second)},
       {"1715404 900 8 result 0"},
       "Deimos greens: 1 of 2 on the arena failed, from 2 reports",
       "Deimos greens closed with no read of us on the arena, so we are not checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    pulledWithDeimos();
    deimos().takeGreensStep(closedStep("greens", c.reports), dealtPair(), deimos().fightMs());
    std::vector<std::string> hits = hitsSince();
    EXPECT_THAT(hits, ::testing::UnorderedElementsAreArray(c.hits));
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Contains(c.line));
    if (c.ours.empty()) {
      EXPECT_EQ(deimos().lives.current, 2.0f);
      EXPECT_THAT(lines, Contains(::testing::StartsWith("Deimos: Hit by the greens. ")));
    } else {
      EXPECT_THAT(lines, Contains(c.ours));
      EXPECT_EQ(deimos().lives.current, 3.0f);
    }
  }
}

TEST_F(DeimosEyeGreensTest, TheAddsTakeTheFirstGreensPlayers) {
  pulledWithDeimos();
  const glm::vec2 first{kArena.x, kArena.y};
  // 9's green of two holds 9 and 3; we (7) hold the partner's green of one.
  const std::vector<nlohmann::json> reports{reportOf(9, first), reportOf(7, first + glm::vec2{1000, 0}),
                                            reportOf(3, first + glm::vec2{0, 30})};
  GreenPair pair = dealtPair(ThiefAdd);
  pair.firstId = 9;
  pair.partnerId = 7;
  deimos().takeGreensStep(closedStep("greens", reports), pair, deimos().fightMs());
  ASSERT_TRUE(deimos().thief.green.has_value());
  EXPECT_THAT(deimos().thief.green->ids, ElementsAre(3, 9)) << "the first green's players, sorted";
  EXPECT_TRUE(deimos().thief.green->engine == sharedEngine(kThiefUse, kRoll));
  EXPECT_THAT(linesSince(), Contains("OK    Deimos greens"));

  pair.add = DrunkardAdd;
  deimos().takeGreensStep(closedStep("greens", reports), pair, deimos().fightMs());
  ASSERT_TRUE(deimos().drunkard.prepared);
  EXPECT_THAT(deimos().drunkard.preparedPlayers, ElementsAre(3u, 9u)) << "the partner's green is not the add's";
  EXPECT_TRUE(deimos().drunkard.preparedEngine == sharedEngine(kDrunkardUse, kRoll));
  EXPECT_FALSE(deimos().gambler.prepared.has_value());
}

TEST_F(DeimosEyeGreensTest, TheGameGreenMakesTheBearerAndItsPairGoesOff) {
  view().add(9, kArena + glm::vec3{900.0f, 0.0f, 0.0f});
  view().publish();
  pulledWithDeimos();
  ASSERT_EQ(deimos().phase, MainFight);
  for (const auto& callback : registered().agentEffects[kGreen]) {
    const AgentEffectEvent event{nullptr, nullptr, static_cast<game::Agent*>(view().player().agent.address())};
    callback(event);
  }
  frame();
  std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("Deimos: the Eye's bearer is 7"));
  EXPECT_THAT(lines, Contains("Deimos: the green of the Thief"));
  EXPECT_THAT(lines, Contains("Deimos: we bear the Eye, and have True Sight"));
  EXPECT_TRUE(deimos().bearing);
  EXPECT_TRUE(deimos().trueSight);
  ASSERT_TRUE(deimos().pendingPair.has_value());
  EXPECT_EQ(std::count_if(inbox_.sent.begin(), inbox_.sent.end(), [](const auto& s) { return s.first == "eye"; }), 1);

  // The squad's "eye" closes: the far member is the partner.
  const glm::vec2 first{kArena.x + 300.0f, kArena.y};
  inbox_.closed.push_back(closedStep("eye", {reportOf(7, first), reportOf(9, first + glm::vec2{600, 0})}));
  frame();
  ASSERT_TRUE(deimos().pendingPair.has_value());
  EXPECT_TRUE(deimos().pendingPair->dealt);
  EXPECT_EQ(deimos().pendingPair->partnerId, 9u);
  EXPECT_THAT(linesSince(), Contains("Deimos greens of 1 and 1, for 2 on the arena"));
  EXPECT_THAT(hitsSince(), IsEmpty()) << "areas are not hits";

  clockBack(5000.0f);
  frame();
  EXPECT_FALSE(deimos().pendingPair.has_value());
  EXPECT_EQ(deimos().thief.state, Thief::Asked) << "the screenshot asked for";
  EXPECT_EQ(std::count_if(inbox_.sent.begin(), inbox_.sent.end(), [](const auto& s) { return s.first == "greens"; }),
            1);
  EXPECT_EQ(std::count_if(inbox_.sent.begin(), inbox_.sent.end(), [](const auto& s) { return s.first == "chains"; }),
            0);
}

TEST_F(DeimosEyeGreensTest, APairUndealtGoesOffUnchecked) {
  pulledWithDeimos();
  deimos().takeGreen(7, kArena);
  frame();
  clockBack(5000.0f);
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos greens went off before they were dealt, unchecked"));
  EXPECT_FALSE(deimos().pendingPair.has_value());
}

TEST_F(DeimosEyeGreensTest, HandoffsFallDueFromTheMainClock) {
  pulledWithDeimos();
  deimos().mainClockStarted = true;
  deimos().mainClockStartMs = deimos().fightMs();
  frame();
  EXPECT_FALSE(deimos().handoff.has_value());
  clockBack(15000.0f);
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos: handoff 1 with no bearer, skipped"));
  ASSERT_FALSE(inbox_.relaysSent.empty());
  EXPECT_EQ(inbox_.relaysSent.back().name, "handoff");
  EXPECT_EQ(inbox_.relaysSent.back().data, (nlohmann::json{{"handoff", 0}}));
  EXPECT_EQ(deimos().handoffsDone, 1);

  deimos().bearer = 7;
  clockBack(15000.0f);
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos: handoff 2"));
  ASSERT_TRUE(deimos().handoff.has_value());
  EXPECT_EQ(deimos().handoff->bearer, 7u);
  frame();
  EXPECT_EQ(deimos().handoffsDone, 2) << "one begun a frame at most";
  clockBack(5000.0f);
  frame();
  EXPECT_FALSE(deimos().handoff.has_value());
  EXPECT_EQ(
      std::count_if(inbox_.sent.begin(), inbox_.sent.end(), [](const auto& s) { return s.first == "handoff"; }), 1);
}

TEST_F(DeimosEyeGreensTest, TheHandoffStepPassesTheEye) {
  struct Case {
    const char* name;
    std::vector<nlohmann::json> reports;
    std::vector<std::string> hits;
    std::uint32_t bearer;
    std::string line;
    bool lifeLost;
  };
  const glm::vec2 c{kArena.x, kArena.y};
  const Case cases[] = {
      {"the bearer and one other",
       {reportOf(7, c), reportOf(8, c + glm::vec2{40, 0})},
       {},
       8,
       "Deimos handoff: 2 in its green, the Eye passes from 7 to 8",
       false},
      {"the bearer alone",
       {reportOf(7, c), reportOf(8, c + glm::vec2{400, 0})},
       {"1715407 900 7 result 0"},
       7,
       "Deimos handoff: 1 in its green, failed, the Eye passes from 7 to 7",
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    freshWorld();
    pulledWithDeimos();
    deimos().bearer = 7;
    deimos().takeHandoffStep(closedStep("handoff", k.reports), Handoff{0.0f, 7, kArena}, deimos().fightMs());
    EXPECT_EQ(hitsSince(), k.hits);
    EXPECT_EQ(deimos().bearer, k.bearer);
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Contains(k.line));
    EXPECT_EQ(deimos().lives.current, k.lifeLost ? 2.0f : 3.0f);
    if (k.lifeLost) {
      EXPECT_THAT(lines, Contains("Deimos: Hit by the Eye's burden: 1 stood in its green, not 2. 2.00 lives left"));
    }
  }
}

TEST_F(DeimosEyeGreensTest, TearsLeaveGreensUnderLonging) {
  pulledWithDeimos();
  deimos().closeTear(44, kArena, 0);
  EXPECT_THAT(linesSince(), Contains("Deimos: a tear closed, with Longing at 0 stacks"));
  const glm::vec3 tear = kArena + glm::vec3{100.0f, 0.0f, -20.0f};
  deimos().takeTearStep(closedStep("tear 45", {reportOf(7, {kArena.x, kArena.y})}), 45, onFloor(tear, Level::Arena),
                        kArenaCentre, 2);
  EXPECT_THAT(linesSince(), Contains("Deimos: tear 45 closed, its green for 3, and Barrage"));
  ASSERT_EQ(deimos().tearGreens.size(), 1u);
  EXPECT_EQ(deimos().tearGreens[0].barrage.size(), 10u);
  clockBack(4000.0f);
  frame();
  EXPECT_TRUE(deimos().tearGreens.empty());
  EXPECT_EQ(deimos().stars.stars.size(), 10u) << "Barrage's stars";
  EXPECT_EQ(
      std::count_if(inbox_.sent.begin(), inbox_.sent.end(), [](const auto& s) { return s.first == "tear green 45"; }),
      1);
  deimos().takeTearGreenStep(closedStep("tear green 45", {reportOf(7, {kArena.x + 100.0f, kArena.y})}),
                             TearGreen{45, onFloor(tear, Level::Arena), 0.0f, {}}, deimos().fightMs());
  EXPECT_EQ(hitsSince(), (std::vector<std::string>{"1715409 900 7 result 0"}));
  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("Deimos: tear 45's green held 1, hitting 1"));
  EXPECT_THAT(lines, Contains("Deimos: Hit by the tear's green: 1 stood in it, not 3. 2.00 lives left"));
}

// A Barrage point 700 from its tear's green waits 700 ms to show, heading for
// the green, and strikes 2000 ms after that.
TEST_F(DeimosEyeGreensTest, ABarrageStarShowsAsLateAsItIsFarFromTheGreen) {
  pulledWithDeimos();
  const glm::vec3 tear = onFloor(kArena, Level::Arena);
  deimos().tearGreens.push_back({45, tear, deimos().fightMs() - 4000.0f, {tear + glm::vec3{700.0f, 0.0f, 0.0f}}});
  frame(16.0f);
  ASSERT_EQ(deimos().stars.stars.size(), 1u);
  const Star star = deimos().stars.stars[0];
  EXPECT_FLOAT_EQ(star.age, -700.0f + 16.0f) << "shown at 700 ms";
  EXPECT_FLOAT_EQ(star.direction.x, -1.0f) << "toward the green";
  EXPECT_FLOAT_EQ(star.direction.y, 0.0f);
  deimos().stars.advance(2700.0f - 16.0f - 1.0f);
  EXPECT_TRUE(deimos().stars.due().empty()) << "not yet at 2699 ms";
  deimos().stars.advance(1.0f);
  EXPECT_EQ(deimos().stars.due().size(), 1u) << "strikes at 2700 ms";
}

}  // namespace

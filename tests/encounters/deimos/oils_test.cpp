// Deimos's oil: its copies round the level's centre by Despair's stacks, the
// player the closed step makes its baiter, its circles grown by the squad's
// catches heard as relays (and a peer's invented ones bounded), its fifty pulses
// and its end, the game's puddles with their sizes, and the darkness that costs
// a life in a settled oil. A seeded loop of mutated relays and closes faults
// nothing and keeps every oil within its bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deimos_fixture.h"
#include "fixtures/json_mutation.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

// Shared steps for the oil tests: a started fight with nothing left unread, a clock that can be
// walked on, and the report one peer would send for the oil step.
class DeimosOilTest : public DeimosTest {
 public:
  // Starts the fight with the boss as character 900, then reads the lines and hits away, so a test
  // that calls this sees only what it caused itself.
  void pulled() {
    view().npc(900, kBossSpecies, kArena);
    view().publish();
    pull();
    frame();
    linesSince();
    hitsSince();
  }
  // The fight clock and a frame moved on together.
  void walk(float ms, float step = 100.0f) {
    // The clock and the frame move by the same step, so what is timed by the fight clock and what
    // adds up frame time stay together. A length that is no multiple of the step rounds up: 250 ms
    // in steps of 100 walks 300.
    for (float done = 0.0f; done < ms; done += step) {
      clockBack(step);
      frame(step);
    }
  }
  static json oilReport(std::int32_t id, glm::vec2 at, json realm, glm::vec3 oil, std::int32_t stacks) {
    json report = reportOf(id, at, std::move(realm));
    // The half millisecond is deliberate: the oil's id is the whole part, so this report must give
    // oil 12000.
    report["at"] = 12000.5;
    report["position"] = {oil.x, oil.y, oil.z};
    report["stacks"] = stacks;
    return report;
  }
};

TEST_F(DeimosOilTest, CopiesTurnRoundTheLevelsCentreByDespairsStacks) {
  struct Case {
    const char* name;
    std::int32_t stacks;
    glm::vec3 oil;
    std::vector<glm::vec2> places;
  };
  const glm::vec3 east = kArena + glm::vec3{500.0f, 0.0f, 0.0f};
  const glm::vec3 realmEast = kRealm + glm::vec3{300.0f, 0.0f, 0.0f};
  // Each place is the oil's offset from the centre given a further turn. With the centre at
  // (-8412, 3089), an offset of (500, 0) becomes (0, 500), (-500, 0) and (0, -500) for three
  // copies, or just (-500, 0) for one.
  const Case cases[] = {
      {"two stacks: a square", 2, east, {{-7912, 3089}, {-8412, 3589}, {-8912, 3089}, {-8412, 2589}}},
      {"five stacks: still three copies", 5, east, {{-7912, 3089}, {-8412, 3589}, {-8912, 3089}, {-8412, 2589}}},
      {"one stack: opposite", 1, east, {{-7912, 3089}, {-8912, 3089}}},
      {"none", 0, east, {{-7912, 3089}}},
      {"a negative count: none, not a read before the table", -1, east, {{-7912, 3089}}},
      {"in the realm, round its centre", 1, realmEast, {{-7793, 4177}, {-8393, 4177}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DespairOil oil;
    oil.position = c.oil;
    oil.copies = oilCopies(c.stacks);
    const OilPositions places = oil.positions();
    ASSERT_EQ(places.size(), c.places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_NEAR(places[i].x, c.places[i].x, 0.01f) << i;
      EXPECT_NEAR(places[i].y, c.places[i].y, 0.01f) << i;
      EXPECT_EQ(places[i].z, c.oil.z);
    }
  }
}

TEST_F(DeimosOilTest, TheNearestAlivePlayerOnTheOilsLevelBaitsIt) {
  struct Case {
    const char* name;
    std::vector<json> reports;
    glm::vec3 oil;
    std::uint32_t baiter;  // 0: nobody
  };
  const glm::vec3 realmOil = kRealm + glm::vec3{0.0f, 0.0f, 0.0f};
  const glm::vec3 arenaOil = kArena;
  // On the ground plane the realm's centre is nearer the arena's far east than
  // its own west: the level decides.
  const Case cases[] = {
      {"a realm oil: the realm's player though an arena player is nearer",
       {oilReport(5, {kRealm.x + 10.0f, kRealm.y}, json::array(), realmOil, 0),
        oilReport(6, {kRealm.x - 900.0f, kRealm.y}, json::array({6}), realmOil, 0)},
       realmOil,
       6},
      {"equal distances: the lower id",
       {oilReport(9, {kArena.x + 200.0f, kArena.y}, json::array(), arenaOil, 0),
        oilReport(4, {kArena.x - 200.0f, kArena.y}, json::array(), arenaOil, 0)},
       arenaOil,
       4},
      {"nobody on the level", {oilReport(6, {kRealm.x, kRealm.y}, json::array({6}), arenaOil, 0)}, arenaOil, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Oils and lines would carry over from one case to the next, and the count of one oil below
    // would fail, so each case gets its own world.
    freshWorld();
    pulled();
    deimos().takeOilStep(closedStep("oil", c.reports));
    const std::vector<std::string> lines = linesSince();
    if (c.baiter == 0) {
      EXPECT_THAT(deimos().oils.despair.oils, IsEmpty());
      EXPECT_THAT(lines, Contains("Deimos: an oil with nobody to bait it"));
      continue;
    }
    ASSERT_EQ(deimos().oils.despair.oils.size(), 1u);
    EXPECT_EQ(deimos().oils.despair.oils[0].baiter, c.baiter);
    EXPECT_EQ(deimos().oils.despair.oils[0].id, 12000);
    EXPECT_THAT(lines, Contains(fmt::format("Deimos: an oil baited by {}, Despair at 0 stacks, 0 copies", c.baiter)));
  }
}

TEST_F(DeimosOilTest, TheGamesOilCastOpensTheStepAndItsCloseBaitsUs) {
  pulled();
  // Despair on the north statue, empowered twice: the oil is cast with 2 stacks.
  deimos().statues.setDread(0);
  deimos().statues.counts[1] = 2;
  playEffect(kDespairOil, effectOn(&view().player()));
  // Cleared after the effect but before the frame, so the single message counted below is the one
  // the frame sends.
  inbox_.sent.clear();
  frame();
  ASSERT_EQ(inbox_.sent.size(), 1u);
  EXPECT_EQ(inbox_.sent[0].first, "oil");
  // Copied out of the inbox and handed back below as the squad's only report, so the keys written
  // on sending are also tested by the code that reads them on closing.
  const json report = inbox_.sent[0].second;
  EXPECT_EQ(report["stacks"], 2);
  EXPECT_EQ(report["position"].size(), 3u);
  inbox_.closed.push_back(closedStep("oil", {report}));
  frame();
  ASSERT_EQ(deimos().oils.despair.oils.size(), 1u);
  EXPECT_EQ(deimos().oils.despair.oils[0].baiter, 7u);
  // Two stacks make three copies, yet the cast leaves one puddle: copies belong to the oil and are
  // not counted as puddles.
  EXPECT_EQ(deimos().oils.despair.oils[0].copies, 3);
  EXPECT_EQ(deimos().oils.puddles.puddles.size(), 1u);
}

TEST_F(DeimosOilTest, CatchesHeardByRelayGrowTheCopyAndInventedOnesAreBounded) {
  struct Case {
    const char* name;
    std::vector<json> relays;
    float radiusOfCopy1;
    std::size_t entries;
  };
  // The fields are taken as json, not int, so a case can pass numbers wider than 32 bits
  // unchanged.
  const auto pulse = [](json oil, json copy, json p, json player) {
    return json{{"oil", oil}, {"copy", copy}, {"pulse", p}, {"player", player}};
  };
  std::vector<json> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(pulse(3000, 1, 4, 100 + i));
  // A circle starts at 200 and gains 100 for each catch kept: two catches give 400, and eight give
  // the largest, 1000. The wide numbers are 4294967296 above valid ones, so cutting them to 32
  // bits would turn them into oil 3000 and player 11 and wrongly count.
  const Case cases[] = {
      {"two players caught by one pulse", {pulse(3000, 1, 4, 11), pulse(3000, 1, 4, 12)}, 400.0f, 2},
      {"the same relay again adds nothing",
       {pulse(3000, 1, 4, 11), pulse(3000, 1, 4, 12), pulse(3000, 1, 4, 11)},
       400.0f,
       2},
      {"pulses out of 0..49 are no pulses", {pulse(3000, 1, 1000000, 11), pulse(3000, 1, -3, 12)}, 200.0f, 0},
      {"twelve players: at its largest, eight kept", twelve, 1000.0f, 8},
      {"a copy the oil does not have", {pulse(3000, 4, 4, 11)}, 200.0f, 0},
      {"an oil not held", {pulse(3001, 1, 4, 11)}, 200.0f, 0},
      {"numbers past 32 bits", {pulse(3000 + 4294967296LL, 1, 4, 11), pulse(3000, 1, 4, 4294967296LL + 11)}, 200.0f, 0},
      {"a missing player is player 0", {json{{"oil", 3000}, {"copy", 1}, {"pulse", 4}}}, 300.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    pulled();
    // Three copies make 0 to 3 valid circle numbers, 0 being the oil itself; that is why the case
    // with copy 4 must add nothing.
    deimos().oils.despair.add(3000, 3000.0f, 7, kArena + glm::vec3{500.0f, 0.0f, 0.0f}, 3);
    for (const json& data : c.relays) inbox_.relays.push_back({"despair oil", data});
    deimos().takeRelays();
    const DespairOil& oil = deimos().oils.despair.oils.at(0);
    EXPECT_EQ(oil.radius(1), c.radiusOfCopy1);
    // Catches count for the circle they name alone, so the oil itself keeps its first size while
    // copy 1 grows.
    EXPECT_EQ(oil.radius(0), 200.0f);
    EXPECT_EQ(oil.taken.size(), c.entries);
  }
}

TEST_F(DeimosOilTest, FiftyPulsesFromFiveSecondsAndTheOilGoneAfter) {
  DespairOils oils;
  oils.add(1000, 1000.0f, 7, kArena, 1);
  oils.add(1000, 1000.0f, 8, kArena, 3);
  ASSERT_EQ(oils.oils.size(), 1u) << "a second close for the same oil adds nothing";
  std::vector<OilPulse> due;
  oils.pulsesDue(5999.0f, due);
  EXPECT_THAT(due, IsEmpty());
  oils.pulsesDue(6000.0f, due);
  // Two pulses, not four: the repeated close with three copies did not replace the first one's
  // single copy.
  ASSERT_EQ(due.size(), 2u) << "the oil and its copy";
  EXPECT_EQ(due[1].copy, 1);
  EXPECT_EQ(due[1].pulse, 0);
  oils.pulsesDue(60000.0f, due);
  // Two circles with 49 pulses left each make 98. The two handed out before are not in it, so each
  // call fills the list afresh.
  EXPECT_EQ(due.size(), 98u) << "a late frame catches up every pulse left, and no 51st";
  EXPECT_EQ(due.back().pulse, 49);
  oils.pulsesDue(90000.0f, due);
  EXPECT_THAT(due, IsEmpty());
  // This takes the fight time, not the time passed: the oil closed at 1000 goes at 56000. Until
  // then it stays held, even after its pulses have run out.
  oils.advance(55999.0f);
  EXPECT_EQ(oils.oils.size(), 1u);
  oils.advance(56000.0f);
  EXPECT_THAT(oils.oils, IsEmpty());

  // A peer's closes with ever new times: sixteen kept, the oldest dropped,
  // though one far in the future would never end.
  oils.add(2000000000, 2.0e9f, 7, kArena, 0);
  for (int i = 0; i < 40; ++i) oils.add(i, static_cast<float>(i), 7, kArena, 0);
  EXPECT_EQ(oils.oils.size(), kMostOils);
  // The last sixteen of ids 0 to 39 are 24 to 39. Dropping goes by order of arrival, so the far
  // future oil, added first, is the first to go.
  EXPECT_EQ(oils.oils.front().id, 24);
}

TEST_F(DeimosOilTest, APuddleTakesTheNearestSizeWithinReachAndGoes) {
  OilPuddles puddles;
  puddles.add(kArena);
  puddles.add(kArena + glm::vec3{100.0f, 0.0f, 0.0f});
  // The point is 60 from the first puddle and 40 from the second, so only the second takes the
  // size.
  puddles.grow(kArena + glm::vec3{60.0f, 0.0f, 0.0f}, 400.0f);
  EXPECT_EQ(puddles.puddles[0].radius, 0.0f);
  EXPECT_EQ(puddles.puddles[1].radius, 400.0f);
  puddles.grow(kArena + glm::vec3{100.0f, 0.0f, 0.0f}, 300.0f);
  EXPECT_EQ(puddles.puddles[1].radius, 400.0f) << "never smaller";
  puddles.grow(kArena + glm::vec3{-151.0f, 0.0f, 0.0f}, 900.0f);
  EXPECT_EQ(puddles.puddles[0].radius, 0.0f) << "beyond 150, nothing";
  puddles.grow(kArena + glm::vec3{50.0f, 0.0f, 0.0f}, 500.0f);
  EXPECT_EQ(puddles.puddles[1].radius, 500.0f) << "equal distances: the later puddle";
  // Unlike the oils, puddles add up the time passed: 31499 and then 1 make the 31500 ms they last.
  puddles.advance(31499.0f);
  EXPECT_EQ(puddles.puddles.size(), 2u);
  puddles.advance(1.0f);
  EXPECT_THAT(puddles.puddles, IsEmpty());
}

TEST_F(DeimosOilTest, ASettledOilsDarknessCostsALifeAndEmptiesAtHalfSpeed) {
  pulled();
  const float now = deimos().fightMs();
  // Settled on the player from now: its first pulse is due now.
  deimos().oils.despair.add(static_cast<int>(now) - 5000, now - 5000.0f, 7, kArena + glm::vec3{300.0f, 0.0f, 0.0f}, 0);
  frame();
  linesSince();
  // The two walks bracket the loss. Emptying 1.2 takes 4800 ms, and filling is twice as fast, so
  // 1.2 is reached after 2400 ms: not yet at 2200, but passed at 2500.
  walk(2200.0f);
  EXPECT_THAT(linesSince(), Not(Contains("MISS  Hit by the oil's darkness.")));
  walk(300.0f);
  EXPECT_THAT(linesSince(), Contains("MISS  Hit by the oil's darkness."));
  EXPECT_THAT(hitsSince(), Contains("1715406 900 7 result 0"));
  EXPECT_EQ(deimos().lives.current, 2.0f);
  EXPECT_FLOAT_EQ(deimos().darkness.level, 1.2f) << "a loss does not lower the darkness";

  // Out of the oil: empty after 4800 ms.
  view().player().agent.position = {kArena.x + 3000.0f, kArena.y, kArena.z};
  walk(4700.0f);
  EXPECT_GT(deimos().darkness.level, 0.0f);
  walk(200.0f);
  EXPECT_EQ(deimos().darkness.level, 0.0f);
}

TEST_F(DeimosOilTest, MutatedRelaysAndClosesFaultNothingAndStayBounded) {
  pulled();
  const json pulse = {{"oil", 3000}, {"copy", 1}, {"pulse", 4}, {"player", 11}};
  const json death = {{"add", 2}};
  const json report = oilReport(7, {kArena.x + 300.0f, kArena.y}, json::array(), kArena, 2);
  // A fixed seed makes a failing round repeat. Every choice draws from this one engine, so adding
  // or moving a draw changes all rounds after it.
  std::mt19937 engine(20261228u);
  for (int round = 0; round < 400; ++round) {
    // Adds oils 3000, 3050 and so on to 3350, the same ids the relays below pick from, so that
    // many relays reach an oil that may still be held.
    if (round % 50 == 0) deimos().oils.despair.add(3000 + round, 3000.0f, 7, kArena, 3);
    const bool oil = engine() % 3 != 0;
    json data = oil ? pulse : death;
    // The limit is drawn anew at each check, so a message gets one to three mutations, with three
    // the rarest.
    for (int m = 0; m < 1 + static_cast<int>(engine() % 3); ++m) mutate(data, engine);
    // Numbers of every size in the keys the reader looks at.
    if (oil && data.is_object() && engine() % 2 == 0) {
      // Both sides of the last pulse, 49, and of the 32 bit limits. The object check above matters
      // because a mutation may have changed the message's type, and json refuses a text key on an
      // array or a number.
      const std::int64_t numbers[] = {-1, 0, 49, 50, 2147483647, 2147483648LL, -2147483649LL, 4294967295LL};
      data[engine() % 2 == 0 ? "pulse" : "player"] = numbers[engine() % std::size(numbers)];
      data["copy"] = static_cast<int>(engine() % 5) - 1;
      data["oil"] = 3000 + 50 * static_cast<int>(engine() % 8);
    }
    inbox_.relays.push_back({oil ? "despair oil" : "add death", data});
    json close = report;
    // Random times give the closes different ids, so the list is pushed past its limit of oils.
    close["at"] = static_cast<double>(engine() % 100000);
    mutate(close, engine);
    deimos().takeOilStep(closedStep("oil", {close}));
    frame();
    const DespairOils& oils = deimos().oils.despair;
    ASSERT_LE(oils.oils.size(), kMostOils);
    for (const DespairOil& held : oils.oils) {
      ASSERT_LE(held.taken.size(), static_cast<std::size_t>(kOilMostCatches * (held.copies + 1)));
      // Runs up to and including the number of copies, since circle 0 is the oil itself.
      for (int copy = 0; copy <= held.copies; ++copy) {
        ASSERT_GE(held.radius(copy), 200.0f);
        ASSERT_LE(held.radius(copy), 1000.0f);
      }
    }
  }
  for (const std::string& line : linesSince()) EXPECT_LE(line.size(), 4096u);
}

}  // namespace

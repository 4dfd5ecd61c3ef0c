// Deimos's reports and what its step callbacks read from a closed step: the
// report as exact text with "realm" and a plan key winning; the realm's ids,
// the level of a player, a cast and a plan's id, each passing over what does
// not read; a peer's invented players cut to 64; the relays' heard counts. A
// seeded loop of mutated steps and relays faults nothing and keeps the counts
// in their bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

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
using nlohmann::json;

class DeimosStepsTest : public DeimosTest {};

// Three players are in view: we (id 7), 8 in the realm and 9 on the arena. The step is opened
// twice, once with a plan that carries its own "realm" and once with an empty plan, so the two
// reports differ in who supplies that key.
TEST_F(DeimosStepsTest, AReportNamesThePlayersInTheRealmAndItsPlanWins) {
  FakeCharacter& up = view().add(8, kRealm + glm::vec3{5.0f, 0.0f, 0.0f});
  view().add(9, kArena);
  view().publish();
  (void)up;
  ASSERT_TRUE(deimos().openStep("oil", {{"at", 250.5}, {"realm", "plan's own"}}, nullptr));
  ASSERT_EQ(inbox_.sent.size(), 1u);
  EXPECT_EQ(inbox_.sent[0].first, "oil");
  // The JSON library keeps object keys in alphabetical order, so the exact text holds whatever
  // order the report is built in. The x of 8, -8088, is the realm's own x plus the 5 added above.
  EXPECT_EQ(inbox_.sent[0].second.dump(),
            R"({"at":250.5,"by":[7],"players":[{"alive":true,"id":7,"x":-8112.0,"y":3089.0},)"
            R"({"alive":true,"id":8,"x":-8088.0,"y":4177.0},{"alive":true,"id":9,"x":-8412.0,"y":3089.0}],)"
            R"("realm":"plan's own"})");
  // With nothing in the plan to win, the realm list is the one worked out from the view: of 7, 8
  // and 9 only 8 stands there.
  ASSERT_TRUE(deimos().openStep("eye", json::object(), nullptr));
  EXPECT_EQ(inbox_.sent[1].second["realm"], json::array({8}));
}

TEST_F(DeimosStepsTest, TheReadersPassOverWhatDoesNotRead) {
  // Three reports: one with a mixed list, one that is a bare number, one whose "realm" is no list.
  // Only the two fives survive. The duplicate is kept, and 2147483648 is one past the largest
  // signed 32-bit number.
  const server::ClosedStep realm =
      closedStep("x", {{{"realm", {5, 5, "a", -1, 2.5, 2147483648ll}}}, 3, {{"realm", 7}}});
  EXPECT_THAT(realmIds(realm), ElementsAre(5, 5));

  struct CastCase {
    const char* name;
    json report;
    bool reads;
  };
  // Each failing case below changes one key of this report, so a refusal can only come from that
  // key.
  const json whole = {{"at", 1200.0}, {"position", {1.0, 2.0, 3.0}}, {"stacks", 4}, {"facing", {0.0, 1.0}}};
  const auto with = [&](const char* key, json value) {
    json r = whole;
    r[key] = std::move(value);
    return r;
  };
  // 3e9 would still fit an unsigned 32-bit number, so the time must be refused well before 2^32.
  // The 1e300 is a finite double, yet beyond the range of a float, so the bound has to be checked
  // before narrowing.
  const CastCase casts[] = {
      {"whole", whole, true},
      {"\"at\" a text", with("at", "x"), false},
      {"\"at\" past 32 bits", with("at", 3e9), false},
      {"a position of two numbers", with("position", {1.0, 2.0}), false},
      {"a position past a float", with("position", {1e300, 2.0, 3.0}), false},
      {"stacks 1.5", with("stacks", 1.5), false},
      {"stacks 10000000000", with("stacks", 10000000000ll), false},
      {"a facing of three", with("facing", {1.0, 0.0, 0.0}), false},
  };
  for (const CastCase& c : casts) {
    SCOPED_TRACE(c.name);
    const std::optional<Cast> cast = readCast(closedStep("annihilate", {c.report}), true, true);
    EXPECT_EQ(cast.has_value(), c.reads);
    // A report that does not read gives way to the next that does.
    const std::optional<Cast> next = readCast(closedStep("annihilate", {c.report, whole}), true, true);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(next->facing, glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(next->stacks, 4);
  }
  // With both flags false a report holding nothing but "at" is enough, and the facing falls back
  // to (1, 0).
  const std::optional<Cast> at = readCast(closedStep("mind crush", {json{{"at", 50}}}), false, false);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->facing, glm::vec2(1.0f, 0.0f));

  EXPECT_EQ(readPlanId(closedStep("eye slam lines", {json{{"plan", 42}}})), std::optional<std::uint32_t>(42));
  // Discards what was logged so far, so that the count below sees only the two plans that follow.
  linesSince();
  EXPECT_EQ(readPlanId(closedStep("eye slam lines", {json{{"plan", "x"}}})), std::nullopt);
  // 4294967296 is 2^32, which would wrap to plan 0 if it were cut to 32 bits.
  EXPECT_EQ(readPlanId(closedStep("eye slam lines", {json{{"plan", 4294967296ull}}})), std::nullopt);
  const std::vector<std::string> lines = linesSince();
  // One error is expected for each of the two bad plans. Only the start of the line is compared,
  // because what follows the colon depends on the plan.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("ERROR  Deimos left out a plan of step 'eye slam lines' that did not read: ", 0) == 0;
                          }),
            2);
}

TEST_F(DeimosStepsTest, LevelsFollowTheRealmListsAndInventedPlayersAreCut) {
  const server::ClosedStep step = closedStep(
      "greens", {json{{"by", {7}},
                      {"players", {{{"alive", true}, {"id", 7}, {"x", 1.0}, {"y", 2.0}},
                                   {{"alive", true}, {"id", 8}, {"x", 3.0}, {"y", 4.0}}}},
                      {"realm", json::array()}},
                 json{{"by", {8}}, {"players", {{{"alive", true}, {"id", 8}, {"x", 3.0}, {"y", 4.0}}}},
                      {"realm", {8}}}});
  // 8 is in the realm by its own word, though 7 sees it on the arena.
  const std::vector<ReportedPlayer> arena = arenaPlayers(step);
  ASSERT_EQ(arena.size(), 1u);
  EXPECT_EQ(arena[0].id, 7);
  // The fallback is on the arena, yet 8's own report puts it in the realm, and that decides. The
  // point keeps the fallback's x and y and takes only its height from the realm's floor.
  const LevelPlayers high = levelPlayers(step, 8, kArena);
  EXPECT_EQ(high.level, Level::Realm);
  ASSERT_EQ(high.players.size(), 1u);
  // Reports carry x and y alone, so the height comes from the floor of the level.
  EXPECT_EQ(high.players[0].position, glm::vec3(3.0f, 4.0f, kRealmFloorZ));
  EXPECT_EQ(high.point, glm::vec3(kArena.x, kArena.y, kRealmFloorZ));
  // Someone the reports do not name takes the fallback's level.
  EXPECT_EQ(levelPlayers(step, 99, kRealm).level, Level::Realm);
  EXPECT_EQ(reportedPosition(high, 8, kRealm), glm::vec3(3.0f, 4.0f, kRealmFloorZ));
  EXPECT_EQ(reportedPosition(high, 99, kRealm), kRealm);

  json crowd = {{"by", {1}}, {"players", json::array()}, {"realm", json::array()}};
  // The ids are listed from 200 down to 1, so keeping 1 to 64 shows that the cut takes the lowest
  // ids and not the first ones listed.
  for (int id = 200; id > 0; --id) {
    crowd["players"].push_back({{"alive", true}, {"id", id}, {"x", 0.0}, {"y", 0.0}});
    // The shift by 1000 keeps the realm's ids apart from the players' ids. Without it the players
    // would count as being in the realm and drop out of the arena list.
    crowd["realm"].push_back(id + 1000);
  }
  const server::ClosedStep invented = closedStep("greens", {crowd});
  const std::vector<ReportedPlayer> kept = arenaPlayers(invented);
  ASSERT_EQ(kept.size(), kMostPlayers);
  EXPECT_EQ(kept.front().id, 1);
  EXPECT_EQ(kept.back().id, 64);
  EXPECT_EQ(realmIds(invented).size(), kMostPlayers);
}

TEST_F(DeimosStepsTest, RelaysRaiseTheHeardCountsWithinTheirBounds) {
  struct Case {
    const char* name;
    server::Relayed relay;
    int handoffs;
    int empowerments;
  };
  // With one handoff done, the heard count may reach at most 1 + 2 = 3, however large the number
  // relayed. A number relayed is an index, so empowerment 2 raises the count to 3. The top values
  // of 32 and 64 bits would overflow if one were added before the bound is applied.
  const Case cases[] = {
      {"a handoff two ahead of ours", {"handoff", {{"handoff", 5}}}, 3, 0},
      {"a handoff at the top of 32 bits", {"handoff", {{"handoff", 2147483647}}}, 3, 0},
      {"a handoff at the top of 64 bits", {"handoff", {{"handoff", 9223372036854775807ll}}}, 3, 0},
      {"a handoff behind", {"handoff", {{"handoff", -5}}}, 1, 0},
      {"an empowerment past eight", {"empowerment", {{"empowerment", 20}}}, 1, 8},
      {"an empowerment of 2.5", {"empowerment", {{"empowerment", 2.5}}}, 1, 0},
      {"an empowerment not an object", {"empowerment", json::array({3})}, 1, 0},
      {"an empowerment of 2", {"empowerment", {{"empowerment", 2}}}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts are set afresh for each case, since a relay only raises them and an earlier case
    // would hide a later one.
    deimos().handoffsDone = 1;
    deimos().handoffsHeard = 1;
    deimos().empowermentsHeard = 0;
    inbox_.relays.push_back(c.relay);
    deimos().takeRelays();
    EXPECT_EQ(deimos().handoffsHeard, c.handoffs);
    EXPECT_EQ(deimos().empowermentsHeard, c.empowerments);
  }
}

TEST_F(DeimosStepsTest, MutatedStepsAndRelaysFaultNothing) {
  const json report = {{"by", {7}},
                       {"players", {{{"alive", true}, {"id", 7}, {"x", 1.0}, {"y", 2.0}}}},
                       {"realm", {7, 8}},
                       {"at", 10.0},
                       {"position", {1.0, 2.0, 3.0}},
                       {"facing", {1.0, 0.0}},
                       {"stacks", 2},
                       {"plan", 7}};
  // These go with the names below by position, as one index picks from both.
  const json relays[] = {{{"handoff", 1}}, {{"empowerment", 1}}, {{"add", 1}}, {{"oil", 1}, {"pulse", 2}}};
  const char* names[] = {"handoff", "empowerment", "add death", "despair oil"};
  pull();
  std::mt19937 engine(20261228u);
  for (int round = 0; round < 300; ++round) {
    json mutated = report;
    // The bound is drawn anew at each check, so a round makes at least one mutation and at most
    // four, each further one less likely than the last.
    for (int m = 0; m < 1 + static_cast<int>(engine() % 4); ++m) mutate(mutated, engine);
    // The untouched report comes second, so the readers have something good to find after the
    // mutated one.
    const server::ClosedStep step = closedStep("greens", {mutated, report});
    // The realm's ids are cut to 64 for each report, so two reports may give 128, while the
    // arena's players are cut to 64 for the whole step.
    EXPECT_LE(realmIds(step).size(), 2 * kMostPlayers);
    EXPECT_LE(arenaPlayers(step).size(), kMostPlayers);
    levelPlayers(step, 7, kArena);
    readCast(step, true, true);
    readPlanId(step);
    const std::size_t which = engine() % std::size(relays);
    json data = relays[which];
    mutate(data, engine);
    inbox_.relays.push_back({names[which], data});
    frame();
    EXPECT_GE(deimos().handoffsHeard, 0);
    EXPECT_LE(deimos().handoffsHeard, std::max(0, deimos().handoffsDone + 2));
    EXPECT_GE(deimos().empowermentsHeard, 0);
    EXPECT_LE(deimos().empowermentsHeard, kMostEmpowerments);
  }
  // Log lines may quote what a peer sent, so their length has to stay bounded even for mutated
  // input.
  for (const std::string& line : linesSince()) EXPECT_LE(line.size(), 4096u);
}

}  // namespace

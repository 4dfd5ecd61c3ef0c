// Step reports: what this copy sends, and how every copy combines the members'
// reports of a closed step alike.
#include "framework/reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "game/game_records.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;
using tsn::ReportedPlayer;
using tsn::server::ClosedStep;
using tsn::testing::fakeHost;

// The parameters are JSON, not numbers and booleans, so that a case can also build entries that
// must not read, such as an id of "2" or an alive of 1.
json seen(json id, json x, json y, json alive = true) {
  return {{"alive", std::move(alive)}, {"id", std::move(id)}, {"x", std::move(x)}, {"y", std::move(y)}};
}
// Braces at the call become a JSON array: report({1}, ...) gives "by": [1], and report({2, 1},
// ...) claims two ids.
json report(json by, json players) { return {{"by", std::move(by)}, {"players", std::move(players)}}; }
// The height is 0 because a players report carries x and y alone, and a combined player comes back
// with z at 0.
ReportedPlayer at(std::int32_t id, float x, float y, bool alive = true, bool god = false) {
  return {id, {x, y, 0.0f}, alive, god};
}

// Players are compared as text. fmt prints a float with the fewest digits that read back to the
// same value, and prints -0 with its sign, so finite positions with equal text have equal bits.
std::string shown(const ReportedPlayer& p) {
  return fmt::format("{} ({}, {}, {}) {}{}", p.id, p.position.x, p.position.y, p.position.z, p.alive ? "alive" : "dead",
                     p.godMode ? " god" : "");
}
std::vector<std::string> shown(const std::vector<ReportedPlayer>& players) {
  std::vector<std::string> out;
  for (const ReportedPlayer& p : players) out.push_back(shown(p));
  return out;
}

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
  }
  void TearDown() override { tsn::log::end(); }
};

// Each row is one closed step: its reports in arrival order, the players expected in order, and
// the error lines expected in order. Entries that senders give for themselves come first, in
// report order, followed by the players stood in for.
TEST_F(ReportsTest, CombiningTakesEachSenderAtItsWordAndStandsInForTheSilent) {
  // JSON text has no way to write NaN, so it is put into the value directly.
  const json nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<json> reports;
    std::vector<ReportedPlayer> expected;
    std::vector<std::string> errors;
  };
  // Each axis has its own median: sightings (10, 5), (90, 6) and (20, 7) give (20, 6), a spot
  // nobody reported. With four, x sorts to 10, 20, 30, 90 and gives (20 + 30) / 2 = 25. Half alive
  // counts as alive, so two of four is alive and one of three is dead. Player 8 comes out before 9
  // though 9 was seen first. Among the ranges, 2.5e9 is past a 32-bit id and 1e39 past a float,
  // while 3.4e38 still fits.
  const Case cases[] = {
      {"no reports", {}, {}, {}},
      {"three sightings: the middle x",
       {report({1}, {seen(1, 0, 0), seen(9, 10, 5)}), report({2}, {seen(2, 1, 1), seen(9, 90, 6)}),
        report({3}, {seen(3, 2, 2), seen(9, 20, 7)})},
       {at(1, 0, 0), at(2, 1, 1), at(3, 2, 2), at(9, 20, 6)},
       {}},
      {"four sightings: the mean of the middle two; two of four alive is alive",
       {report(json::array(), {seen(9, 10, 0, false), seen(8, 0, 0, true)}), report(json::array(), {seen(9, 90, 0, true), seen(8, 0, 0, false)}),
        report(json::array(), {seen(9, 30, 0, false), seen(8, 0, 0, false)}), report(json::array(), {seen(9, 20, 0, true)})},
       {at(8, 0, 0, false), at(9, 25, 0, true)},
       {}},
      {"a player who reports for itself is never stood in for",
       {report({5}, {seen(5, 100, 100, false)}), report({6}, {seen(6, 0, 0), seen(5, 0, 0, true)}),
        report({7}, {seen(7, 0, 0), seen(5, 0, 0, true)})},
       {at(5, 100, 100, false), at(6, 0, 0), at(7, 0, 0)},
       {}},
      {"a string id leaves the whole report out, its own entry too",
       {report({1}, {seen(1, 1, 1), seen("2", 0, 0)}), report({3}, {seen(3, 3, 3), seen(1, 5, 5)})},
       {at(3, 3, 3), at(1, 5, 5)},
       {"Test left out a report of step 'greens' that did not read: the \"id\" of player 1 is not a number"}},
      {"ids are cut toward zero",
       {report({7.9}, {seen(7.9, 1, 1)}), report({-7.9}, {seen(-7.9, 2, 2)})},
       {at(7, 1, 1), at(-7, 2, 2)},
       {}},
      {"numbers out of range leave their report out; the rest combine",
       {report({1}, {seen(1, 1, 1)}), report({2}, {seen(2.5e9, 0, 0)}), report({1e300}, {seen(3, 0, 0)}),
        report({4}, {seen(4, 1e39, 0)}), report({5}, {seen(5, nan, 0)}), report({6}, {seen(6, 0, 3.4e38)})},
       {at(1, 1, 1), at(6, 0, 3.4e38f)},
       {"Test left out a report of step 'greens' that did not read: the \"id\" of player 0 is out of the range of ids",
        "Test left out a report of step 'greens' that did not read: \"by\" entry 0 is out of the range of ids",
        "Test left out a report of step 'greens' that did not read: the \"x\" of player 0 is out of the range of positions",
        "Test left out a report of step 'greens' that did not read: the \"x\" of player 0 is not a finite number"}},
      {"the sender's god mode marks its own entries only",
       {{{"by", {1}}, {"god_mode", true}, {"players", {seen(1, 0, 0), seen(2, 4, 4)}}}},
       {at(1, 0, 0, true, true), at(2, 4, 4)},
       {}},
      {"a god mode that is no boolean does not read",
       {{{"by", {1}}, {"god_mode", 1}, {"players", {seen(1, 0, 0)}}}},
       {},
       {"Test left out a report of step 'greens' that did not read: \"god_mode\" is not a boolean"}},
      {"two reports claiming one id both count",
       {report({1}, {seen(1, 1, 1)}), report({2, 1}, {seen(2, 2, 2), seen(1, 9, 9)})},
       {at(1, 1, 1), at(2, 2, 2), at(1, 9, 9)},
       {}},
      {"what does not read",
       {json("text"), json::object(), {{"by", 1}}, report(json::array(), json::object()), report({"1"}, json::array()),
        report(json::array(), {json::array()}), report(json::array(), {{{"id", 1}, {"x", 0}, {"y", 0}}}), report(json::array(), {seen(1, 0, 0, 1)})},
       {},
       {"Test left out a report of step 'greens' that did not read: it is not an object",
        "Test left out a report of step 'greens' that did not read: \"by\" is missing",
        "Test left out a report of step 'greens' that did not read: \"by\" is not an array",
        "Test left out a report of step 'greens' that did not read: \"players\" is not an array",
        "Test left out a report of step 'greens' that did not read: \"by\" entry 0 is not a number",
        "Test left out a report of step 'greens' that did not read: player 0 is not an object",
        "Test left out a report of step 'greens' that did not read: player 0 has no \"alive\"",
        "Test left out a report of step 'greens' that did not read: the \"alive\" of player 0 is not a boolean"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Beginning the log again for each row keeps one row's errors out of the next row's
    // comparison.
    tsn::log::begin();
    const ClosedStep step{"greens", 1, row.reports};
    EXPECT_EQ(shown(tsn::reports::combinePlayers(step, "Test")), shown(row.expected));
    std::string errors;
    // The lines are joined with a newline between them and none at the end. A row without errors
    // therefore expects an empty text, which also proves that nothing was logged.
    for (const std::string& line : row.errors) errors += (errors.empty() ? "" : "\n") + line;
    EXPECT_EQ(tsn::log::errorText(), errors);
  }
}

TEST_F(ReportsTest, StandingInIsLoggedWithTheCount) {
  // Player 1 is the sender and has its own entry; 2 and 3 are merely seen, so the count is 2.
  const ClosedStep step{"chains", 1, {report({1}, {seen(1, 0, 0), seen(2, 0, 0), seen(3, 0, 0)})}};
  tsn::reports::combinePlayers(step, "Cairn");
  EXPECT_THAT(fakeHost().texts(), ElementsAre("Cairn step 'chains' stood in for 2 players from where the squad saw them"));
}

TEST_F(ReportsTest, Medians) {
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    std::vector<float> values;
    int axis;
    float expected;
  };
  // The even row sorts to 10, 20, 30, 90 and gives 25. Adding two of the largest floats in float
  // arithmetic would give infinity, so the mean has to be taken another way. No sightings, or an
  // axis other than 0, 1 or 2, gives 0.
  const Case cases[] = {
      {"none", {}, 0, 0.0f},
      {"odd", {90, 10, 20}, 0, 20.0f},
      {"even", {30, 90, 10, 20}, 1, 25.0f},
      {"two of the largest do not overflow", {big, big}, 0, big},
      {"on z", {3, 1, 2}, 2, 2.0f},
      {"an axis that is none", {3, 1, 2}, 3, 0.0f},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<ReportedPlayer> sightings;
    // The value goes on all three axes, so a row's expected median is the same for any valid axis,
    // and the row with axis 3 gets 0 although its sightings hold 1, 2 and 3.
    for (float v : row.values) sightings.push_back({1, {v, v, v}, true, false});
    EXPECT_EQ(tsn::reports::median(sightings, row.axis), row.expected);
  }
}

// The median's bits must not depend on the order the sightings came in.
TEST_F(ReportsTest, AMedianOfSignedZerosIsTheSameInAnyOrder) {
  // -0 and 0 compare equal, so sorting by value alone may leave them in the order they came. With
  // 5 as the largest, the middle one is a zero whose sign would then depend on that order.
  const std::vector<ReportedPlayer> one = {at(1, -0.0f, 0), at(1, 0.0f, 0), at(1, 5.0f, 0)};
  const std::vector<ReportedPlayer> other = {at(1, 5.0f, 0), at(1, 0.0f, 0), at(1, -0.0f, 0)};
  // The sign bits are compared because == holds between 0 and -0 and would hide a difference.
  EXPECT_EQ(std::signbit(tsn::reports::median(one, 0)), std::signbit(tsn::reports::median(other, 0)));
}

// The innermost empty array counts as a level: nested(3) is [[[]]].
json nested(int depth) {
  return json::parse(std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'));
}

TEST_F(ReportsTest, TheFirstPlan) {
  struct Case {
    const char* name;
    std::vector<json> reports;
    json expected;
  };
  // The first object with a "plan" decides, whatever the plan is. In the second row the array and
  // the empty object are passed over, greens is taken and 2 is not reached. A null plan, or one of
  // 65 levels, also ends the search: the answer is null, not the 2 that follows.
  const Case cases[] = {
      {"none", {}, nullptr},
      {"skips non-objects and reports without a plan",
       {json::array({{{"plan", 1}}}), json::object(), json{{"plan", {{"kind", "greens"}}}}, json{{"plan", 2}}},
       {{"kind", "greens"}}},
      {"a null plan is a plan", {json{{"plan", nullptr}}, json{{"plan", 2}}}, nullptr},
      {"64 levels deep", {json{{"plan", nested(64)}}}, nested(64)},
      {"65 levels deep is no plan", {json{{"plan", nested(65)}}, json{{"plan", 2}}}, nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tsn::reports::firstPlan({"greens", 1, row.reports}), row.expected);
  }
}

TEST_F(ReportsTest, APlanNested30000DeepGivesNullWithoutCopyingIt) {
  ClosedStep step{"moves", 1, {}};
  json deep = json::object();
  deep["plan"] = nested(30'000);  // built in place: copying it here would recurse as deep
  // Moved for the same reason: a copy would recurse through all 30,000 levels and could exhaust
  // the stack.
  step.reports.push_back(std::move(deep));
  EXPECT_EQ(tsn::reports::firstPlan(step), nullptr);
  EXPECT_EQ(tsn::log::errorText(), "step 'moves' carried a plan nested deeper than 64 levels: it counts as no plan");
}

TEST_F(ReportsTest, ThePlayersReportAsSent) {
  // Player 7 is in both lists. Its own entry at 10.5 is sent and the squad's sighting at 99 is
  // left out; without an own player, as in the second call, the sighting is sent. Floats widen to
  // double exactly, so 0.1f is written as 0.10000000149011612, and -0 keeps its sign. Keys come
  // out sorted, as nlohmann's default objects keep them, which makes the text comparable.
  const std::vector<ReportedPlayer> ours = {at(7, 10.5f, -3.0f)};
  const std::vector<ReportedPlayer> squad = {at(3, 0.1f, 2.0f, false), at(7, 99.0f, 99.0f), at(12, -0.0f, 1e-7f)};
  EXPECT_EQ(tsn::reports::playersReport(ours, squad).dump(),
            R"({"by":[7],"players":[{"alive":true,"id":7,"x":10.5,"y":-3.0},)"
            R"({"alive":false,"id":3,"x":0.10000000149011612,"y":2.0},)"
            R"({"alive":true,"id":12,"x":-0.0,"y":1.0000000116860974e-07}]})");
  EXPECT_EQ(tsn::reports::playersReport({}, squad).dump(),
            R"({"by":[],"players":[{"alive":false,"id":3,"x":0.10000000149011612,"y":2.0},)"
            R"({"alive":true,"id":7,"x":99.0,"y":99.0},{"alive":true,"id":12,"x":-0.0,"y":1.0000000116860974e-07}]})");
}

// What is sent is read back to the same bits.
TEST_F(ReportsTest, APlayersReportCombinesBackToItsPlayers) {
  const std::vector<ReportedPlayer> ours = {at(7, 0.1f, -1e-30f, false)};
  const ClosedStep step{"greens", 1, {tsn::reports::playersReport(ours, {})}};
  EXPECT_EQ(shown(tsn::reports::combinePlayers(step, "Test")), shown(ours));
}

class ReportedPlayersTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    game_.characterList = list_.address();
    game_.squadObject = squad_.address();
    list_.publish();
  }
  // Adds one squad member to the three places that must agree: the character list, the player list
  // that ties the character to an account, and the squad's slots, which hold the same account.
  // Both lists are published again after they grow. The returned reference lets a test change the
  // character afterwards.
  tsn::testing::FakeCharacter& member(std::uint32_t agentId, std::uint32_t account, float x, float y) {
    tsn::testing::FakeCharacter& character = characters_.emplace_back(agentId);
    character.agent.position = {x, y, -50.0f};
    list_.characters.push_back(character.address());
    list_.players.push_back(players_.emplace_back(&character, std::array<std::uint32_t, 4>{account, 0, 0, 0}).address());
    list_.publish();
    squad_.add({{account, 0, 0, 0}}, 1);
    squad_.publish(static_cast<std::uint32_t>(squad_.slots.size()));
    return character;
  }

  tsn::testing::FakeGame game_;
  tsn::testing::FakeCharacterList list_;
  tsn::testing::FakeSquad squad_;
  // Deques, because growing one at the end leaves its elements in place. Addresses already put in
  // the lists, and references that member returned, stay valid as more members are added.
  std::deque<tsn::testing::FakeCharacter> characters_;
  std::deque<tsn::testing::FakePlayer> players_;
};

TEST_F(ReportedPlayersTest, OwnPlayerAsTheGameShowsIt) {
  EXPECT_THAT(tsn::reports::ownPlayer(false), IsEmpty());  // no character
  tsn::testing::FakeCharacter& own = member(40, 2, 10.0f, 20.0f);
  list_.own = &own;
  EXPECT_THAT(shown(tsn::reports::ownPlayer(false)), ElementsAre("40 (10, 20, -50) alive"));
  // The argument alone makes the player dead here: the character's state is not changed until
  // setState(1) below, which does the same with the argument false.
  EXPECT_THAT(shown(tsn::reports::ownPlayer(true)), ElementsAre("40 (10, 20, -50) dead"));
  own.setState(1);
  EXPECT_THAT(shown(tsn::reports::ownPlayer(false)), ElementsAre("40 (10, 20, -50) dead"));
  own.agentAnswers = false;
  EXPECT_THAT(tsn::reports::ownPlayer(false), IsEmpty());
  // The agent answers again before its handle is dropped, so the empty result that follows is due
  // to the handle alone.
  own.agentAnswers = true;
  own.dropAgentHandle();
  EXPECT_THAT(tsn::reports::ownPlayer(false), IsEmpty());
}

TEST_F(ReportedPlayersTest, SquadPlayersInTheSquadsOrder) {
  squad_.setInSquad(true);
  // The accounts are 9, 3 and 5. The result runs 42 (account 3), then 41 (account 9), not in the
  // order the members were added, and 43 is left out because its agent does not answer.
  member(41, 9, 1.0f, 1.0f);
  member(42, 3, 2.0f, 2.0f).setState(1);
  member(43, 5, 3.0f, 3.0f).agentAnswers = false;  // not shown
  EXPECT_THAT(shown(tsn::reports::squadPlayers()), ElementsAre("42 (2, 2, -50) dead", "41 (1, 1, -50) alive"));
}

}  // namespace

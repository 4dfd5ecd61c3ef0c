// The squad's copies agree: several copies of the framework in one process, each
// with its own game view (its own character, its game's order of the squad,
// everyone else seen a little differently), its own step book, inbox and fight
// clock. A fake lobby hands every connected copy the same closed step, and each
// copy's callback records what it judged. Whatever each copy saw, the copies that
// judge must judge alike, bit for bit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "framework/area.h"
#include "framework/fake_lobby.h"
#include "framework/greens.h"
#include "framework/reports.h"
#include "framework/shared_engine.h"
#include "framework/step_book.h"
#include "game/game_records.h"

namespace {

using nlohmann::json;
using tsn::NumberedGreen;
using tsn::ReportedPlayer;
using tsn::server::ClosedStep;
using namespace tsn::testing;

// ---------------------------------------------------------------------------
// What one copy judges from a closed step
// ---------------------------------------------------------------------------
const std::vector<NumberedGreen> kGreens = {
    {{0, 0, 0}, 100, 2}, {{500, 0, 0}, 100, 1}, {{0, 500, 0}, 60, 1}};
// Turned off the axes, so that its own coordinates are rounded products.
const tsn::Area kSector = tsn::Area::ringSector({-500, -500, 0}, {3, 4}, 100, 300, 0.6f);

struct Judgement {
  std::vector<ReportedPlayer> players;
  std::vector<int> counts;
  std::vector<std::pair<std::int32_t, int>> verdicts;  // by player, in the players' order
  std::vector<std::int32_t> inSector;                  // the living players the sector reaches
  json plan;
  std::vector<std::uint32_t> draws;  // the first outputs of uses 1 to 3
};

Judgement judge(const ClosedStep& closed) {
  Judgement judged;
  judged.players = tsn::reports::combinePlayers(closed, "Test");
  judged.counts = tsn::greens::countPlayers(kGreens, judged.players);
  for (const ReportedPlayer& player : judged.players) {
    judged.verdicts.emplace_back(player.id,
                                 tsn::greens::judge(tsn::greens::greenAt(player.position, kGreens), kGreens, judged.counts));
    if (player.alive && kSector.contains(player.position, tsn::kTouchMargin)) judged.inSector.push_back(player.id);
  }
  judged.plan = tsn::reports::firstPlan(closed);
  for (std::uint32_t use = 1; use <= 3; ++use) {
    std::mt19937 engine = tsn::sharedEngine(tsn::EngineUse{use}, closed.roll);
    for (int i = 0; i < 3; ++i) judged.draws.push_back(static_cast<std::uint32_t>(engine()));
  }
  return judged;
}

// Floats in their shortest exact form: equal texts are equal bits.
std::string shown(const ReportedPlayer& p) {
  return fmt::format("player {} x={} y={} z={} {}{}", p.id, p.position.x, p.position.y, p.position.z,
                     p.alive ? "alive" : "dead", p.godMode ? " god" : "");
}

std::string text(const Judgement& judged) {
  std::string out;
  for (const ReportedPlayer& player : judged.players) out += shown(player) + "\n";
  out += fmt::format("counts {}\n", fmt::join(judged.counts, " "));
  for (const auto& [id, verdict] : judged.verdicts) out += fmt::format("verdict {} {}\n", id, verdict);
  out += "sector";
  for (const std::int32_t id : judged.inSector) out += fmt::format(" {}", id);
  out += "\n";
  out += "plan " + judged.plan.dump() + "\n";
  out += fmt::format("draws {}\n", fmt::join(judged.draws, " "));
  return out;
}

// ---------------------------------------------------------------------------
// The squad and the copies' views of it
// ---------------------------------------------------------------------------
struct Member {
  std::uint32_t agentId;
  std::uint32_t account;
  glm::vec2 truth;
};
// Four members run the addon (copies 0 to 3); the fifth does not.
const Member kMembers[] = {
    {101, 41, {10, 10}}, {102, 12, {-20, 15}}, {103, 33, {505, 5}}, {104, 24, {800, 800}}, {105, 5, {20, 490}}};
constexpr int kCopies = 4;
constexpr int kSilent = 4;

struct Copy {
  FakeCharacterList list;
  FakeSquad squad;
  std::deque<FakeCharacter> characters;
  std::deque<FakePlayer> players;
  FakeInbox inbox;
  tsn::StepBook book{"Test"};
  float clockMs = 1000.0f;  // the fight runs
  std::optional<Judgement> judged;

  explicit Copy(int self) {
    const int count = static_cast<int>(std::size(kMembers));
    for (int k = 0; k < count; ++k) {
      // Each game lists the squad in an order of its own.
      const int j = (k + self) % count;
      const Member& member = kMembers[j];
      FakeCharacter& character = characters.emplace_back(member.agentId);
      glm::vec2 seenAt = member.truth;
      if (j != self) {
        seenAt.x += static_cast<float>((self * 5 + j * 3) % 7 - 3) * 0.25f;
        seenAt.y += static_cast<float>((self * 3 + j * 5) % 7 - 3) * 0.5f;
      }
      character.agent.position = {seenAt.x, seenAt.y, -1326.0f};
      list.characters.push_back(character.address());
      list.players.push_back(players.emplace_back(&character, std::array<std::uint32_t, 4>{member.account, 0, 0, 0}).address());
      if (j == self) list.own = &character;
    }
    list.publish();
    for (int k = count - 1; k >= 0; --k) squad.add({{kMembers[(k + 2 * self) % count].account, 0, 0, 0}}, 1);
    squad.setInSquad(true);
    squad.publish(static_cast<std::uint32_t>(count));
  }
};

struct Scenario {
  std::set<int> notConnected{};
  std::set<int> expired{};      // the copy's step runs out before the lobby closes it
  std::map<int, json> plans{};  // put into that copy's report
  bool permuted = false;        // the server sends the reports, and each report's players, backwards
  std::function<void(std::vector<json>&)> tamper{};  // what the server passes on
};

json& reportBy(std::vector<json>& reports, std::int32_t id) {
  for (json& report : reports) {
    if (report["by"] == json::array({id})) return report;
  }
  throw std::logic_error("no such report");
}

std::vector<std::optional<Judgement>> run(const Scenario& scenario) {
  FakeGame game;
  std::deque<Copy> copies;
  for (int i = 0; i < kCopies; ++i) copies.emplace_back(i);
  FakeLobby lobby(copies[0].inbox);
  auto activate = [&](Copy& copy) {
    game.characterList = copy.list.address();
    game.squadObject = copy.squad.address();
    lobby.use(copy.inbox);
  };
  auto frame = [&] {
    for (int i = 0; i < kCopies; ++i) {
      Copy& copy = copies[static_cast<std::size_t>(i)];
      copy.clockMs += scenario.expired.contains(i) ? 3100.0f : 16.0f;
      activate(copy);
      copy.book.dispatch();
      copy.book.expire(copy.clockMs);
    }
  };

  for (int i = 0; i < kCopies; ++i) {
    Copy& copy = copies[static_cast<std::size_t>(i)];
    copy.inbox.connected = !scenario.notConnected.contains(i);
    activate(copy);
    json report = tsn::reports::playersReport(tsn::reports::ownPlayer(false), tsn::reports::squadPlayers());
    if (auto plan = scenario.plans.find(i); plan != scenario.plans.end()) report["plan"] = plan->second;
    copy.book.open("greens", report, copy.clockMs, [&copy](const ClosedStep& closed) { copy.judged = judge(closed); });
  }
  frame();

  std::vector<json> reports;
  for (const Copy& copy : copies) {
    for (const auto& [step, report] : copy.inbox.sent) reports.push_back(report);
  }
  if (scenario.permuted) {
    std::reverse(reports.begin(), reports.end());
    for (json& report : reports) std::reverse(report["players"].begin(), report["players"].end());
  }
  if (scenario.tamper) scenario.tamper(reports);
  const ClosedStep closed{"greens", 0x5EED1234u, reports};
  for (Copy& copy : copies) {
    if (copy.inbox.connected) copy.inbox.closed.push_back(closed);
  }
  frame();

  std::vector<std::optional<Judgement>> judged;
  for (const Copy& copy : copies) judged.push_back(copy.judged);
  return judged;
}

const ReportedPlayer* find(const Judgement& judged, std::int32_t id) {
  for (const ReportedPlayer& player : judged.players) {
    if (player.id == id) return &player;
  }
  return nullptr;
}

class AgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    tsn::log::begin();
  }
  void TearDown() override { tsn::log::end(); }
};

TEST_F(AgreementTest, TheCopiesThatJudgeJudgeAlike) {
  struct Case {
    const char* name;
    Scenario scenario;
    std::function<void(const Judgement&)> check;  // on what they agreed
  };
  const Case cases[] = {
      {"a silent player is stood in for",
       {},
       [](const Judgement& judged) {
         ASSERT_EQ(judged.players.size(), 5u);
         const ReportedPlayer* silent = find(judged, 105);
         ASSERT_NE(silent, nullptr);
         EXPECT_NEAR(silent->position.x, 20.0f, 1.0f);
         EXPECT_NEAR(silent->position.y, 490.0f, 2.0f);
         EXPECT_EQ(judged.counts, (std::vector<int>{2, 1, 1}));
         EXPECT_EQ(find(judged, 101)->position.x, 10.0f);  // each at its own word
       }},
      {"a report that does not read",
       {.tamper = [](std::vector<json>& reports) { reportBy(reports, 103)["players"][0]["alive"] = "yes"; }},
       [](const Judgement& judged) {
         ASSERT_EQ(judged.players.size(), 5u);
         EXPECT_NE(find(judged, 103)->position.x, 505.0f);  // stood in for from the others' sightings
         EXPECT_NEAR(find(judged, 103)->position.x, 505.0f, 1.0f);
       }},
      {"a duplicate claim",
       {.tamper = [](std::vector<json>& reports) { reportBy(reports, 102)["by"].push_back(101); }},
       [](const Judgement& judged) {
         const auto claims = std::count_if(judged.players.begin(), judged.players.end(),
                                           [](const ReportedPlayer& p) { return p.id == 101; });
         EXPECT_EQ(claims, 2);
         EXPECT_EQ(judged.counts, (std::vector<int>{3, 1, 1}));
       }},
      {"a plan in one report",
       {.plans = {{2, json{{"kind", "greens"}, {"set", 1}}}}},
       [](const Judgement& judged) { EXPECT_EQ(judged.plan, (json{{"kind", "greens"}, {"set", 1}})); }},
      {"a copy not connected: the others stand in for it",
       {.notConnected = {3}},
       [](const Judgement& judged) {
         ASSERT_NE(find(judged, 104), nullptr);
         EXPECT_NE(find(judged, 104)->position.x, 800.0f);
         EXPECT_NEAR(find(judged, 104)->position.x, 800.0f, 1.0f);
       }},
      {"a copy whose step expired, with no standing handler",
       {.expired = {1}},
       [](const Judgement& judged) {
         ASSERT_NE(find(judged, 102), nullptr);
         EXPECT_EQ(find(judged, 102)->position.x, -20.0f);  // its report still counts for the others
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::vector<std::optional<Judgement>> judged = run(row.scenario);
    std::optional<std::string> agreed;
    for (int i = 0; i < kCopies; ++i) {
      SCOPED_TRACE(fmt::format("copy {}", i));
      const bool judges = !row.scenario.notConnected.contains(i) && !row.scenario.expired.contains(i);
      ASSERT_EQ(judged[static_cast<std::size_t>(i)].has_value(), judges);
      if (!judges) continue;
      const std::string record = text(*judged[static_cast<std::size_t>(i)]);
      if (!agreed) {
        agreed = record;
        row.check(*judged[static_cast<std::size_t>(i)]);
      }
      EXPECT_EQ(record, *agreed);
    }
  }
}

// The server's order changes only what follows it by design: the order of the
// senders' own entries and which plan is first.
TEST_F(AgreementTest, TheServersOrderChangesNoJudgement) {
  const json planA = {{"kind", "greens"}, {"set", 0}};
  const json planB = {{"kind", "redrawn chains"}};
  const Scenario inOrder{.plans = {{0, planA}, {3, planB}}};
  Scenario backwards = inOrder;
  backwards.permuted = true;
  const Judgement one = *run(inOrder)[0];
  const Judgement other = *run(backwards)[0];

  auto sortedTexts = [](const Judgement& judged) {
    std::vector<std::string> players;
    for (const ReportedPlayer& player : judged.players) players.push_back(shown(player));
    std::sort(players.begin(), players.end());
    return players;
  };
  auto sortedVerdicts = [](const Judgement& judged) {
    auto verdicts = judged.verdicts;
    std::sort(verdicts.begin(), verdicts.end());
    return verdicts;
  };
  auto ids = [](const Judgement& judged) {
    std::vector<std::int32_t> out;
    for (const ReportedPlayer& player : judged.players) out.push_back(player.id);
    return out;
  };
  EXPECT_EQ(sortedTexts(one), sortedTexts(other));
  EXPECT_EQ(one.counts, other.counts);
  EXPECT_EQ(sortedVerdicts(one), sortedVerdicts(other));
  EXPECT_EQ(one.draws, other.draws);
  EXPECT_EQ(ids(one), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
  EXPECT_EQ(ids(other), (std::vector<std::int32_t>{104, 103, 102, 101, 105}));
  EXPECT_EQ(one.plan, planA);
  EXPECT_EQ(other.plan, planB);
}

// ---------------------------------------------------------------------------
// End to end across the builds: a closed step kept in the repository gives the
// record kept beside it, in the native and the Windows build alike. Three of
// its players stand where one rounding decides: 108 exactly on green 0's edge,
// 109 one last bit of the root past it, and 110 exactly at the sector's reach,
// 22 past its rim, its root a tenth of a last bit from rounding up. A fused
// multiply-add in the shapes or the greens moves 108 out and 109 in, and takes
// 110 out of reach; a square root off in its last bit moves one of them across.
// ---------------------------------------------------------------------------
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(AgreementTest, TheFixtureStepGivesTheCommittedRecord) {
  const json fixture = json::parse(readFile(TSN_FRAMEWORK_TEST_DATA "/closed_step.json"), nullptr, false);
  ASSERT_TRUE(fixture.is_object()) << "closed_step.json did not read";
  ClosedStep closed{fixture.at("step").get<std::string>(), fixture.at("roll").get<std::uint32_t>(), {}};
  for (const json& report : fixture.at("reports")) closed.reports.push_back(report);
  EXPECT_EQ(text(judge(closed)), readFile(TSN_FRAMEWORK_TEST_DATA "/closed_step.record"));
}

}  // namespace

// The squad's copies agree: several copies of the framework in one process
// (tests/fixtures/lobby_member/squad_copy.h), each with its own game view, step
// book, inbox and fight clock. A fake lobby hands every connected copy the same
// closed step, and each copy's callback records what it judged. Whatever each
// copy saw, the copies that judge must judge alike, bit for bit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "fixtures/lobby_member/squad_copy.h"

namespace {

using nlohmann::json;
using tsn::ReportedPlayer;
using tsn::server::ClosedStep;
using namespace tsn::testing;

json& reportBy(std::vector<json>& reports, std::int32_t id) {
  for (json& report : reports) {
    if (report["by"] == json::array({id})) return report;
  }
  throw std::logic_error("no such report");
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
    const std::vector<std::optional<Judgement>> judged = runOverFakeLobby(row.scenario);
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
  const Judgement one = *runOverFakeLobby(inOrder)[0];
  const Judgement other = *runOverFakeLobby(backwards)[0];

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

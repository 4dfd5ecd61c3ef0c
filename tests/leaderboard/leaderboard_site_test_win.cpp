// The leaderboard client over the web session's WinHTTP and the thread pool,
// against our site (serve.py runs it beside this and passes its ports): a report
// as the site saw it, the same report refused for a while and given up, a board
// fetched and read, and log edits. Only the clock is the test's, for ago_ms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/thread_pool.h"
#include "fixtures/fake_host.h"
#include "fixtures/patience.h"
#include "fixtures/servers/control_socket_win.h"
#include "leaderboard/leaderboard.h"
#include "web/web.h"

namespace {

namespace lb = tsn::leaderboard;
using nlohmann::json;

// A global because useClock is given a plain function, which cannot carry state of its own. Time
// moves only when a test changes this.
std::chrono::steady_clock::time_point clockNow{};
std::chrono::steady_clock::time_point fakeNow() { return clockNow; }

// Finds the first header of that name in a request the site recorded as [name, value] pairs. Case
// is ignored, as HTTP header names do not depend on it; a missing header gives nullopt.
std::optional<std::string> header(const json& request, const std::string& name) {
  for (const json& pair : request["headers"]) {
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
  }
  return std::nullopt;
}

// The values are chosen to be easy to damage on the way: the name has a letter outside ASCII, and
// 0.1f has no exact value in binary.
lb::RunReport aReport() {
  lb::RunReport report;
  report.encounter = 17194;
  report.lobby = "ff5a1e4d7b6b2db48f468cc33b65aee1";
  report.me = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  report.roster = {"0a1b2c3d4e5f60718293a4b5c6d7e8f9"};
  report.name = "Zoë";
  report.group = "Night Owls";
  report.killed = true;
  report.durationMs = 245123;
  report.phase = 3;
  report.remaining = 0.1f;
  report.text = "killed";
  return report;
}

// Sets up the client, web session and thread pool for each test and takes them down after it. The
// site is a separate process that outlives the tests, so it is reset over the control socket at
// both ends.
class LeaderboardSite : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    control_({{"cmd", "reset"}});
    clockNow = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    // The clock is replaced before a test queues anything, so the times of a report all come from
    // the same clock.
    lb::detail::useClock(&fakeNow);
    tsn::thread_pool::start();
    tsn::web::openAt("localhost", static_cast<std::uint16_t>(tsn::testing::firstPort("TSN_SITE_PORT")));
  }
  // Undoes SetUp in reverse: the web session closes, then the pool stops, and only then is the
  // client shut down and its clock put back.
  void TearDown() override {
    tsn::web::close();
    tsn::thread_pool::stop();
    lb::shutDown();
    lb::detail::useClock(nullptr);
    control_({{"cmd", "reset"}});
    tsn::log::end();
  }

  // The requests the site has recorded, oldest first. The reset in SetUp means they are this
  // test's own.
  json requests() { return control_({{"cmd", "requests"}})["requests"]; }

  // Frames of no time until the report's answer is taken.
  static bool answerTaken() {
    // A pending report holds an answer while a request is out. The wait therefore ends in two
    // ways: the queue is empty, because the report was accepted or given up, or the report is
    // still there without an answer, waiting for its next try. The caller has to check which.
    return tsn::testing::eventually([] {
      lb::update(0.0f);
      const auto& pending = lb::detail::pendingReports();
      return pending.empty() || !pending.front().answer.has_value();
    });
  }

  tsn::testing::ControlSocket control_{"TSN_SITE_CONTROL_PORT"};
};

TEST_F(LeaderboardSite, AReportAsTheSiteSawIt) {
  lb::queueReport(aReport());
  ASSERT_TRUE(answerTaken());
  const std::vector<lb::ReportResult> results = lb::takeResults();
  ASSERT_EQ(results.size(), 1u) << ::testing::PrintToString(tsn::testing::fakeHost().texts());
  EXPECT_EQ(results[0].encounter, 17194u);
  EXPECT_EQ(results[0].run, "run-1");
  EXPECT_TRUE(results[0].counted);

  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/api/runs");
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
  // The site's own check: the one header, compact, 15 keys sorted, each of its kind.
  EXPECT_EQ(seen[0]["problem"], nullptr) << seen[0]["problem"];
  // The body is recorded as a string inside the site's JSON, so it needs parsing a second time.
  const json body = json::parse(seen[0]["body"].get<std::string>());
  EXPECT_EQ(body.size(), 15u);
  EXPECT_EQ(body["addon"], "0.30");
  EXPECT_EQ(body["name"], "Zoë");
  // The float is widened before comparing: as a double, 0.1f is about 0.1000000015, which is not
  // equal to 0.1.
  EXPECT_EQ(body["remaining"].get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(seen[0]["ago_ms"], 0);
  EXPECT_EQ(tsn::log::errorText(), "");
}

TEST_F(LeaderboardSite, AReportTheSiteCannotTakeIsTriedFourTimesThenGivenUp) {
  // Four refusals cover the first try and the three retries. With fewer, a later try would reach
  // the site's normal answer.
  control_({{"cmd", "next"}, {"path", "/api/runs"}, {"status", 503}, {"count", 4}});
  lb::queueReport(aReport());
  // One round per wait: take the refusal of the last try, go to 1 ms before the next is due, then
  // over it. The third round sends the fourth try, whose refusal is taken after the loop.
  for (const int waitMs : {5000, 20000, 60000}) {
    ASSERT_TRUE(answerTaken());
    ASSERT_EQ(lb::detail::pendingReports().size(), 1u);
    // The clock and the frame time given to update move by the same amount, so that ago_ms in the
    // requests agrees with the waits.
    clockNow += std::chrono::milliseconds(waitMs - 1);
    lb::update(static_cast<float>(waitMs - 1));
    EXPECT_FALSE(lb::detail::pendingReports().front().answer.has_value()) << "sent before its wait";
    clockNow += std::chrono::milliseconds(1);
    // This last millisecond completes the wait and sends the report again, which the next
    // answerTaken relies on.
    lb::update(1.0f);
  }
  ASSERT_TRUE(answerTaken());
  EXPECT_TRUE(lb::detail::pendingReports().empty());
  const std::vector<std::string> lines = tsn::testing::fakeHost().texts();
  EXPECT_EQ(lines.back(), "leaderboard: gave up on a report after 4 tries, status 503, error 0");
  const json seen = requests();
  ASSERT_EQ(seen.size(), 4u);
  std::vector<int> agos;
  for (const json& request : seen) agos.push_back(request["ago_ms"].get<int>());
  // The waits add up: 5000, then 5000 + 20000 = 25000, then 25000 + 60000 = 85000. A retry states
  // its age anew instead of repeating the first body.
  EXPECT_EQ(agos, (std::vector<int>{0, 5000, 25000, 85000}));
}

TEST_F(LeaderboardSite, ABoardFetchedAndRead) {
  lb::fetchBoard(17172);
  // The state changes at once in fetchBoard, before any update; the polling below depends on that,
  // or it could end before the fetch began.
  EXPECT_EQ(lb::boardState(), lb::BoardState::Fetching);
  ASSERT_TRUE(tsn::testing::eventually([] {
    lb::update(0.0f);
    return lb::boardState() != lb::BoardState::Fetching;
  }));
  ASSERT_EQ(lb::boardState(), lb::BoardState::Ready) << tsn::log::errorText();
  const lb::Board& board = lb::board();
  EXPECT_EQ(board.encounter, 17172);
  ASSERT_EQ(board.runs.size(), 2u);
  EXPECT_EQ(board.runs[0].id, "r-kill");
  // Milliseconds since 1970 do not fit in 32 bits, so this also checks the width of the field.
  EXPECT_EQ(board.runs[0].endedMs, 1735689600123);
  EXPECT_EQ(board.runs[0].log, "https://logs.example/r-kill");
  ASSERT_EQ(board.runs[0].players.size(), 2u);
  EXPECT_EQ(board.runs[0].players[1].name, "Zoë");
  // A run without a duration reads as nullopt, which keeps it apart from a duration of 0.
  EXPECT_EQ(board.runs[1].durationMs, std::nullopt);
  // 0.375 is 3/8 and exact in binary, so plain equality is enough.
  EXPECT_EQ(board.runs[1].remaining, 0.375f);

  // A board the site has no file of: refused, and said so once.
  lb::fetchBoard(4000000000u);
  ASSERT_TRUE(tsn::testing::eventually([] {
    lb::update(0.0f);
    return lb::boardState() != lb::BoardState::Fetching;
  }));
  EXPECT_EQ(lb::boardState(), lb::BoardState::Failed);
  EXPECT_EQ(tsn::log::errorText(), "The leaderboard refused to show a board: HTTP 404, no such board");
  EXPECT_EQ(requests()[1]["path"], "/api/boards/4000000000");
}

TEST_F(LeaderboardSite, LogEditsAsTheSiteAnswersThem) {
  // The two prepared answers are used up in order, and the third edit gets the site's own answer.
  // The rows below follow that order.
  control_({{"cmd", "next"}, {"path", "/api/runs/log"}, {"status", 403}, {"body", "not yours"}});
  control_({{"cmd", "next"}, {"path", "/api/runs/log"}, {"status", 500}});
  const struct {
    bool ok;
    // The text of a 403 is passed on as the site wrote it, a 500 gets the client's general
    // message, and success has no text.
    const char* text;
  } expected[] = {{false, "not yours"}, {false, "The leaderboard cannot be reached."}, {true, ""}};
  for (const auto& row : expected) {
    lb::sendLogEdit({"r-kill", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", "https://logs.example/ünï"});
    std::optional<lb::LogEditResult> result;
    // The poll itself takes the result, so the lambda stores it outside for the checks. Waiting
    // here before the next edit keeps each answer with its row.
    ASSERT_TRUE(tsn::testing::eventually([&] {
      lb::update(0.0f);
      result = lb::takeLogEditResult();
      return result.has_value();
    }));
    EXPECT_EQ(result->ok, row.ok);
    EXPECT_EQ(result->text, row.text);
  }
  const json seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const json& request : seen) {
    EXPECT_EQ(request["path"], "/api/runs/log");
    EXPECT_EQ(request["problem"], nullptr) << request["problem"];
  }
  // Compared as text, not as parsed JSON, so key order, spacing and the unescaped UTF-8 letters
  // all count. The keys are sorted, though the edit was given as run, me, log.
  EXPECT_EQ(seen[0]["body"], R"({"log":"https://logs.example/ünï","me":"0a1b2c3d4e5f60718293a4b5c6d7e8f9","run":"r-kill"})");
}

}  // namespace

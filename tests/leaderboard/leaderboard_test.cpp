// The leaderboard client as the frame drives it: a fake site behind the web
// session's seam, jobs run where they are posted, a steady clock and a lobby of
// the test's own. Reports and their retries, refusals, boards read strictly,
// log edits and links, the squad's group, the settings, and a steady frame.
#include "leaderboard/leaderboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/text.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/fake_host.h"
#include "fixtures/json_mutation.h"
#include "framework/squad_lobby.h"

namespace tsn::leaderboard {
// Kept in the result's own namespace because GoogleTest finds PrintTo by argument-dependent
// lookup. A failed comparison then prints the four fields instead of raw bytes, with an absent
// personal best shown as none.
void PrintTo(const ReportResult& r, std::ostream* out) {
  *out << "{" << r.encounter << ", " << r.run << ", " << r.counted << ", " << r.personalBest.value_or("none") << "}";
}
}  // namespace tsn::leaderboard

namespace {

namespace lb = tsn::leaderboard;
using nlohmann::json;
using tsn::web::Answer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// The fake site: the planned answers in turn (then the default), every request kept.
// ---------------------------------------------------------------------------
struct SeenRequest {
  std::wstring method;
  std::wstring path;
  std::string body;
  // The byte limit the client passed along with the request. The fake keeps it for a test to check
  // and does not apply it to its answers.
  std::uint64_t limit;
};

// Shared by the whole test program, because the request seam takes a plain function that can carry
// no state. Assigning an empty value restores the default answer, a readable 200 for a run not
// counted, so a test that plans too few answers sees a success and not a failure.
struct FakeSite {
  std::deque<Answer> planned;
  Answer otherwise{200, R"({"run":"r0","counted":false,"personal_best":null})", 0};
  std::vector<SeenRequest> seen;
};
FakeSite site;

// Matches the web session's request signature, and the last parameter goes unused. The views are
// copied into owned strings because the caller's text may be gone by the time a test looks. The
// request is recorded before an answer is picked, so the default answer's requests are kept too.
Answer fakeRequest(std::wstring_view method, std::wstring_view path, std::string_view body, std::uint64_t limit,
                   std::atomic<std::uint64_t>*) {
  site.seen.push_back({std::wstring(method), std::wstring(path), std::string(body), limit});
  if (site.planned.empty()) return site.otherwise;
  Answer answer = site.planned.front();
  site.planned.pop_front();
  return answer;
}

// Jobs run where they are posted, so an answer is ready at the next frame; a
// job dropped unrun leaves a broken promise, as a stopped pool does.
int jobsToDrop = 0;
// The counter runs down first, so the earliest jobs are lost and the later ones run. With
// jobsToDrop at 1, a report's first sending vanishes and its retry gets through. The job is held
// by value, so returning early destroys it along with the promise inside it.
bool inlinePost(std::function<void()> job) {
  if (jobsToDrop > 0) {
    --jobsToDrop;
    return false;
  }
  job();
  return true;
}

// Moves only when a test moves it, and apart from the milliseconds handed to update. A test that
// waits out a retry moves both by the same amount, so that measured time and frame time agree.
std::chrono::steady_clock::time_point clockNow{};
std::chrono::steady_clock::time_point fakeNow() { return clockNow; }

std::vector<std::wstring> opened;
// Stands in for the shell: it keeps the target and reports success, so no browser starts during a
// test run.
bool recordOpen(const std::wstring& target) {
  opened.push_back(target);
  return true;
}

// A complete report, with the sender also among the roster. Tests that need to tell two reports
// apart pass different encounters, since the other fields are the same on each call.
lb::RunReport aReport(std::uint32_t encounter = 17194) {
  lb::RunReport report;
  report.encounter = encounter;
  report.lobby = "ff5a1e4d7b6b2db48f468cc33b65aee1";
  report.me = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  report.roster = {"1b2c3d4e5f60718293a4b5c6d7e8f90a", "0a1b2c3d4e5f60718293a4b5c6d7e8f9"};
  report.name = "Kit";
  report.group = "Night Owls";
  report.killed = true;
  report.durationMs = 245123;
  report.phase = 3;
  // A tenth has no exact float, so the value sent shows whether the float was widened unrounded:
  // it must appear as 0.10000000149011612.
  report.remaining = 0.1f;
  report.text = "phase 3, remaining 0.1000, 10.0%";
  report.disconnectedMs = 1200;
  return report;
}

// The client keeps its state in its own namespace and not in an object the fixture owns, so each
// test must start by clearing what the one before it left. The fixture puts the fakes behind the
// seams, hands the tests a lobby, and takes the fakes out again afterwards.
class LeaderboardTest : public ::testing::Test {
 protected:
  // The fakes are reset and installed before the client is touched, so the settings read and the
  // shutdown below already run against them. Window settings are not reset here; a test that
  // changes them has to put them back itself.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    site = {};
    opened.clear();
    jobsToDrop = 0;
    clockNow = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    tsn::web::useRequest(&fakeRequest);
    lb::detail::usePost(&inlinePost);
    lb::detail::useClock(&fakeNow);
    lb::detail::useShellOpen(&recordOpen);
    lb::readSettings(json{{"name", ""}, {"group", ""}});
    lb::shutDown();
  }
  // The client is shut down while the fakes are still installed, so nothing it does on the way out
  // reaches a real clock, pool or site. The log closes last and can still take a line from that
  // shutdown.
  void TearDown() override {
    lb::shutDown();
    lb::detail::useShellOpen(nullptr);
    lb::detail::useClock(nullptr);
    lb::detail::usePost(nullptr);
    tsn::web::useRequest(nullptr);
    tsn::log::end();
  }

  // The commander's settings under encounter 0, as the lobby holds them.
  void setLobbyGroup(const json& values) {
    lobby_.state.settings[0] = {"group", values};
    // The generation moves with the values, so a reader that compares generations notices the
    // change.
    ++lobby_.state.generation;
  }

  static std::vector<std::string> lines() { return tsn::testing::fakeHost().texts(); }
  static void clearLines() { tsn::testing::fakeHost().lines.clear(); }

  // Frames until no report is on its way: a frame of no time takes an answer,
  // frames of a second each wait out a retry, the clock moving with them.
  static void sendAll() {
    // The cap turns a report that is stuck into a failed assertion instead of a hang. The longest
    // planned case needs 89 frames: 5 + 20 + 60 frames of a second each for the waits, and four
    // more to take the answers.
    for (int frame = 0; frame < 1000 && !lb::detail::pendingReports().empty(); ++frame) {
      if (lb::detail::pendingReports().front().answer) {
        lb::update(0.0f);
      } else {
        clockNow += std::chrono::seconds(1);
        lb::update(1000.0f);
      }
    }
    // A fatal assertion returns from this helper only, so the calling test carries on with its own
    // checks after a failure here.
    ASSERT_THAT(lb::detail::pendingReports(), IsEmpty()) << "a report never left the list";
  }

  // Reads the ages back from the bodies the site received, so a dropped job leaves no entry. Other
  // paths are skipped before parsing, since a board request has an empty body that json::parse
  // would throw on.
  static std::vector<int> agoOfEachSending() {
    std::vector<int> agos;
    for (const SeenRequest& request : site.seen) {
      if (request.path == L"/api/runs") agos.push_back(json::parse(request.body)["ago_ms"].get<int>());
    }
    return agos;
  }

  tsn::testing::FakeSquadLobby lobby_;
};

// ---------------------------------------------------------------------------
// Reports: what each answer comes to.
// ---------------------------------------------------------------------------
struct ReportRow {
  const char* name;
  std::vector<Answer> answers;
  int dropped;  // jobs that never run, first
  // The ago_ms of each request that reached the site, in milliseconds and in order. The waits add
  // up: 5, 20 and 60 seconds between sendings give 0, 5000, 25000 and 85000.
  std::vector<int> agos;
  std::vector<std::string> lines;  // the log's, in order
  std::vector<lb::ReportResult> results;
};

// The rows pin down three outcomes. Status 0 and the 500s are tried again, up to four sendings in
// all. The 400s are dropped at once, with 499 and 500 marking the border. A 200 is final even when
// its body does not read, because sending the report again could record the run twice.
TEST_F(LeaderboardTest, EachAnswerToAReportComesToItsLinesAndResults) {
  const std::string retry = "leaderboard: a report did not reach it, status 503, error 0; trying again";
  const ReportRow rows[] = {
      {"503 four times: sent 5, 20 and 60 s apart, then given up",
       {{503, "busy", 0}, {503, "busy", 0}, {503, "busy", 0}, {503, "busy", 0}},
       0,
       {0, 5000, 25000, 85000},
       {retry, retry, retry, "leaderboard: gave up on a report after 4 tries, status 503, error 0"},
       {}},
      {"counted, a personal best",
       {{200, R"({"run":"r1","counted":true,"personal_best":"4:05.123"})", 0}},
       0,
       {0},
       {"leaderboard: run r1 counted, a personal best of 4:05.123"},
       {{17194, "r1", true, "4:05.123"}}},
      {"not counted, no personal best",
       {{200, R"({"run":"r2","counted":false,"personal_best":null})", 0}},
       0,
       {0},
       {"leaderboard: run r2 not counted"},
       {{17194, "r2", false, std::nullopt}}},
      {"not reached twice, then counted",
       {{0, "", 12029}, {0, "", 12002}, {200, R"({"run":"r3","counted":true,"personal_best":null})", 0}},
       0,
       {0, 5000, 25000},
       {"leaderboard: a report did not reach it, status 0, error 12029; trying again",
        "leaderboard: a report did not reach it, status 0, error 12002; trying again",
        "leaderboard: run r3 counted"},
       {{17194, "r3", true, std::nullopt}}},
      {"a job that never ran is status 0, error 0, and tried again",
       {{200, R"({"run":"r4","counted":true,"personal_best":null})", 0}},
       1,
       {5000},
       {"leaderboard: a report did not reach it, status 0, error 0; trying again", "leaderboard: run r4 counted"},
       {{17194, "r4", true, std::nullopt}}},
      {"a body that does not read: its error, no retry",
       {{200, R"({"run":"r5","counted":tru)", 0}},
       0,
       {0},
       {"ERROR  The leaderboard's answer did not read: "},
       {}},
      {"a personal best that is a number does not read",
       {{200, R"({"run":"r6","counted":true,"personal_best":245})", 0}},
       0,
       {0},
       {"ERROR  The leaderboard's answer did not read: /personal_best is neither a string nor null"},
       {}},
      {"an answer without its run does not read",
       {{200, R"({"counted":true,"personal_best":null})", 0}},
       0,
       {0},
       {"ERROR  The leaderboard's answer did not read: /run is missing"},
       {}},
      {"404: refused and dropped at once",
       {{404, "no such encounter", 0}},
       0,
       {0},
       {"ERROR  The leaderboard refused a report: HTTP 404, no such encounter"},
       {}},
      {"499 is a refusal too, 500 is not",
       {{500, "oops", 0}, {499, "enough", 0}},
       0,
       {0, 5000},
       {"leaderboard: a report did not reach it, status 500, error 0; trying again",
        "ERROR  The leaderboard refused a report: HTTP 499, enough"},
       {}},
  };
  for (const ReportRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears any report or result a failed row left behind, so one failure does not spill into the
    // rows after it.
    lb::shutDown();
    site = {};
    clearLines();
    // The answers and the dropped jobs must be set before queueReport, which posts the first
    // sending at once. With inline jobs the site has already been asked by the time it returns.
    site.planned.assign(row.answers.begin(), row.answers.end());
    jobsToDrop = row.dropped;
    lb::queueReport(aReport());
    sendAll();
    EXPECT_EQ(agoOfEachSending(), row.agos);
    const std::vector<std::string> seen = lines();
    // The count is checked fatally first because the loop below indexes the expected lines by
    // position. Lines are compared by their start, which leaves room for the JSON parser's own
    // wording after a read error.
    ASSERT_EQ(seen.size(), row.lines.size()) << ::testing::PrintToString(seen);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_THAT(seen[i], ::testing::StartsWith(row.lines[i]));
    // takeResults hands over the results and empties the list, so the second call must find
    // nothing. A result handed out twice would be acted on twice.
    EXPECT_THAT(lb::takeResults(), ElementsAreArray(row.results));
    EXPECT_THAT(lb::takeResults(), IsEmpty()) << "the results were not taken whole";
  }
}

TEST_F(LeaderboardTest, AReportIsSentAsTheSiteReadsIt) {
  lb::RunReport report = aReport();
  // The byte 0xFF cannot occur in UTF-8, and the JSON library's default dump throws on it. The
  // body must carry U+FFFD in its place, the three bytes EF BF BD, so that a malformed name does
  // not cost the player the report.
  report.name = "K\xC3\xAFt \xFF";  // an accented letter, and a byte that is no UTF-8
  // This and the age below are filled in by the client at sending. Whatever the caller put there
  // must not reach the site: the body shows 0.30 and 0 instead.
  report.addon = "left for the leaderboard";
  report.agoMs = 777;
  lb::queueReport(report);
  ASSERT_EQ(site.seen.size(), 1u);
  EXPECT_EQ(site.seen[0].method, L"POST");
  EXPECT_EQ(site.seen[0].path, L"/api/runs");
  // The limit is 4 MiB, or 4,194,304 bytes, the same size at which the board tests expect a body
  // to be refused.
  EXPECT_EQ(site.seen[0].limit, 0x400000u);
  // Compact, sorted, the version stamped, ago_ms measured, the float's own double.
  EXPECT_EQ(site.seen[0].body,
            R"({"addon":"0.30","ago_ms":0,"disconnected_ms":1200,"duration_ms":245123,"encounter":17194,)"
            R"("group":"Night Owls","killed":true,"lobby":"ff5a1e4d7b6b2db48f468cc33b65aee1",)"
            R"("me":"0a1b2c3d4e5f60718293a4b5c6d7e8f9","name":"Kït )"
            "\xEF\xBF\xBD"
            R"(","phase":3,"remaining":0.10000000149011612,)"
            R"("roster":["1b2c3d4e5f60718293a4b5c6d7e8f90a","0a1b2c3d4e5f60718293a4b5c6d7e8f9"],)"
            R"("text":"phase 3, remaining 0.1000, 10.0%","v":1})");
  // Parsing the body again shows it is valid JSON and holds exactly 15 distinct keys. A field
  // added to the report changes both this count and the text above.
  EXPECT_EQ(json::parse(site.seen[0].body).size(), 15u);
}

// Both reports are posted as they are queued, so the planned answers go 503 to the first, 200 to
// the second and 503 to the first one's retry. A single frame then has to keep one entry and
// remove the one after it, which is where a slip in walking the list would show.
TEST_F(LeaderboardTest, AReportWaitingToRetryKeepsItsPlaceWhileOthersLeave) {
  site.planned = {
      {503, "", 0}, {200, R"({"run":"second","counted":true,"personal_best":null})", 0}, {503, "", 0}};
  lb::queueReport(aReport(1));
  lb::queueReport(aReport(2));
  lb::update(0.0f);
  ASSERT_EQ(lb::detail::pendingReports().size(), 1u);
  EXPECT_EQ(lb::detail::pendingReports()[0].report.encounter, 1u);
  EXPECT_EQ(lb::detail::pendingReports()[0].tries, 1);
  EXPECT_THAT(lb::takeResults(), ElementsAre(lb::ReportResult{2, "second", true, std::nullopt}));
  // Not yet: 4999 ms of the 5000.
  clockNow += std::chrono::milliseconds(4999);
  lb::update(4999.0f);
  EXPECT_EQ(site.seen.size(), 2u);
  clockNow += std::chrono::milliseconds(1);
  lb::update(1.0f);
  EXPECT_EQ(site.seen.size(), 3u);
  EXPECT_EQ(agoOfEachSending(), (std::vector<int>{0, 0, 5000}));
  // Unsent reports are lost at unload.
  lb::update(0.0f);
  // The retry's 503 has put the report back to waiting. The shutdown must drop it: the 60,000 ms
  // frame that follows is longer than its next wait of 20 seconds, and still no fourth request
  // goes out.
  ASSERT_EQ(lb::detail::pendingReports().size(), 1u);
  lb::shutDown();
  lb::update(60000.0f);
  EXPECT_EQ(site.seen.size(), 3u);
  EXPECT_THAT(lb::detail::pendingReports(), IsEmpty());
}

TEST_F(LeaderboardTest, ARefusalIsOneBoundedLineEachDistinctTextOnce) {
  // 4 MiB of the site's, with a line break that could forge a line of its own.
  std::string huge = "refused\nWARN  forged";
  // Resizing keeps the opening text and fills the rest with x, up to the 4 MiB limit.
  huge.resize(0x400000, 'x');
  // Four refusals make three lines. The second repeats the one just before it and is left out,
  // while the fourth matches the first but follows the 403, so it is logged again. Only repeats in
  // a row are silenced.
  site.planned = {{404, "no such run", 0}, {404, "no such run", 0}, {403, huge, 0}, {404, "no such run", 0}};
  for (int i = 0; i < 4; ++i) {
    lb::queueReport(aReport());
    sendAll();
  }
  const std::vector<std::string> seen = lines();
  ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[0], "ERROR  The leaderboard refused a report: HTTP 404, no such run");
  EXPECT_THAT(seen[1], ::testing::StartsWith(R"(ERROR  The leaderboard refused a report: HTTP 403, refused\nWARN  forged)"));
  // The prefix is about 50 characters, the quoted text is cut near 1024 and three dots follow,
  // some 1,080 in all. The raw string above expects the line break as a backslash and an n, which
  // keeps the refusal on a single log line.
  EXPECT_LT(seen[1].size(), 1100u);
  EXPECT_THAT(seen[1], ::testing::EndsWith("xxx..."));
  EXPECT_EQ(seen[2], seen[0]) << "a refusal after another is logged again";
  EXPECT_THAT(tsn::log::errorText(), HasSubstr("HTTP 404, no such run"));
}

// ---------------------------------------------------------------------------
// Boards
// ---------------------------------------------------------------------------
json aBoard() {
  // The two runs cover both sides of each optional value: the kill has a duration and a log link,
  // the wipe has null for both. The wipe's 0.375 is exact in binary, so a test can compare the
  // float directly. Tests that change a board start from a fresh copy.
  return json::parse(R"({"encounter": 17172, "runs": [
    {"id": "r-kill", "ended_ms": 1735689600123, "group": "Night Owls", "killed": true, "duration_ms": 245123,
     "phase": 3, "remaining": 0, "text": "killed", "log": "https://logs.example/r-kill",
     "players": [{"id": "ff5a", "name": "Kit", "best_progress": true, "fastest_kill": true},
                 {"id": "0a1b", "name": "Zoë", "best_progress": false, "fastest_kill": true}]},
    {"id": "r-wipe", "ended_ms": 1735686000000, "group": "", "killed": false, "duration_ms": null,
     "phase": 2, "remaining": 0.375, "text": "phase 2, 37.5%", "log": null,
     "players": [{"id": "0a1b", "name": "Zoë", "best_progress": true, "fastest_kill": false}]}]})");
}

struct BoardRow {
  const char* name;
  Answer answer;
  lb::BoardState state;
  // A line that begins with ERROR is the expected start in full. Any other text is only the reason
  // and is put after the common prefix. An empty one accepts whatever reason the parser gives.
  const char* line;  // the one line logged, or none
};

// Replaces the value at a JSON pointer and leaves the rest of the board valid. With status 200, a
// failure can then come only from reading that one value. The other helper does the same for a
// missing key of the first run.
Answer boardWith(const char* pointer, const json& value) {
  json board = aBoard();
  board[json::json_pointer(pointer)] = value;
  return {200, board.dump(), 0};
}
Answer boardWithout(const char* key) {
  json board = aBoard();
  board["runs"][0].erase(key);
  return {200, board.dump(), 0};
}

// One bad value fails the whole board, and the line names it by its path. The numbers sit just
// past their types: 9223372036854775808 is one above the signed 64-bit maximum, while 2147483648
// and -2147483649 are one outside signed 32 bits. 4294967295 would fit an unsigned encounter but
// not the signed one a board holds. 1e39 is a fine double, yet larger than any finite float.
TEST_F(LeaderboardTest, ABoardIsReadWholeOrNotAtAll) {
  const std::string failed = "ERROR  A board from the leaderboard did not read: ";
  const BoardRow rows[] = {
      {"the board", {200, aBoard().dump(), 0}, lb::BoardState::Ready, nullptr},
      {"a run without its players", boardWithout("players"), lb::BoardState::Failed, "/runs/0/players is missing"},
      {"a run without its group", boardWithout("group"), lb::BoardState::Failed, "/runs/0/group is missing"},
      {"a run without its duration", boardWithout("duration_ms"), lb::BoardState::Failed,
       "/runs/0/duration_ms is missing"},
      {"ended_ms 1e300", boardWith("/runs/0/ended_ms", 1e300), lb::BoardState::Failed,
       "/runs/0/ended_ms is beyond its integer's range"},
      {"ended_ms past 64 bits", boardWith("/runs/1/ended_ms", 9223372036854775808ull), lb::BoardState::Failed,
       "/runs/1/ended_ms is beyond its integer's range"},
      {"remaining 1e39", boardWith("/runs/1/remaining", 1e39), lb::BoardState::Failed,
       "/runs/1/remaining is beyond a float's range"},
      {"phase past 32 bits", boardWith("/runs/0/phase", 2147483648ll), lb::BoardState::Failed,
       "/runs/0/phase is beyond its integer's range"},
      {"duration_ms below 32 bits", boardWith("/runs/0/duration_ms", -2147483649ll), lb::BoardState::Failed,
       "/runs/0/duration_ms is beyond its integer's range"},
      {"the encounter past 32 bits", boardWith("/encounter", 4294967295u), lb::BoardState::Failed,
       "/encounter is beyond its integer's range"},
      {"phase a boolean", boardWith("/runs/0/phase", true), lb::BoardState::Failed, "/runs/0/phase is not a number"},
      {"killed a number", boardWith("/runs/0/killed", 1), lb::BoardState::Failed, "/runs/0/killed is not a boolean"},
      {"a log of a number", boardWith("/runs/0/log", 5), lb::BoardState::Failed,
       "/runs/0/log is neither a string nor null"},
      {"a player's fastest kill a string", boardWith("/runs/0/players/1/fastest_kill", "yes"),
       lb::BoardState::Failed, "/runs/0/players/1/fastest_kill is not a boolean"},
      {"a player that is a string", boardWith("/runs/1/players/0", "Zoë"), lb::BoardState::Failed,
       "/runs/1/players/0 is not an object"},
      {"runs an object", boardWith("/runs", json::object()), lb::BoardState::Failed, "/runs is not an array"},
      {"an array for a board", {200, "[]", 0}, lb::BoardState::Failed, "the board is not an object"},
      {"not JSON", {200, "{\"encounter\":", 0}, lb::BoardState::Failed, ""},
      {"404: refused", {404, "no board", 0}, lb::BoardState::Failed,
       "ERROR  The leaderboard refused to show a board: HTTP 404, no board"},
      {"503: failed without a line", {503, "busy", 0}, lb::BoardState::Failed, nullptr},
      {"not reached: failed without a line", {0, "", 12029}, lb::BoardState::Failed, nullptr},
  };
  for (const BoardRow& row : rows) {
    SCOPED_TRACE(row.name);
    lb::shutDown();
    site = {};
    clearLines();
    site.planned = {row.answer};
    lb::fetchBoard(17172);
    // The fake has already answered inside fetchBoard, but the state may change only in update.
    // Callers therefore see Fetching until the next frame, however fast the site is.
    EXPECT_EQ(lb::boardState(), lb::BoardState::Fetching);
    lb::update(0.0f);
    EXPECT_EQ(lb::boardState(), row.state);
    ASSERT_EQ(site.seen.size(), 1u);
    EXPECT_EQ(site.seen[0].method, L"GET");
    EXPECT_EQ(site.seen[0].path, L"/api/boards/17172");
    EXPECT_EQ(site.seen[0].body, "");
    const std::vector<std::string> seen = lines();
    if (row.line == nullptr) {
      EXPECT_THAT(seen, IsEmpty());
    } else {
      ASSERT_EQ(seen.size(), 1u);
      const std::string wanted = std::string(row.line).starts_with("ERROR") ? row.line : failed + row.line;
      EXPECT_THAT(seen[0], ::testing::StartsWith(wanted));
    }
    if (row.state == lb::BoardState::Failed) {
      // A failed board must leave no runs behind, so that half of a refused answer is not shown.
      EXPECT_THAT(lb::board().runs, IsEmpty());
    }
  }
}

TEST_F(LeaderboardTest, TheBoardAsRead) {
  json board = aBoard();
  board["encounter"] = true;  // a boolean is taken as 0 or 1
  // A fraction is cut toward zero, not rounded: 2.9 must read as phase 2.
  board["runs"][1]["phase"] = 2.9;
  site.planned = {{200, board.dump(), 0}};
  lb::fetchBoard(17172);
  lb::update(0.0f);
  ASSERT_EQ(lb::boardState(), lb::BoardState::Ready);
  const lb::Board& read = lb::board();
  EXPECT_EQ(read.encounter, 1);
  ASSERT_EQ(read.runs.size(), 2u);
  const lb::BoardRun& kill = read.runs[0];
  EXPECT_EQ(kill.id, "r-kill");
  // This time in milliseconds is far beyond 32 bits, so a narrower field anywhere on the way would
  // change it.
  EXPECT_EQ(kill.endedMs, 1735689600123);
  EXPECT_EQ(kill.group, "Night Owls");
  EXPECT_TRUE(kill.killed);
  EXPECT_EQ(kill.durationMs, 245123);
  EXPECT_EQ(kill.phase, 3);
  EXPECT_EQ(kill.text, "killed");
  EXPECT_EQ(kill.log, "https://logs.example/r-kill");
  ASSERT_EQ(kill.players.size(), 2u);
  EXPECT_EQ(kill.players[1].name, "Zoë");
  EXPECT_FALSE(kill.players[1].bestProgress);
  EXPECT_TRUE(kill.players[1].fastestKill);
  const lb::BoardRun& wipe = read.runs[1];
  EXPECT_EQ(wipe.durationMs, std::nullopt);
  EXPECT_EQ(wipe.log, std::nullopt);
  EXPECT_EQ(wipe.phase, 2);
  EXPECT_EQ(wipe.remaining, 0.375f);

  // A fetch in flight is replaced: only the last one's answer is read. A
  // failed fetch keeps nothing of its own.
  site.planned = {{200, R"({"encounter":1,"runs":[]})", 0}, {200, R"({"encounter":2,"runs":[]})", 0}};
  // Both bodies are valid boards, so reading the replaced one would show as encounter 1. The empty
  // log below shows that giving up a fetch is not treated as an error.
  lb::fetchBoard(1);
  lb::fetchBoard(2);
  lb::update(0.0f);
  EXPECT_EQ(lb::boardState(), lb::BoardState::Ready);
  EXPECT_EQ(lb::board().encounter, 2);
  EXPECT_THAT(lines(), IsEmpty());
}

// Seeded mutations of boards and report answers through the readers: each read
// whole, or refused with one line, and nothing the sanitizers see.
TEST_F(LeaderboardTest, MutatedBoardsAndAnswersAreReadWholeOrRefused) {
  // The seed is fixed and the standard defines this engine's sequence, so the iteration number in
  // a failure's trace leads back to the same input. Adding or removing a draw changes all the
  // inputs that follow.
  std::mt19937 engine(20240611);
  const json answer = json::parse(R"({"run":"r1","counted":true,"personal_best":"4:05.123"})");
  for (int i = 0; i < 1500; ++i) {
    SCOPED_TRACE(i);
    json board = aBoard();
    json report = answer;
    // The bound is drawn again before each round. There is at least one round, since 0 is below
    // the smallest bound of 1, and at most four, since 4 is not below the largest bound of 4.
    for (int m = 0; m < 1 + static_cast<int>(engine() % 4); ++m) {
      tsn::testing::mutate(board, engine);
      tsn::testing::mutate(report, engine);
    }
    std::string boardText = board.dump();
    std::string reportText = report.dump(-1, ' ', false, json::error_handler_t::replace);
    // About one text in four is damaged as bytes as well, so it may no longer be JSON at all.
    // Mutating the parsed value alone would test only well-formed input.
    if (engine() % 4 == 0) tsn::testing::mutateBytes(boardText, engine);
    if (engine() % 4 == 0) tsn::testing::mutateBytes(reportText, engine);

    lb::shutDown();
    clearLines();
    // Answers are handed out in order of asking, so the board must be fetched before the report is
    // queued. Swapping the two calls below would give each reader the other's text.
    site.planned = {{200, boardText, 0}, {200, reportText, 0}};
    lb::fetchBoard(17172);
    lb::queueReport(aReport());
    lb::update(0.0f);
    if (lb::boardState() == lb::BoardState::Ready) {
      // Ready promises that no run was skipped, so the count must equal the one in the text.
      // Parsing cannot throw here, since the client has just read the same text.
      ASSERT_EQ(lb::board().runs.size(), json::parse(boardText)["runs"].size());
    } else {
      ASSERT_EQ(lb::boardState(), lb::BoardState::Failed);
    }
    // One line of the board's when refused, one of the answer's either way.
    const std::vector<std::string> seen = lines();
    const auto boardRefusals = std::count_if(seen.begin(), seen.end(), [](const std::string& line) {
      return line.starts_with("ERROR  A board from the leaderboard did not read: ");
    });
    EXPECT_EQ(boardRefusals, lb::boardState() == lb::BoardState::Failed ? 1 : 0);
    // The report adds one line whether its answer reads or not, either the run's line or the
    // error. The total is therefore one, or two when the board is refused as well.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(boardRefusals) + 1) << ::testing::PrintToString(seen);
    // At most two texts of the site's, each quoted to a kibibyte.
    for (const std::string& line : seen) EXPECT_LT(line.size(), 2200u);
    // A 200 that does not read is not retried, so even a spoiled answer leaves nothing waiting.
    EXPECT_THAT(lb::detail::pendingReports(), IsEmpty());
  }

  // The biggest: 30,000 runs, and about what 4 MiB holds, at the limit and past it.
  json many = aBoard();
  const json run = json::parse(R"({"id": "r", "ended_ms": 1, "group": "", "killed": false, "duration_ms": null,
                                   "phase": 2, "remaining": 0.375, "text": "", "log": null, "players": []})");
  many["runs"] = json::array();
  // Each run takes about 131 bytes once written with its comma, some 3.93 million in all, which
  // stays under the 4,194,304 limit.
  for (int i = 0; i < 30000; ++i) many["runs"].push_back(run);
  std::string fourMiB = aBoard().dump();
  // Takes off the closing brace so that an unknown key can be added. The padding leaves two bytes
  // for the closing quote and brace, which brings the text to exactly 4 MiB. The key is ignored
  // when read, so the board keeps its two runs.
  fourMiB.pop_back();
  fourMiB += R"(,"padding":")";
  fourMiB += std::string(0x400000 - fourMiB.size() - 2, 'p');
  fourMiB += "\"}";
  ASSERT_EQ(fourMiB.size(), 0x400000u);
  // The fake does not enforce the limit, so the client itself must refuse the extra byte. That
  // byte is a trailing space, which leaves the JSON valid, so length is the only reason to fail.
  // The nested brackets come to just 200,000 bytes and test that deep input is refused without
  // exhausting the stack.
  const struct {
    const char* name;
    std::string body;
    lb::BoardState state;
    std::size_t runs;
  } largest[] = {
      {"30,000 runs", many.dump(), lb::BoardState::Ready, 30000},
      {"4 MiB", fourMiB, lb::BoardState::Ready, 2},
      {"4 MiB and one byte", fourMiB + " ", lb::BoardState::Failed, 0},
      {"deeper than a board nests", std::string(100000, '[') + std::string(100000, ']'), lb::BoardState::Failed, 0},
  };
  for (const auto& row : largest) {
    SCOPED_TRACE(row.name);
    lb::shutDown();
    clearLines();
    site.planned = {{200, row.body, 0}};
    lb::fetchBoard(17172);
    lb::update(0.0f);
    EXPECT_EQ(lb::boardState(), row.state);
    EXPECT_EQ(lb::board().runs.size(), row.runs);
    EXPECT_EQ(lines().size(), row.state == lb::BoardState::Failed ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------
// Log edits and links
// ---------------------------------------------------------------------------
TEST_F(LeaderboardTest, EachAnswerToALogEditComesToItsResult) {
  const struct {
    const char* name;
    Answer answer;
    int dropped;
    bool ok;
    std::string text;
    const char* line;
  } rows[] = {
      {"200", {200, "", 0}, 0, true, "", "leaderboard: a log edit came to status 200, error 0"},
      {"403 not yours", {403, "not yours", 0}, 0, false, "not yours",
       "leaderboard: a log edit came to status 403, error 0"},
      {"a refusal's page is cut to a kibibyte", {400, std::string(3000, 'e'), 0}, 0, false, std::string(1024, 'e'),
       "leaderboard: a log edit came to status 400, error 0"},
      {"500", {500, "oops", 0}, 0, false, "The leaderboard cannot be reached.",
       "leaderboard: a log edit came to status 500, error 0"},
      {"not reached", {0, "", 12029}, 0, false, "The leaderboard cannot be reached.",
       "leaderboard: a log edit came to status 0, error 12029"},
      {"a job that never ran", {200, "", 0}, 1, false, "The leaderboard cannot be reached.",
       "leaderboard: a log edit came to status 0, error 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lb::shutDown();
    site = {};
    clearLines();
    site.planned = {row.answer};
    jobsToDrop = row.dropped;
    EXPECT_FALSE(lb::logEditInFlight());
    lb::sendLogEdit({"r-kill", "0a1b", "https://logs.example/ünï"});
    EXPECT_TRUE(lb::logEditInFlight());
    // Nothing can be taken before a frame has read the answer, although the fake replied inside
    // sendLogEdit. After that frame the result can be taken once, and the second call finds none.
    EXPECT_EQ(lb::takeLogEditResult(), std::nullopt);
    lb::update(0.0f);
    EXPECT_FALSE(lb::logEditInFlight());
    const std::optional<lb::LogEditResult> result = lb::takeLogEditResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ok, row.ok);
    EXPECT_EQ(result->text, row.text);
    EXPECT_EQ(lb::takeLogEditResult(), std::nullopt);
    EXPECT_THAT(lines(), ElementsAre(row.line));
    // A dropped job did not reach the site, so there is no request to look at.
    if (row.dropped == 0) {
      ASSERT_EQ(site.seen.size(), 1u);
      EXPECT_EQ(site.seen[0].method, L"POST");
      EXPECT_EQ(site.seen[0].path, L"/api/runs/log");
      EXPECT_EQ(site.seen[0].body, R"({"log":"https://logs.example/ünï","me":"0a1b","run":"r-kill"})");
    }
  }
}

TEST_F(LeaderboardTest, OnlyAPlainHttpsLinkIsOpened) {
  // Fills the address up to exactly 2048 bytes, the longest link allowed; the row after it adds
  // one byte and must be refused.
  std::string longest = "https://logs.example/";
  longest.resize(2048, 'a');
  // A link is handed to the shell, which would start a program for a file path, and a quote or
  // blank could split it into further arguments. The scheme is matched by case, so capitals are
  // refused. U+0085 is a control character written as the two bytes C2 85, which a check for bytes
  // below 0x20 alone would miss.
  const struct {
    const char* name;
    std::string link;
    bool opens;
  } rows[] = {
      {"an https link", "https://logs.example/r-kill?x=1&y=2#top", true},
      {"one with letters beyond ASCII", "https://logs.example/Zoë", true},
      {"2048 bytes", longest, true},
      {"2049 bytes", longest + "a", false},
      {"plain http", "http://logs.example/r-kill", false},
      {"the scheme in capitals", "HTTPS://logs.example/r-kill", false},
      {"a file", "file:///C:/Windows/System32/calc.exe", false},
      {"a blank", "https://x.example/a b", false},
      {"a double quote", "https://x.example/a\" --new-window \"https://y.example", false},
      {"a tab", "https://x.example/a\tb", false},
      {"a line break", "https://x.example/a\r\nb", false},
      {"DEL", "https://x.example/a\x7F", false},
      {"a control beyond ASCII (U+0085)", "https://x.example/a\xC2\x85z", false},
      {"empty", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    opened.clear();
    lb::openLog(row.link);
    if (row.opens) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], tsn::text::toWide(row.link));
    } else {
      EXPECT_THAT(opened, IsEmpty());
    }
  }
  opened.clear();
  lb::openLog("https://logs.example/Zoë");
  // The expected text is spelled out with a wide escape, so this check does not lean on toWide,
  // which the table uses to build its own expectations.
  EXPECT_THAT(opened, ElementsAre(std::wstring(L"https://logs.example/Zo\u00EB")));
}

// ---------------------------------------------------------------------------
// The squad's group
// ---------------------------------------------------------------------------
TEST_F(LeaderboardTest, TheCommanderPublishesTheGroupOnceAndOthersTakeIt) {
  // Whether the player is commander decides the source. A commander's group comes from the
  // player's own settings and goes to the lobby only when the lobby holds something else and at
  // least one of the two is set. A member's comes from the lobby alone, so Mine and Me must not
  // show up. The label falls back from the group to the name, then to Unnamed group.
  const struct {
    const char* name;
    bool commander;
    std::string group, own;     // settings
    std::optional<json> lobbys; // encounter 0's values in the lobby
    std::size_t sets;           // setSettings calls over three frames
    const char* groupName;
    const char* label;
  } rows[] = {
      {"a commander with another group in the lobby", true, "Night Owls", "Kit", json{{"group", "Larks"}, {"by", "Al"}},
       1, "Night Owls", "Night Owls"},
      {"a commander with none in the lobby", true, "Night Owls", "Kit", std::nullopt, 1, "Night Owls", "Night Owls"},
      {"a commander whose settings the lobby holds", true, "Night Owls", "Kit",
       json{{"by", "Kit"}, {"group", "Night Owls"}}, 0, "Night Owls", "Night Owls"},
      {"a commander with neither, and none in the lobby", true, "", "", std::nullopt, 0, "", "Unnamed group"},
      {"a commander with a name alone", true, "", "Kit", std::nullopt, 1, "", "Kit's group"},
      {"a member: the lobby's group", false, "Mine", "Me", json{{"group", "Night Owls"}, {"by", "Kit"}}, 0,
       "Night Owls", "Night Owls"},
      {"a member: the lobby's name alone", false, "Mine", "Me", json{{"by", "Kit"}}, 0, "", "Kit's group"},
      {"a member: values of other kinds", false, "Mine", "Me", json{{"group", 5}, {"by", json::array()}}, 0, "",
       "Unnamed group"},
      {"a member: values that are no object", false, "Mine", "Me", json("Night Owls"), 0, "", "Unnamed group"},
      {"a member: nothing in the lobby", false, "Mine", "Me", std::nullopt, 0, "", "Unnamed group"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lb::shutDown();
    lobby_.state = {};
    lobby_.state.commander = row.commander;
    // Done after the lobby is reset, which would otherwise wipe the values, and before the first
    // frame, which compares them with the player's settings.
    if (row.lobbys) setLobbyGroup(*row.lobbys);
    lb::readSettings(json{{"name", row.own}, {"group", row.group}});
    // Three frames and not one, so that publishing on each frame would show as three calls where
    // one is expected.
    for (int frame = 0; frame < 3; ++frame) lb::update(16.0f);
    ASSERT_EQ(lobby_.state.sent.size(), row.sets);
    if (row.sets == 1) {
      EXPECT_EQ(lobby_.state.sent[0].first, 0u);
      EXPECT_EQ(lobby_.state.sent[0].second.difficulty, "group");
      EXPECT_EQ(lobby_.state.sent[0].second.values, (json{{"by", row.own}, {"group", row.group}}));
    }
    EXPECT_EQ(lb::groupName(), row.groupName);
    EXPECT_EQ(lb::groupLabel(), row.label);
  }

  // A name changed later goes out once more; the lobby's own change is seen.
  lb::shutDown();
  lobby_.state = {};
  lobby_.state.commander = true;
  lb::readSettings(json{{"name", "Kit"}, {"group", "Night Owls"}});
  lb::update(16.0f);
  lb::setName("Kitty");
  // Asking for the change also clears it, so a caller that gets true must save then; the next call
  // returns false.
  EXPECT_TRUE(lb::takeSettingsChanged());
  EXPECT_FALSE(lb::takeSettingsChanged());
  lb::update(16.0f);
  lb::update(16.0f);
  ASSERT_EQ(lobby_.state.sent.size(), 2u);
  EXPECT_EQ(lobby_.state.sent[1].second.values, (json{{"by", "Kitty"}, {"group", "Night Owls"}}));
  lobby_.state.commander = false;
  setLobbyGroup(json{{"group", "Larks"}});
  // No frame runs between the lobby's change and this call, so the group has to be looked up when
  // asked for and not only during update.
  EXPECT_EQ(lb::groupName(), "Larks");
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
TEST_F(LeaderboardTest, TheSettingsAsRead) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  // Names are cut to 24 bytes without splitting a letter. In the third row 23 bytes and a two-byte
  // letter make 25; a cut at 24 would keep half of the letter, so the whole letter goes and 23
  // bytes remain. Numbers take a boolean or a fraction, but flags accept only a true boolean.
  const struct {
    const char* name;
    json object;
    std::string runName, group;
    bool shown, openOnPersonalBest;
    std::uint32_t encounter;
  } rows[] = {
      {"nothing: the defaults", json::object(), "", "", false, true, 0},
      {"a name of 30 bytes: its first 24", json{{"name", thirty}}, thirty.substr(0, 24), "", false, true, 0},
      {"23 bytes then a letter of two: the 23", json{{"group", thirty.substr(0, 23) + "ë"}}, "",
       thirty.substr(0, 23), false, true, 0},
      {"a name that is no string keeps the default", json{{"name", 5}}, "", "", false, true, 0},
      {"the window's own", json{{"window_shown", true}, {"open_on_personal_best", false}, {"encounter", 17194}}, "",
       "", true, false, 17194},
      {"an encounter true is 1", json{{"encounter", true}}, "", "", false, true, 1},
      {"an encounter 7.9 is 7", json{{"encounter", 7.9}}, "", "", false, true, 7},
      {"flags of another kind keep the defaults",
       json{{"window_shown", 1}, {"open_on_personal_best", "no"}, {"encounter", "x"}}, "", "", false, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Settings outlive a row, and an unreadable value leaves the earlier one standing. Both kinds
    // are put back to their defaults first, or a row would be judged by what the last one read.
    lb::readSettings(json{{"name", ""}, {"group", ""}});
    lb::windowSettings() = {};
    lb::readSettings(row.object);
    lb::readWindowSettings(row.object);
    EXPECT_EQ(lb::name(), row.runName);
    EXPECT_EQ(lb::group(), row.group);
    EXPECT_EQ(lb::windowSettings().shown, row.shown);
    EXPECT_EQ(lb::windowSettings().openOnPersonalBest, row.openOnPersonalBest);
    EXPECT_EQ(lb::windowSettings().encounter, row.encounter);
    json written = json::object();
    lb::writeSettings(written);
    lb::writeWindowSettings(written);
    // All five keys are written even when they hold defaults, and cut names are written cut, so
    // reading the saved settings again gives the same values.
    EXPECT_EQ(written, (json{{"name", row.runName},
                             {"group", row.group},
                             {"window_shown", row.shown},
                             {"open_on_personal_best", row.openOnPersonalBest},
                             {"encounter", row.encounter}}));
  }
  // A value that does not read keeps the one read before.
  lb::readWindowSettings(json{{"encounter", 16253}});
  lb::readWindowSettings(json{{"encounter", "x"}});
  EXPECT_EQ(lb::windowSettings().encounter, 16253u);
  // Puts the defaults back for later tests, as the fixture does not reset the window's settings.
  lb::windowSettings() = {};

  // The window's setters cut as the reader does, and mark a change only when there is one.
  lb::setGroup(thirty);
  EXPECT_EQ(lb::group(), thirty.substr(0, 24));
  EXPECT_TRUE(lb::takeSettingsChanged());
  // The text is cut before it is compared. The full 30 bytes differ from the 24 held, so comparing
  // first would mark a change on each call and save the settings for nothing.
  lb::setGroup(thirty);
  EXPECT_FALSE(lb::takeSettingsChanged());
}

// ---------------------------------------------------------------------------
// A steady frame
// ---------------------------------------------------------------------------
TEST_F(LeaderboardTest, ASteadyFrameAllocatesNothing) {
  // A commander whose group the lobby holds, a board shown, a report waiting to retry.
  lobby_.state.commander = true;
  lb::readSettings(json{{"name", "Kit"}, {"group", "Night Owls"}});
  // Taken in the order of asking: the board, the report's first sending, then its retry.
  site.planned = {{200, aBoard().dump(), 0}, {503, "", 0}, {503, "", 0}};
  lb::fetchBoard(17172);
  lb::queueReport(aReport());
  lb::update(0.0f);
  lb::update(0.0f);
  // Five seconds is the first wait, so the next frame sends the retry and the one after it takes
  // the second 503. The report then waits 20 seconds.
  clockNow += std::chrono::seconds(5);
  lb::update(5000.0f);
  lb::update(0.0f);
  ASSERT_EQ(lb::detail::pendingReports().size(), 1u);
  ASSERT_EQ(lb::detail::pendingReports()[0].tries, 2);
  ASSERT_EQ(lobby_.state.sent.size(), 1u);
  // Read only after the setup has settled, so the fetch, the sendings and the one publication to
  // the lobby are not counted.
  const long before = tsn::testing::allocationsSoFar();
  // 1000 frames of 16 ms come to 16 seconds, short of the 20 the report is waiting for. A longer
  // loop or longer frames would bring a sending into the measured stretch, and that allocates.
  for (int frame = 0; frame < 1000; ++frame) lb::update(16.0f);
  EXPECT_EQ(tsn::testing::allocationsSoFar() - before, 0);
  EXPECT_EQ(lobby_.state.sent.size(), 1u);
  EXPECT_EQ(lb::boardState(), lb::BoardState::Ready);
}

}  // namespace

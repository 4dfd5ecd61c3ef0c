/*
 * Runs the log against a fake host and checks what reaches it. The fixture plants hostLog in a
 * host record and installs a notice sink, so each log call ends up in hostLines, notices or the
 * kept error text. Forwarding to the host is on only between begin and end, and begin also empties
 * the error text. The recording lists are globals shared by the tests, so each fixture empties
 * those it uses before a test runs. The first-run trace tests need no host: they pass traceLog
 * straight to the trace and read back the order of its lines.
 */
#include "core/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The defaulted comparison covers level, channel and text, so a matcher on a HostLine also fails
// when only the level or the prefix differs.
struct HostLine {
  int level;
  std::string channel;
  std::string text;
  bool operator==(const HostLine&) const = default;
};

// Seconds are compared exactly, which works because 5.0 and 2.5 have exact float values.
struct Notice {
  tsn::notices::Kind kind;
  float seconds;
  std::string text;
  bool operator==(const Notice&) const = default;
};

// Held by hostLog and traceLog while they append. The test with eight threads relies on it.
std::mutex recordMutex;
std::vector<HostLine> hostLines;
std::vector<Notice> notices;
int noticeClears = 0;

void hostLog(int level, const char* channel, const char* text) {
  std::lock_guard lock(recordMutex);
  // Copies both C strings, so the record stays valid after the caller's buffers are gone.
  hostLines.push_back({level, channel, text});
}

void pushNotice(tsn::notices::Kind kind, float seconds, std::string_view text) {
  notices.push_back({kind, seconds, std::string(text)});
}

void clearNotices() { ++noticeClears; }

// A host API record holding only the log entry, at the host's offset.
class LogTest : public ::testing::Test {
 protected:
  // The order matters: the host record and the sink are in place before begin and end run, and the
  // lists and the counter are cleared last. A begin and end pair makes the sink clear its notices
  // once, which would otherwise show up in noticeClears.
  void SetUp() override {
    auto* call = &hostLog;
    // Copies the bytes of the function pointer rather than casting the array. Offset 0x38 is 56, a
    // multiple of 8, so the entry is aligned for a 64-bit pointer.
    std::memcpy(record_ + 0x38, &call, sizeof call);
    tsn::host::setApi(record_);
    tsn::log::setNoticeSink({&pushNotice, &clearNotices});
    tsn::log::begin();  // empties the error text of earlier tests
    tsn::log::end();
    hostLines.clear();
    notices.clear();
    noticeClears = 0;
  }
  // Ends the log while the host and the sink are still set, then detaches both. record_ is
  // destroyed with the fixture, so no later test may find it as the host.
  void TearDown() override {
    tsn::log::end();
    tsn::log::setNoticeSink({});
    tsn::host::setApi(nullptr);
  }

  // Zeroed, so every entry but the log call is null.
  alignas(8) unsigned char record_[0x130] = {};
};

// The error text is gathered whether or not forwarding is on, and begin starts it afresh. An error
// logged too early is therefore readable until then, but is not sent later.
TEST_F(LogTest, ErrorBeforeBeginIsKeptButNeverSent) {
  tsn::log::error("too early");
  EXPECT_THAT(hostLines, IsEmpty());
  EXPECT_EQ(tsn::log::errorText(), "too early");

  tsn::log::begin();
  EXPECT_EQ(tsn::log::errorText(), "");
}

// The prefix belongs to the host's line only; the joined text holds the bare messages.
TEST_F(LogTest, ErrorTextJoinsBareTextsWithNewlines) {
  tsn::log::begin();
  tsn::log::error("first");
  tsn::log::error("second");
  EXPECT_EQ(tsn::log::errorText(), "first\nsecond");
  EXPECT_THAT(hostLines, ElementsAre(HostLine{1, "Tessarine", "ERROR  first"},
                                     HostLine{1, "Tessarine", "ERROR  second"}));
}

TEST_F(LogTest, ErrorTextKeepsItsFirstEntriesAndCountsTheRest) {
  tsn::log::begin();
  const int extra = 3;
  // With a limit of 64 this logs errors 0 to 66. Errors 0 to 63 are kept, and 64, 65 and 66 become
  // the closing count of 3.
  for (int i = 0; i < tsn::log::kMaxErrorEntries + extra; ++i) {
    tsn::log::error("error " + std::to_string(i));
  }
  const std::string text = tsn::log::errorText();
  std::vector<std::string> lines;
  // The test is <= so that the piece after the last newline is taken too. For "a\nb", start goes
  // 0, 2, 4, and 4 is past the size of 3, which ends the loop.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(tsn::log::kMaxErrorEntries) + 1);
  EXPECT_EQ(lines.front(), "error 0");
  EXPECT_EQ(lines[tsn::log::kMaxErrorEntries - 1], "error 63");
  EXPECT_EQ(lines.back(), "3 more errors were left out.");
  // Every error still reaches the host log, kept or not.
  EXPECT_EQ(hostLines.size(), static_cast<size_t>(tsn::log::kMaxErrorEntries + extra));

  // A new begin also resets the count of left-out errors. One error past the limit then gives the
  // singular wording.
  tsn::log::begin();
  for (int i = 0; i <= tsn::log::kMaxErrorEntries; ++i) tsn::log::error("again");
  EXPECT_TRUE(tsn::log::errorText().ends_with("again\n1 more error was left out."));
}

// One log call and all it should cause. An empty notice means that the call must raise none.
struct LevelCase {
  const char* name;
  void (*call)();
  HostLine line;
  std::optional<Notice> notice;
};

// The prefix does not settle the host level: warn and warnNotice both write WARN, but warn goes
// out at 2 and warnNotice at 3 together with a notice. Notices last 5 seconds unless noteFor gives
// a time.
const LevelCase kLevelCases[] = {
    {"error", [] { tsn::log::error("x"); }, {1, "Tessarine", "ERROR  x"}, std::nullopt},
    {"warn", [] { tsn::log::warn("x"); }, {2, "Tessarine", "WARN  x"}, std::nullopt},
    {"warnNotice", [] { tsn::log::warnNotice("x"); }, {3, "Tessarine", "WARN  x"},
     Notice{tsn::notices::Kind::Warning, 5.0f, "x"}},
    {"miss", [] { tsn::log::miss("x"); }, {2, "Tessarine", "MISS  x"},
     Notice{tsn::notices::Kind::Miss, 5.0f, "x"}},
    {"info", [] { tsn::log::info("x"); }, {3, "Tessarine", "x"}, std::nullopt},
    {"note", [] { tsn::log::note("x"); }, {3, "Tessarine", "NOTE  x"},
     Notice{tsn::notices::Kind::Note, 5.0f, "x"}},
    {"noteFor", [] { tsn::log::noteFor(2.5f, "x"); }, {3, "Tessarine", "NOTE  x"},
     Notice{tsn::notices::Kind::Note, 2.5f, "x"}},
    {"debug", [] { tsn::log::debug("x"); }, {4, "Tessarine", "x"}, std::nullopt},
};

TEST_F(LogTest, EachCallSendsItsPrefixAtItsHostLevelAndNoticesOnlyWhenNoting) {
  for (const LevelCase& c : kLevelCases) {
    SCOPED_TRACE(c.name);
    // The lists are emptied after begin, so only what the row's own call sends is compared.
    tsn::log::begin();
    hostLines.clear();
    notices.clear();
    c.call();
    EXPECT_THAT(hostLines, ElementsAre(c.line));
    if (c.notice) {
      EXPECT_THAT(notices, ElementsAre(*c.notice));
    } else {
      EXPECT_THAT(notices, IsEmpty());
    }
  }
}

// The first level past the table's end is 3, so this covers both sides of the range. They get 4,
// the level debug lines have.
TEST_F(LogTest, LevelsOutsideTheTableGoToTheHostAsDebug) {
  EXPECT_EQ(tsn::host::hostLevel(-1), 4);
  EXPECT_EQ(tsn::host::hostLevel(3), 4);
  EXPECT_EQ(tsn::host::hostLevel(17), 4);
}

// Only host lines depend on begin and end. A note after end still reaches the sink, while the info
// lines before begin and after end are lost rather than queued.
TEST_F(LogTest, LinesAreDroppedWhileForwardingIsOffButNoticesStillRise) {
  tsn::log::info("before begin");
  tsn::log::begin();
  tsn::log::info("while on");
  tsn::log::end();
  EXPECT_EQ(noticeClears, 1);
  tsn::log::info("after end");
  tsn::log::note("noted after end");
  EXPECT_THAT(hostLines, ElementsAre(HostLine{3, "Tessarine", "while on"}));
  EXPECT_THAT(notices, ElementsAre(Notice{tsn::notices::Kind::Note, 5.0f, "noted after end"}));
}

// Takes away the host that SetUp installed. The error text must still be kept, since it does not
// depend on a host.
TEST_F(LogTest, WithoutAHostNothingIsSentAndNothingBreaks) {
  tsn::host::setApi(nullptr);
  tsn::log::begin();
  tsn::log::error("no host");
  EXPECT_EQ(tsn::log::errorText(), "no host");
  EXPECT_THAT(hostLines, IsEmpty());
}

TEST_F(LogTest, FormattingCallsFollowTheStandardSyntax) {
  tsn::log::begin();
  const char* name = "Cairn";
  tsn::log::debugFormat("{} at {:.1f} ms", name, 3.14159);
  // The number is the largest unsigned 64-bit value, so a conversion to a signed or narrower type
  // would show in the text.
  tsn::log::errorFormat("{} of {} failed: {}", std::uint64_t{3}, 18446744073709551615ull,
                        std::string("reason"));
  EXPECT_THAT(hostLines,
              ElementsAre(HostLine{4, "Tessarine", "Cairn at 3.1 ms"},
                          HostLine{1, "Tessarine",
                                   "ERROR  3 of 18446744073709551615 failed: reason"}));
}

// ---------------------------------------------------------------------------
// First-run trace
// ---------------------------------------------------------------------------
std::vector<std::string> traced;
void traceLog(std::string_view text) {
  std::lock_guard lock(recordMutex);
  traced.emplace_back(text);
}

class FirstRunTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { traced.clear(); }
};

// The flag outlives the three trace objects and carries the state between them. Each trace ends
// with its loop pass, so on the first run "done" follows the body; later runs add the body alone.
TEST_F(FirstRunTraceTest, LogsThePairOnlyOnTheFirstRun) {
  std::atomic<std::uint8_t> flag{0};
  for (int run = 0; run < 3; ++run) {
    tsn::log::FirstRunTrace trace(flag, traceLog, "render");
    traceLog("body");
  }
  EXPECT_THAT(traced, ElementsAre("render: first run", "body", "render: first run done", "body",
                                  "body"));
}

// Unwinding destroys the trace before the exception is caught, so its destructor logs the closing
// line.
TEST_F(FirstRunTraceTest, AThrowingScopeStillLogsDone) {
  std::atomic<std::uint8_t> flag{0};
  EXPECT_THROW(
      {
        tsn::log::FirstRunTrace trace(flag, traceLog, "options panel");
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  EXPECT_THAT(traced, ElementsAre("options panel: first run", "options panel: first run done"));
}

TEST_F(FirstRunTraceTest, TwoThreadsEnteringAtOnceLogThePairOnce) {
  std::atomic<std::uint8_t> flag{0};
  constexpr int kThreads = 8;
  // A spin on a counter, not std::barrier: the Windows build's library waits
  // in a barrier by a fallback that can miss a wake and hang the test.
  std::atomic<int> arrived{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Each thread counts itself in and spins until all eight have arrived, so the traces are
      // built as close together as possible. Exactly one may claim the flag.
      arrived.fetch_add(1);
      while (arrived.load() < kThreads) std::this_thread::yield();
      tsn::log::FirstRunTrace trace(flag, traceLog, "drawing, step 1 of 6");
    });
  }
  // Joined before traced is read, so the comparison needs no lock.
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(traced, ElementsAre("drawing, step 1 of 6: first run",
                                  "drawing, step 1 of 6: first run done"));
}

}  // namespace

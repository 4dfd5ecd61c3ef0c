// The web session over a fake of the system's HTTP calls: what a request makes
// of each answer, the lock left free during transfers, and `close` ending a
// transfer without closing any handle twice.
#include "web/web.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "fixtures/patience.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using tsn::web::Answer;
using tsn::web::Handle;

// One fake site: a response of `bodyBytes` bytes (byte i is i % 251), handed
// over in reads of at most `chunk`, and the calls that fail.
struct FakeSystem {
  std::uint32_t status = 200;
  std::uint64_t bodyBytes = 0;
  std::uint32_t chunk = tsn::web::kChunkBytes;
  bool sessionFails = false;
  bool connectFails = false;
  bool openFails = false;
  bool sendFails = false;
  bool receiveFails = false;
  bool statusFails = false;
  std::optional<int> readFailsAt;  // the read, counted from 0, that fails
  bool holdReads = false;          // reads wait until their request's handle is closed

  std::mutex mutex;
  std::condition_variable changed;
  // Starts at 1 because `made` multiplies it by 16: the handles come out as 16, 32, 48 and so on,
  // and none is null, which stands for a failed call.
  int nextHandle = 1;
  std::map<Handle, int> closes;  // every handle made, and how often it was closed
  std::map<Handle, std::uint64_t> sent;
  std::map<Handle, int> reads;
  std::vector<std::uint32_t> capacities;
  // Only ever goes up: a read that has been let go is still counted, so a test waits for at least
  // so many.
  int heldReads = 0;
  std::wstring agent, host, method, path, headers;
  std::uint16_t port = 0;
  std::string body;
  std::uint32_t error = 0;
};

// The calls below capture nothing and find their state through this pointer, so it must be set
// before any of them runs and stay set until the session has closed its handles.
FakeSystem* fake = nullptr;

// The caller holds the mutex. The new handle is entered with a count of 0, so one that is never
// closed still shows up in `closes`.
Handle made() {
  const Handle handle = reinterpret_cast<Handle>(static_cast<std::uintptr_t>(fake->nextHandle++ * 16));
  fake->closes[handle] = 0;
  return handle;
}

// Leaves the code for the table's last call to return. The null result lets a call that makes a
// handle fail in one expression; the calls that return bool ignore it.
Handle failWith(std::uint32_t error) {
  fake->error = error;
  return nullptr;
}

constexpr std::uint32_t kFakeError = 12029;  // the site cannot be reached
constexpr std::uint32_t kClosedHandle = 6;

const tsn::web::Calls kFakeCalls{
    [](const std::wstring& agent) -> Handle {
      std::lock_guard guard(fake->mutex);
      fake->agent = agent;
      return fake->sessionFails ? failWith(kFakeError) : made();
    },
    [](Handle, const std::wstring& host, std::uint16_t port) -> Handle {
      std::lock_guard guard(fake->mutex);
      fake->host = host;
      fake->port = port;
      return fake->connectFails ? failWith(kFakeError) : made();
    },
    [](Handle, const std::wstring& method, const std::wstring& path) -> Handle {
      std::lock_guard guard(fake->mutex);
      fake->method = method;
      fake->path = path;
      return fake->openFails ? failWith(kFakeError) : made();
    },
    [](Handle, const std::wstring& headers, std::string_view body) {
      std::lock_guard guard(fake->mutex);
      fake->headers = headers;
      fake->body = body;
      if (fake->sendFails) failWith(kFakeError);
      return !fake->sendFails;
    },
    [](Handle) {
      if (fake->receiveFails) failWith(kFakeError);
      return !fake->receiveFails;
    },
    [](Handle, std::uint32_t& status) {
      status = fake->status;
      if (fake->statusFails) failWith(kFakeError);
      return !fake->statusFails;
    },
    [](Handle request, char* buffer, std::uint32_t capacity, std::uint32_t& read) {
      std::unique_lock lock(fake->mutex);
      fake->capacities.push_back(capacity);
      if (fake->holdReads) {
        ++fake->heldReads;
        fake->changed.notify_all();
        // The wait gives up the mutex, so other calls, and the close that ends it, can run
        // meanwhile. It looks only at its own handle's closes: clearing `holdReads` later does not
        // let a read go that already waits here.
        fake->changed.wait(lock, [&] { return fake->closes[request] > 0; });
      }
      // A closed handle comes before the arranged failure, so its error is told apart from the
      // site's. Only reads that succeed are counted, so a `readFailsAt` of 2 lets two through and
      // fails the third.
      if (fake->closes[request] > 0 || (fake->readFailsAt && fake->reads[request] == *fake->readFailsAt)) {
        failWith(fake->closes[request] > 0 ? kClosedHandle : kFakeError);
        return false;
      }
      ++fake->reads[request];
      std::uint64_t& done = fake->sent[request];
      // The least of what is left, the caller's room and the chunk, and 0 once the body is used
      // up. 1000 bytes in chunks of 7 make 142 reads of 7, one of 6, then 0.
      read = static_cast<std::uint32_t>(std::min<std::uint64_t>({fake->bodyBytes - done, capacity, fake->chunk}));
      // The pattern runs on from `done`, so pieces lost, repeated or out of order change the body.
      // 251 is prime, so a slip by a power of two cannot land on the same bytes again.
      for (std::uint32_t i = 0; i < read; ++i) buffer[i] = static_cast<char>((done + i) % 251);
      done += read;
      return true;
    },
    [](Handle handle) {
      std::lock_guard guard(fake->mutex);
      // Counted, not flagged, so a second close shows as 2. A handle that `made` never gave out
      // would add an entry, which the tests that compare the map's size would see.
      ++fake->closes[handle];
      fake->changed.notify_all();
    },
    [] { return fake->error; },
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class WebSession : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    fake = &system_;
    tsn::web::setCalls(kFakeCalls);
  }
  void TearDown() override {
    // Runs while the fake calls and `fake` are still there, since it may close handles through
    // them; only then do the system's calls come back and the pointer goes.
    tsn::web::close();
    tsn::web::setCalls(tsn::web::systemCalls());
    fake = nullptr;
    tsn::log::end();
  }
  void open() { tsn::web::openAt("site.example", 47445); }

  FakeSystem system_;
};

Answer get(std::uint64_t limit, std::atomic<std::uint64_t>* progress = nullptr) {
  return tsn::web::request(L"GET", L"/packs/00", "", limit, progress);
}

TEST_F(WebSession, OpensWithTheUserAgentToTheSitesHostAndPort) {
  open();
  EXPECT_EQ(system_.agent, L"Tessarine/0.30");
  EXPECT_EQ(system_.host, L"site.example");
  EXPECT_EQ(system_.port, 47445);
  EXPECT_THAT(tsn::testing::fakeHost().texts(), Contains("web: opening a session"));
  EXPECT_EQ(tsn::log::errorText(), "");
}

// What one answer becomes: the body's reads against the caller's limit, and each
// call that fails.
struct AnswerRow {
  const char* name;
  std::uint64_t bodyBytes;
  std::uint64_t limit;
  void (*arrange)(FakeSystem&);
  std::int32_t status;
  std::size_t kept;  // the answer's body: the first `kept` bytes of the response's
  std::uint32_t error;
};

class Answers : public WebSession, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(Answers, AsTheRowSays) {
  const AnswerRow& row = GetParam();
  system_.bodyBytes = row.bodyBytes;
  if (row.arrange != nullptr) row.arrange(system_);
  open();
  std::atomic<std::uint64_t> progress{0};
  const Answer answer = get(row.limit, &progress);
  EXPECT_EQ(answer.status, row.status);
  EXPECT_EQ(answer.body, pattern(row.kept));
  EXPECT_EQ(answer.error, row.error);
  if (row.error == 0) {
    EXPECT_EQ(progress.load(), row.kept);
  }
  // A read asks for a whole chunk even where the limit is only 100, so the cut to the limit comes
  // after the read. A row that never reads passes here with no capacities noted.
  for (const std::uint32_t capacity : system_.capacities) EXPECT_EQ(capacity, tsn::web::kChunkBytes);
  // Nothing is logged by a request, whatever it came to.
  EXPECT_EQ(tsn::log::errorText(), "");
}

// A `readFailsAt` in a row that succeeds is a trap: with a limit of 0 the very first read would
// fail, and with 100 the second would, so an error of 0 proves that it was never made. A 503 is an
// answer like any other, with its body kept and no error, while a failed call gives status 0 and
// an empty body.
INSTANTIATE_TEST_SUITE_P(
    Rows, Answers,
    ::testing::Values(
        AnswerRow{"ALimitOfZeroReadsNothing", 500, 0, [](FakeSystem& s) { s.readFailsAt = 0; }, 200, 0, 0},
        AnswerRow{"ABodyOfTheLimitIsKeptWhole", 40000, 40000, nullptr, 200, 40000, 0},
        AnswerRow{"OneByteMoreIsCutToTheLimit", 40001, 40000, nullptr, 200, 40000, 0},
        AnswerRow{"ALongerBodyStopsReadingAtTheLimit", 1 << 20, 100, [](FakeSystem& s) { s.readFailsAt = 1; }, 200,
                  100, 0},
        AnswerRow{"ShortReadsAddUp", 1000, 5000, [](FakeSystem& s) { s.chunk = 7; }, 200, 1000, 0},
        AnswerRow{"AnEmptyBody", 0, 5000, nullptr, 200, 0, 0},
        AnswerRow{"TheStatusAsSent", 12, 5000, [](FakeSystem& s) { s.status = 503; }, 503, 12, 0},
        AnswerRow{"AReadFailingMidBodyEmptiesIt", 40000, 50000, [](FakeSystem& s) { s.readFailsAt = 2; }, 0, 0,
                  kFakeError},
        AnswerRow{"TheRequestCannotBeOpened", 10, 50, [](FakeSystem& s) { s.openFails = true; }, 0, 0, kFakeError},
        AnswerRow{"TheSendFails", 10, 50, [](FakeSystem& s) { s.sendFails = true; }, 0, 0, kFakeError},
        AnswerRow{"NoResponse", 10, 50, [](FakeSystem& s) { s.receiveFails = true; }, 0, 0, kFakeError},
        AnswerRow{"NoStatusCode", 10, 50, [](FakeSystem& s) { s.statusFails = true; }, 0, 0, kFakeError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebSession, AJsonBodyGoesWithItsOneHeaderAndAGetWithNone) {
  open();
  // Letters outside ASCII, so a body that was converted on its way would not compare equal.
  const std::string report = R"({"v":1,"text":"ünïcode"})";
  EXPECT_EQ(tsn::web::request(L"POST", L"/api/runs", report, 4 << 20).status, 200);
  EXPECT_EQ(system_.method, L"POST");
  EXPECT_EQ(system_.path, L"/api/runs");
  EXPECT_EQ(system_.headers, L"Content-Type: application/json");
  EXPECT_EQ(system_.body, report);
  EXPECT_EQ(get(10).status, 200);
  EXPECT_EQ(system_.headers, L"");
  EXPECT_EQ(system_.body, "");
}

TEST_F(WebSession, EveryHandleIsClosedOnceAfterRequestsAndClose) {
  open();
  for (int i = 0; i < 3; ++i) get(10);
  tsn::web::close();
  EXPECT_EQ(system_.closes.size(), 5u);  // session, connection, three requests
  for (const auto& [handle, closes] : system_.closes) EXPECT_EQ(closes, 1) << handle;
}

struct FailedOpen {
  const char* name;
  bool sessionFails;
  bool connectFails;
};

constexpr const char* kOpenFailed =
    "The addon's site will not be reached, for the leaderboard or the encounters' packs: error 12029";

class AFailedOpen : public WebSession, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(AFailedOpen, LogsOnceAndEveryRequestFailsAtOnce) {
  system_.sessionFails = GetParam().sessionFails;
  system_.connectFails = GetParam().connectFails;
  open();
  EXPECT_EQ(tsn::log::errorText(), kOpenFailed);
  for (int i = 0; i < 2; ++i) {
    const Answer answer = tsn::web::request(L"POST", L"/api/runs", "{}", 10);
    EXPECT_EQ(answer.status, 0);
    // Not the fake's 12029: without a connection the request is refused before it makes a call, so
    // the error is the session's own.
    EXPECT_EQ(answer.error, tsn::web::kNoSession);
  }
  EXPECT_EQ(system_.method, L"") << "a request was opened without a connection";
  EXPECT_EQ(tsn::log::errorText(), kOpenFailed);
}

INSTANTIATE_TEST_SUITE_P(Rows, AFailedOpen,
                         ::testing::Values(FailedOpen{"NoSession", true, false}, FailedOpen{"NoConnection", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebSession, BeforeOpenAndAfterCloseARequestFailsAtOnce) {
  EXPECT_EQ(get(10).error, tsn::web::kNoSession);
  open();
  EXPECT_EQ(get(10).error, 0u);
  tsn::web::close();
  EXPECT_EQ(get(10).error, tsn::web::kNoSession);
}

// The lock is taken anew for each look, so the reads can come in between. Tests wait for this
// before they act, since otherwise a request might not have reached its read yet.
bool readsHeld(FakeSystem& system, int count) {
  return tsn::testing::eventually([&] {
    std::lock_guard guard(system.mutex);
    return system.heldReads >= count;
  });
}

TEST_F(WebSession, ARequestInItsTransferHoldsNoOtherUp) {
  system_.bodyBytes = 100;
  open();
  system_.holdReads = true;
  auto held = std::async(std::launch::async, [] { return get(1000); });
  ASSERT_TRUE(readsHeld(system_, 1));
  {
    std::lock_guard guard(system_.mutex);
    // Lets later reads through, while the first still waits for its handle to be closed.
    system_.holdReads = false;
  }
  // Opening, sending and reading another takes the lock the held one would hold.
  auto other = std::async(std::launch::async, [] { return get(1000); });
  ASSERT_EQ(other.wait_for(tsn::testing::kNoProgress), std::future_status::ready) << "held up by the transfer";
  const Answer answer = other.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, pattern(100));
  // Closing the held request's handle is what frees its read. The future of std::async waits for
  // its thread when destroyed, so without this the test would never end.
  tsn::web::close();
  ASSERT_EQ(held.wait_for(tsn::testing::kNoProgress), std::future_status::ready);
}

TEST_F(WebSession, CloseEndsRunningDownloadsAndClosesNoHandleTwice) {
  system_.bodyBytes = 1 << 20;
  system_.holdReads = true;
  open();
  std::atomic<std::uint64_t> progress{0};
  auto first = std::async(std::launch::async, [&] { return get(1 << 20, &progress); });
  auto second = std::async(std::launch::async, [] { return get(1 << 20); });
  ASSERT_TRUE(readsHeld(system_, 2));
  tsn::web::close();
  // Both threads are done after this loop, so the fake's map can be read below without the lock.
  for (auto* download : {&first, &second}) {
    ASSERT_EQ(download->wait_for(tsn::testing::kNoProgress), std::future_status::ready);
    const Answer answer = download->get();
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.error, kClosedHandle);
    EXPECT_EQ(answer.body, "");
  }
  EXPECT_EQ(system_.closes.size(), 4u);
  for (const auto& [handle, closes] : system_.closes) EXPECT_EQ(closes, 1) << handle;
}

// What the leaderboard and the packs reach: the session, or what a test puts in.
TEST_F(WebSession, ARequestGoesThroughWhatATestPutsIn) {
  // Static, so the lambda can use it without a capture; cleared because it outlives a run of the
  // test repeated in the same process.
  static std::vector<std::string> asked;
  asked.clear();
  tsn::web::useRequest([](std::wstring_view method, std::wstring_view path, std::string_view body,
                          std::uint64_t limit, std::atomic<std::uint64_t>* progress) {
    asked.push_back(std::string(method.begin(), method.end()) + " " + std::string(path.begin(), path.end()) + " " +
                    std::string(body) + " " + std::to_string(limit));
    if (progress != nullptr) progress->store(3);
    return Answer{404, "no", 0};
  });
  std::atomic<std::uint64_t> progress{0};
  const Answer answer = tsn::web::request(L"GET", L"/packs/ab", "", 11, &progress);
  // Null puts the session's own request back. Left out, later tests in this process would get the
  // 404.
  tsn::web::useRequest(nullptr);
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(progress.load(), 3u);
  EXPECT_THAT(asked, ElementsAre("GET /packs/ab  11"));
  // The session's own again: not opened, so at once the session's error.
  EXPECT_EQ(get(10).error, tsn::web::kNoSession);
}

#ifndef _WIN32
TEST(WebSystem, NativelyNoSessionOpensAndARequestFailsAtOnce) {
  tsn::testing::resetFakeHost();
  tsn::log::begin();
  // This test has no fixture, so `fake` is null and the fake calls must not be in place;
  // `TearDown` sees to that after each test that used them.
  tsn::web::open();
  const Answer answer = get(10);
  tsn::web::close();
  tsn::log::end();
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.error, tsn::web::kNoSession);
}
#endif

}  // namespace

// The lobby connection's two threads over a socket and a clock of the test's
// own: attempts and their back-off against the numbers (the jitter seeded),
// what ends a connection and what follows, stop wherever the threads are, and
// the receive loop's framing of fragments around the size limit.
#include "server/lobby_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "fixtures/patience.h"
#include "server/lobby_protocol.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using nlohmann::json;
using tsn::server::BufferType;
using tsn::server::ConnectionState;
using tsn::server::Failure;
using tsn::server::Handle;
using tsn::server::Lobby;
using tsn::server::LobbyConnection;
using tsn::server::Opened;
using tsn::server::Received;
using tsn::server::ServerEntry;
using tsn::server::SharedLobby;
using tsn::server::Waiter;
using tsn::testing::eventually;
using tsn::testing::fakeHost;
using Clock = tsn::server::Timing::Clock;
using std::chrono::milliseconds;

// The steps of connecting, in order, where an attempt can be made to fail.
enum Step { kConnect, kRequest, kSend, kStatus, kUpgrade, kNone };

struct Frame {
  BufferType type;
  std::string bytes;
};

// One connection attempt as the fake server answers it.
struct Attempt {
  Step failAt = kNone;
  std::uint32_t code = 0;  // the error, or the status at kStatus
  bool holdSend = false;   // sending the request blocks until the request is closed
  bool deaf = false;       // closing the socket does not end a blocked receive
  std::deque<Frame> frames;
};

Attempt failing(Step step, std::uint32_t code) { return {step, code, false, false, {}}; }
Attempt reading(std::deque<Frame> frames) { return {kNone, 0, false, false, std::move(frames)}; }
Attempt deafAfter(std::deque<Frame> frames) { return {kNone, 0, false, true, std::move(frames)}; }
// Sending the request blocks until the request is closed.
Attempt holdingTheRequest() { return {kNone, 0, true, false, {}}; }

Frame text(std::string bytes) { return {BufferType::Text, std::move(bytes)}; }
const Frame kWelcome = text(R"({"t":"welcome","v":9,"members":3})");

// A socket whose attempts the test scripts. A receive hands over the frames,
// a buffer at a time as the system does, then blocks until more are pushed or
// the socket is closed, when it sees the server's answer to the close.
class FakeSocket final : public tsn::server::Transport {
 public:
  std::vector<Attempt> script;  // one a connect, in order; past its end, `otherwise`
  Attempt otherwise = failing(kConnect, 12029);

  Opened openSession(const std::string& agent) override {
    std::lock_guard lock(mutex_);
    agent_ = agent;
    return {make(), 0};
  }
  Opened connect(Handle, const std::string& host, std::uint16_t port) override {
    std::lock_guard lock(mutex_);
    attempt_ = connects_.size() < script.size() ? script[connects_.size()] : otherwise;
    connects_.push_back(fmt::format("{}:{}", host, port));
    changed_.notify_all();
    return fails(kConnect);
  }
  Opened openRequest(Handle, bool) override {
    std::lock_guard lock(mutex_);
    return fails(kRequest);
  }
  std::uint32_t sendRequest(Handle request) override {
    std::unique_lock lock(mutex_);
    if (attempt_.holdSend) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return closed_.contains(request); });
      return 12017;
    }
    return attempt_.failAt == kSend ? attempt_.code : 0;
  }
  std::uint32_t status(Handle) override {
    std::lock_guard lock(mutex_);
    return attempt_.failAt == kStatus ? attempt_.code : 101;
  }
  Opened completeUpgrade(Handle) override {
    std::lock_guard lock(mutex_);
    Opened socket = fails(kUpgrade);
    socket_ = socket.handle;
    return socket;
  }
  Received receive(Handle socket, std::span<char> buffer) override {
    std::unique_lock lock(mutex_);
    ++receiving_;
    changed_.notify_all();
    changed_.wait(lock, [&] {
      return !attempt_.frames.empty() || released_ || (closed_.contains(socket) && !attempt_.deaf);
    });
    --receiving_;
    if (attempt_.frames.empty()) return {0, BufferType::Close, 0};
    Frame& frame = attempt_.frames.front();
    Received got{0, frame.type, std::min(frame.bytes.size(), buffer.size())};
    std::copy_n(frame.bytes.begin(), got.bytes, buffer.begin());
    if (got.bytes < frame.bytes.size()) {
      frame.bytes.erase(0, got.bytes);
      if (got.type == BufferType::Text) got.type = BufferType::TextFragment;
      if (got.type == BufferType::Binary) got.type = BufferType::BinaryFragment;
    } else {
      attempt_.frames.pop_front();
    }
    return got;
  }
  void send(Handle, std::string_view text) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(text);
    changed_.notify_all();
  }
  void closeSocket(Handle socket) override { close(socket); }
  void close(Handle handle) override {
    std::lock_guard lock(mutex_);
    closed_.insert(handle);
    changed_.notify_all();
  }

  // What the server sends next on the open connection.
  void push(Frame frame) {
    std::lock_guard lock(mutex_);
    attempt_.frames.push_back(std::move(frame));
    changed_.notify_all();
  }
  // Ends a receive that a close did not end.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::vector<std::string> connects() { return locked(connects_); }
  std::vector<std::string> sent() { return locked(sent_); }
  std::string agent() { return locked(agent_); }
  bool socketClosed() {
    std::lock_guard lock(mutex_);
    return socket_ != nullptr && closed_.contains(socket_);
  }
  std::size_t framesLeft() {
    std::lock_guard lock(mutex_);
    return attempt_.frames.size();
  }
  // Whether a receive (or a held send) is blocked, and all the frames are taken.
  bool blocked() {
    std::lock_guard lock(mutex_);
    return (receiving_ > 0 && attempt_.frames.empty()) || holding_;
  }

 private:
  template <typename T>
  T locked(const T& value) {
    std::lock_guard lock(mutex_);
    return value;
  }
  Handle make() { return reinterpret_cast<Handle>(++handles_); }
  Opened fails(Step step) { return attempt_.failAt == step ? Opened{nullptr, attempt_.code} : Opened{make(), 0}; }

  std::mutex mutex_;
  std::condition_variable changed_;
  Attempt attempt_;
  std::uintptr_t handles_ = 0;
  Handle socket_ = nullptr;
  std::set<Handle> closed_;
  std::vector<std::string> connects_;
  std::vector<std::string> sent_;
  std::string agent_;
  int receiving_ = 0;
  bool holding_ = false;
  bool released_ = false;
};

// A clock that moves only when the test moves it, and the waits the threads asked for.
class FakeTiming final : public tsn::server::Timing {
 public:
  struct Wait {
    Waiter waiter;
    Clock::duration length;  // from the moment it was asked for; max for none
    Clock::time_point deadline;
    bool active;
  };

  Clock::time_point now() override { return Clock::time_point(Clock::duration(now_.load())); }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Clock::time_point deadline,
                 const std::function<bool()>& done, Waiter waiter) override {
    std::size_t index = 0;
    {
      std::lock_guard own(mutex_);
      index = waits_.size();
      const bool endless = deadline == Clock::time_point::max();
      waits_.push_back({waiter, endless ? Clock::duration::max() : deadline - now(), deadline, true});
    }
    // Polled as well as woken: the test's clock moves without a notification.
    while (!done() && now() < deadline) changed.wait_for(lock, milliseconds(1));
    std::lock_guard own(mutex_);
    waits_[index].active = false;
  }
  std::uint32_t seed() override { return kSeed; }

  void advance(Clock::duration by) { now_ += by.count(); }
  // Once `waiter` waits: how long it asked for.
  std::optional<Clock::duration> waiting(Waiter waiter) {
    std::optional<Clock::duration> found;
    eventually([&] {
      std::lock_guard own(mutex_);
      for (const Wait& w : waits_) {
        if (w.waiter == waiter && w.active) found = w.length;
      }
      return found.has_value();
    });
    return found;
  }
  // Once the connection thread waits to retry, past the waits already taken:
  // moves the clock to that wait's end and gives its length.
  std::optional<Clock::duration> takeRetryWait(const std::function<void()>& beforeItEnds) {
    std::optional<Wait> found;
    eventually([&] {
      std::lock_guard own(mutex_);
      for (; taken_ < waits_.size() && !found; ++taken_) {
        const Wait& w = waits_[taken_];
        if (w.waiter == Waiter::Connection && w.length != Clock::duration::max()) found = w;
      }
      return found.has_value();
    });
    if (!found) return std::nullopt;
    beforeItEnds();
    if (found->deadline > now()) advance(found->deadline - now());
    return found ? std::optional(found->length) : std::nullopt;
  }
  std::vector<Wait> waits(Waiter waiter) {
    std::lock_guard own(mutex_);
    std::vector<Wait> out;
    for (const Wait& w : waits_) {
      if (w.waiter == waiter) out.push_back(w);
    }
    return out;
  }

  static constexpr std::uint32_t kSeed = 20240611;

 private:
  std::atomic<Clock::rep> now_{std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1)).count()};
  std::mutex mutex_;
  std::vector<Wait> waits_;
  std::size_t taken_ = 0;
};

constexpr ServerEntry kTable[] = {{"US-West", "west.test", 1443, true}, {"EU-Germany", "germany.test", 2443, true}};
const Lobby kOwn{"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef", 0};
const Lobby kSquad{"ff5a1e4d7b6b2db48f468cc33b65aee1", "0123456789abcdef0123456789abcdef", 0};

std::atomic<int> pins{0};
void countPin() { ++pins; }

class LobbyConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    pins = 0;
  }
  void TearDown() override {
    socket_.release();
    connection_.reset();
    tsn::log::end();
  }

  void start() {
    connection_.emplace(tsn::server::ConnectionSetup{lobby_, socket_, timing_, kTable, "0.30", &countPin});
    ASSERT_TRUE(connection_->start());
  }
  void want(std::optional<Lobby> lobby) {
    {
      std::lock_guard lock(lobby_.mutex);
      lobby_.state.wanted = lobby;
      lobby_.state.refused = false;
      if (lobby_.state.connection == ConnectionState::Refused) lobby_.state.connection = ConnectionState::Idle;
    }
    lobby_.changed.notify_all();
  }
  ConnectionState state() {
    std::lock_guard lock(lobby_.mutex);
    return lobby_.state.connection;
  }
  bool reaches(ConnectionState wanted) {
    return eventually([&] { return state() == wanted; });
  }
  // Lines of the lobby connection, in order.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const std::string& line : fakeHost().texts()) {
      if (line.find("server") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  bool logged(const std::string& line) {
    return eventually([&] { return std::ranges::count(lines(), line) > 0; });
  }
  // Moves the clock to the end of the connection thread's next back-off wait,
  // giving its length and the state during it.
  std::optional<milliseconds> retryWait(ConnectionState* during = nullptr) {
    const std::optional<Clock::duration> wait = timing_.takeRetryWait([&] {
      if (during != nullptr) *during = state();
    });
    if (!wait) return std::nullopt;
    return std::chrono::duration_cast<milliseconds>(*wait);
  }
  std::size_t retryWaits() {
    std::size_t count = 0;
    for (const auto& wait : timing_.waits(Waiter::Connection)) count += wait.length != Clock::duration::max();
    return count;
  }
  std::string join(const Lobby& lobby) { return tsn::server::writeMessage(tsn::server::joinMessage(lobby, "0.30")); }

  SharedLobby lobby_;
  FakeSocket socket_;
  FakeTiming timing_;
  std::optional<LobbyConnection> connection_;
};

TEST_F(LobbyConnectionTest, WithNoLobbyWantedNothingIsAttempted) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(timing_.waiting(Waiter::Connection), Clock::duration::max());
  EXPECT_EQ(timing_.waiting(Waiter::Sender), std::chrono::seconds(1));
  EXPECT_TRUE(socket_.connects().empty());
  EXPECT_EQ(state(), ConnectionState::Idle);
  EXPECT_EQ(socket_.agent(), "Tessarine/0.30");
  EXPECT_TRUE(connection_->stop());
  EXPECT_THAT(lines(), ElementsAre("server connection: starting", "server connection: started"));
}

// An unreachable server, attempt after attempt and across a change of lobby:
// one line, and each wait the base plus a seeded jitter of up to half of it.
TEST_F(LobbyConnectionTest, AnUnreachableServerBacksOffAndWritesOneLine) {
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  struct Band {
    int from, to;
  };
  const Band bands[] = {{1000, 1500}, {2000, 3000}, {4000, 6000}, {8000, 12000}, {16000, 24000}, {30000, 45000},
                        {30000, 45000}};
  std::mt19937 expected(FakeTiming::kSeed);
  for (const Band& band : bands) {
    ConnectionState during = ConnectionState::Idle;
    const std::optional<milliseconds> wait = retryWait(&during);
    ASSERT_TRUE(wait) << "no back-off wait";
    EXPECT_GE(wait->count(), band.from);
    EXPECT_LE(wait->count(), band.to);
    std::uniform_int_distribution<std::uint32_t> jitter(0, static_cast<std::uint32_t>(band.from / 2));
    EXPECT_EQ(wait->count(), band.from + static_cast<int>(jitter(expected))) << "not the seeded jitter";
    EXPECT_EQ(during, ConnectionState::Retrying);
  }
  // The wait ends at once for another lobby, which fails alike: still one line.
  ASSERT_TRUE(eventually([&] { return retryWaits() == std::size(bands) + 1; }));
  want(kSquad);
  ASSERT_TRUE(eventually([&] { return retryWaits() == std::size(bands) + 2; }));
  EXPECT_EQ(socket_.connects().size(), std::size(bands) + 2);
  EXPECT_THAT(socket_.connects(), Contains("west.test:1443"));
  EXPECT_EQ(std::ranges::count(lines(), "server: connecting failed, error 12029; trying again"), 1);
  EXPECT_TRUE(connection_->stop());
  EXPECT_EQ(state(), ConnectionState::Idle);
}

struct EndedRow {
  const char* name;
  Attempt attempt;
  const char* line;
};

class ConnectionEnds : public LobbyConnectionTest, public ::testing::WithParamInterface<EndedRow> {};

// Each way an attempt or a connection ends, as the log names it, and the wait before the next.
TEST_P(ConnectionEnds, NamedOnceAndRetried) {
  socket_.script = {GetParam().attempt};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ConnectionState during = ConnectionState::Idle;
  const std::optional<milliseconds> wait = retryWait(&during);
  ASSERT_TRUE(wait);
  EXPECT_TRUE(logged(GetParam().line));
  EXPECT_GE(wait->count(), 1000);
  EXPECT_LE(wait->count(), 1500);
  EXPECT_EQ(during, ConnectionState::Retrying);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectionEnds,
    ::testing::Values(
        EndedRow{"Connecting", failing(kConnect, 12007), "server: connecting failed, error 12007; trying again"},
        EndedRow{"Request", failing(kRequest, 8), "server: opening the request failed, error 8; trying again"},
        EndedRow{"Reaching", failing(kSend, 12175), "server: reaching the server failed, error 12175; trying again"},
        EndedRow{"Http200", failing(kStatus, 200), "server: the server answered HTTP 200; trying again"},
        EndedRow{"Upgrade", failing(kUpgrade, 12152), "server: upgrading to a WebSocket failed, error 12152; trying again"},
        EndedRow{"CloseFrame", reading({kWelcome, {BufferType::Close, ""}}),
                 "server: closed by the server; trying again"},
        EndedRow{"TooLong",
                 reading({{BufferType::TextFragment, std::string(65536, ' ')}, text("x")}),
                 "server: a message from the server was too long; trying again"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LobbyConnectionTest, AfterAWelcomeTheWaitIsShortAndTheBaseThenDoubles) {
  socket_.script = {reading({kWelcome, {BufferType::Close, ""}})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  const std::optional<milliseconds> afterWelcome = retryWait();
  const std::optional<milliseconds> next = retryWait();
  ASSERT_TRUE(afterWelcome && next);
  EXPECT_GE(afterWelcome->count(), 1000);
  EXPECT_LE(afterWelcome->count(), 1500);
  EXPECT_GE(next->count(), 2000);
  EXPECT_LE(next->count(), 3000);
  EXPECT_THAT(lines(), Contains("server: joined, 3 running the addon"));
}

TEST_F(LobbyConnectionTest, AJoinedConnectionSendsTheJoinAnswersPingsAndSendsWhatIsQueuedAtOnce) {
  socket_.script = {reading({kWelcome, text(R"({"t":"ping","n":5.9,"rtt":37.5})")})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ASSERT_TRUE(reaches(ConnectionState::Joined));
  ASSERT_TRUE(eventually([&] { return socket_.sent().size() == 2; }));
  EXPECT_THAT(socket_.sent(), ElementsAre(join(kOwn), R"({"n":5,"t":"pong"})"));
  {
    std::lock_guard lock(lobby_.mutex);
    EXPECT_EQ(lobby_.state.roundTripMs, 37.5f);
    lobby_.state.outgoing.push_back(tsn::server::relayMessage("lamp 1", true));
  }
  lobby_.changed.notify_all();
  // The clock does not move: the sender's one-second tick never comes.
  ASSERT_TRUE(eventually([&] { return socket_.sent().size() == 3; }));
  EXPECT_EQ(socket_.sent()[2], R"({"data":true,"name":"lamp 1","t":"relay"})");
}

TEST_F(LobbyConnectionTest, ALobbyChangeWhileJoinedLeavesAndJoinsTheNewLobbyAtOnce) {
  socket_.script = {reading({kWelcome}), reading({kWelcome})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ASSERT_TRUE(reaches(ConnectionState::Joined));
  Lobby other = kSquad;
  other.server = 1;
  want(other);
  ASSERT_TRUE(eventually([&] { return socket_.sent().size() == 2; }));
  EXPECT_EQ(socket_.sent()[1], join(other));
  EXPECT_THAT(socket_.connects(), ElementsAre("west.test:1443", "germany.test:2443"));
  EXPECT_TRUE(reaches(ConnectionState::Joined));
  for (const auto& wait : timing_.waits(Waiter::Connection)) EXPECT_EQ(wait.length, Clock::duration::max());
  EXPECT_THAT(lines(), Contains("server: left"));
  EXPECT_THAT(lines(), Not(Contains(testing::HasSubstr("trying again"))));
}

TEST_F(LobbyConnectionTest, NoLongerWantedWhileJoinedCloses) {
  socket_.script = {reading({kWelcome})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ASSERT_TRUE(reaches(ConnectionState::Joined));
  want(std::nullopt);
  EXPECT_TRUE(logged("server: left"));
  EXPECT_TRUE(socket_.socketClosed());
  EXPECT_EQ(state(), ConnectionState::Idle);
}

// Nothing heard for 20 s is still a connection; past it, the sender drops it.
TEST_F(LobbyConnectionTest, ASilentServerIsDroppedPastTwentySeconds) {
  socket_.script = {reading({kWelcome})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ASSERT_TRUE(reaches(ConnectionState::Joined));
  ASSERT_TRUE(eventually([&] { return socket_.blocked(); }));
  timing_.advance(std::chrono::seconds(20));
  // A message queued now goes out on the same wake-up that would have dropped it.
  {
    std::lock_guard lock(lobby_.mutex);
    lobby_.state.outgoing.push_back(tsn::server::relayMessage("x", 1));
  }
  lobby_.changed.notify_all();
  ASSERT_TRUE(eventually([&] { return socket_.sent().size() == 2; }));
  EXPECT_FALSE(socket_.socketClosed());
  timing_.advance(Clock::duration(1));
  EXPECT_TRUE(logged("server: nothing heard for 20 s, reconnecting"));
  EXPECT_TRUE(logged("server: receiving failed, error 12017; trying again"));
  const std::optional<milliseconds> wait = retryWait();
  ASSERT_TRUE(wait);
  EXPECT_LE(wait->count(), 1500);
}

TEST_F(LobbyConnectionTest, ARefusalStandsUntilTheLobbyChanges) {
  socket_.script = {
      reading({text(R"({"t":"error","code":"version","reason":"old","v":10})"), {BufferType::Close, ""}}),
      reading({kWelcome})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ASSERT_TRUE(reaches(ConnectionState::Refused));
  EXPECT_EQ(timing_.waiting(Waiter::Connection), Clock::duration::max());
  EXPECT_EQ(socket_.connects().size(), 1u);
  want(kSquad);
  EXPECT_TRUE(reaches(ConnectionState::Joined));
  EXPECT_THAT(lines(), Not(Contains(testing::HasSubstr("trying again"))));
}

struct StopRow {
  const char* name;
  Attempt attempt;
  bool welcomed;  // the connection is read to its end
};

class StopWhere : public LobbyConnectionTest, public ::testing::WithParamInterface<StopRow> {};

// Stop ends both threads wherever they are, and logs no failure of its own making.
TEST_P(StopWhere, EndsBothThreadsQuietly) {
  socket_.script = {GetParam().attempt};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  if (GetParam().attempt.failAt == kConnect) {
    ASSERT_TRUE(timing_.waiting(Waiter::Connection));
  } else {
    ASSERT_TRUE(eventually([&] { return socket_.blocked(); }));
  }
  EXPECT_TRUE(connection_->stop());
  EXPECT_EQ(state(), ConnectionState::Idle);
  {
    std::lock_guard lock(lobby_.mutex);
    EXPECT_FALSE(lobby_.state.wanted);
    EXPECT_FALSE(lobby_.state.running);
  }
  EXPECT_EQ(pins, 0);
  for (const std::string& line : lines()) {
    if (GetParam().attempt.failAt == kConnect) continue;
    EXPECT_THAT(line, Not(testing::HasSubstr("trying again")));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StopWhere,
                         ::testing::Values(StopRow{"WaitingToRetry", failing(kConnect, 12029), false},
                                           StopRow{"Connecting", holdingTheRequest(), false},
                                           StopRow{"Receiving", reading({kWelcome}), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A receive that the close does not end: stop gives it 2 s on the clock, then
// leaves it running with the module pinned and says so.
TEST_F(LobbyConnectionTest, AReceiveDeafToTheCloseIsLeftRunningAfterTwoSeconds) {
  socket_.script = {deafAfter({kWelcome})};
  ASSERT_NO_FATAL_FAILURE(start());
  want(kOwn);
  ASSERT_TRUE(reaches(ConnectionState::Joined));
  ASSERT_TRUE(eventually([&] { return socket_.blocked(); }));
  auto stopped = std::async(std::launch::async, [&] { return connection_->stop(); });
  ASSERT_EQ(timing_.waiting(Waiter::Stop), tsn::server::kThreadEndLimit);
  EXPECT_EQ(stopped.wait_for(milliseconds(50)), std::future_status::timeout);
  timing_.advance(tsn::server::kThreadEndLimit);
  ASSERT_EQ(stopped.wait_for(tsn::testing::kNoProgress), std::future_status::ready);
  EXPECT_FALSE(stopped.get());
  EXPECT_EQ(pins, 1);
  EXPECT_THAT(lines(), Contains("ERROR  server connection: its connection thread is still inside a network call after 2 s, "
                                "so the addon stays in the game until it closes"));
  EXPECT_EQ(state(), ConnectionState::Idle);
}

// The receive loop alone, over a lobby that is joined to the wanted one.
class Framing : public LobbyConnectionTest {
 protected:
  void SetUp() override {
    LobbyConnectionTest::SetUp();
    lobby_.state.wanted = kOwn;
    lobby_.state.connected = kOwn;
    lobby_.state.connection = ConnectionState::Joined;
    lobby_.state.running = true;
    connection_.emplace(tsn::server::ConnectionSetup{lobby_, socket_, timing_, kTable, "0.30", &countPin});
  }
  // A relay of exactly `size` bytes.
  static std::string relayOf(std::size_t size) {
    const std::string head = R"({"t":"relay","name":"pad","data":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  }
  // Upgrades, then reads what `attempt` sends until the connection ends.
  Failure receive(Attempt attempt) {
    socket_.otherwise = std::move(attempt);
    std::variant<Handle, Failure> socket = connection_->connect(kTable[0]);
    if (!std::holds_alternative<Handle>(socket)) return std::get<Failure>(socket);
    bool welcomed = false;
    const Failure ended = connection_->receiveMessages(std::get<Handle>(socket), welcomed);
    connection_->closeSocket();
    return ended;
  }
};

TEST_F(Framing, FragmentsAroundTheLimitReadAsTheWholeMessage) {
  std::mt19937 random(41);
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = 65536 - std::uniform_int_distribution<std::size_t>(0, 9000)(random);
    const std::string message = round == 0 ? relayOf(65536) : relayOf(size);
    Attempt attempt;
    std::size_t at = 0;
    while (at < message.size()) {
      const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 20000)(random);
      const bool last = at + piece >= message.size();
      attempt.frames.push_back({last ? BufferType::Text : BufferType::TextFragment, message.substr(at, piece)});
      at += piece;
      if (!last && random() % 3 == 0) attempt.frames.push_back({BufferType::BinaryFragment, "\x01\x02"});
      if (!last && random() % 3 == 0) attempt.frames.push_back({BufferType::Binary, std::string(5000, '\x7f')});
    }
    attempt.frames.push_back({BufferType::Close, ""});
    EXPECT_EQ(receive(attempt).kind, tsn::server::failure::kClosedByServer);
    std::lock_guard lock(lobby_.mutex);
    ASSERT_EQ(lobby_.state.relays.size(), 1u) << "round " << round;
    EXPECT_EQ(lobby_.state.relays[0].data, json::parse(message)["data"]) << "round " << round;
    lobby_.state.relays.clear();
  }
}

TEST_F(Framing, OneByteMoreEndsTheConnectionAtTheFragmentThatPassesTheLimit) {
  const std::string message = relayOf(65537);
  Attempt attempt;
  attempt.frames.push_back({BufferType::TextFragment, message.substr(0, 60000)});
  attempt.frames.push_back({BufferType::Binary, "\x01"});
  attempt.frames.push_back({BufferType::TextFragment, message.substr(60000, 5537)});
  attempt.frames.push_back({BufferType::Text, message.substr(65537)});
  attempt.frames.push_back(kWelcome);
  EXPECT_EQ(receive(attempt), (Failure{tsn::server::failure::kTooLong, 0}));
  EXPECT_EQ(socket_.framesLeft(), 2u) << "read past the fragment that made it too long";
  std::lock_guard lock(lobby_.mutex);
  EXPECT_TRUE(lobby_.state.relays.empty());
}

}  // namespace

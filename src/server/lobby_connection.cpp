/*
 * Keeps one WebSocket to the wanted lobby alive with two threads. The connection thread waits for
 * a lobby, connects, joins, receives until something ends the connection, then waits and tries
 * again; the sender thread empties the outgoing queue and closes the socket when the lobby changed
 * or the server fell silent. They share the lobby state under its mutex and the network handles
 * under another, and closing the handles is what gets a thread out of a blocking call. Stopping
 * clears the running flag, wakes and closes, then waits a limited time for both threads before the
 * session may go.
 */
#include "server/lobby_connection.h"

#include <algorithm>
#include <array>
#include <exception>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/version.h"
#include "game/hooks_platform.h"
#include "server/lobby.h"
#include "server/lobby_protocol.h"

namespace tsn::server {
namespace {

using Clock = Timing::Clock;
using std::chrono::milliseconds;

// The wait doubles with each failed attempt: 1, 2, 4, 8, 16, then 30 s, each with up to half as
// much again of jitter, so at most 45 s.
constexpr milliseconds kFirstBackOff{1000};
constexpr milliseconds kLongestBackOff{30000};
// What a connection that was welcomed waits before the next attempt.
constexpr milliseconds kAfterWelcome{1000};
constexpr std::size_t kReceiveBuffer = 4096;
// What the system says of a call whose handle was closed under it
// (ERROR_WINHTTP_OPERATION_CANCELLED).
constexpr std::uint32_t kCancelled = 12017;

Clock::time_point saturatingAdd(Clock::time_point from, Clock::duration by) {
  return from > Clock::time_point::max() - by ? Clock::time_point::max() : from + by;
}

class SystemTiming final : public Timing {
 public:
  Clock::time_point now() override { return Clock::now(); }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Clock::time_point deadline,
                 const std::function<bool()>& done, Waiter) override {
    // The largest time point is "no deadline": some condition variables' own
    // clock conversions overflow on it.
    if (deadline == Clock::time_point::max()) {
      changed.wait(lock, done);
    } else {
      changed.wait_until(lock, deadline, done);
    }
  }
  std::uint32_t seed() override {
    try {
      return std::random_device{}();
    } catch (const std::exception&) {
      // Without the system's source the jitter still spreads copies that start apart.
      return static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    }
  }
};

}  // namespace

Timing& systemTiming() {
  static SystemTiming timing;
  return timing;
}

std::string describeFailure(const Failure& failure) {
  switch (failure.kind) {
    case failure::kConnecting: return fmt::format("connecting failed, error {}", failure.code);
    case failure::kOpeningRequest: return fmt::format("opening the request failed, error {}", failure.code);
    case failure::kReaching: return fmt::format("reaching the server failed, error {}", failure.code);
    case failure::kStatus: return fmt::format("the server answered HTTP {}", failure.code);
    case failure::kUpgrading: return fmt::format("upgrading to a WebSocket failed, error {}", failure.code);
    case failure::kReceiving: return fmt::format("receiving failed, error {}", failure.code);
    case failure::kClosedByServer: return "closed by the server";
    case failure::kTooLong: return "a message from the server was too long";
    case failure::kStopping: return "stopping";
    default: return fmt::format("failure {}, error {}", failure.kind, failure.code);
  }
}

LobbyConnection::LobbyConnection(ConnectionSetup setup) : setup_(std::move(setup)) {}

// stop() gives up after a limit, but the threads use this object, so the wait here has none. A
// session that stop() left open for a lingering thread is closed once both are joined.
LobbyConnection::~LobbyConnection() {
  stop();
  std::unique_lock lock(endedMutex_);
  endedChanged_.wait(lock, [&] { return connectionEnded_ && senderEnded_; });
  lock.unlock();
  if (connectionThread_.joinable()) connectionThread_.join();
  if (senderThread_.joinable()) senderThread_.join();
  if (session_ != nullptr) setup_.transport.close(session_);
}

// The caller holds the lobby's mutex. A later connection may set `running` again in the same
// shared state; `retired_` stays set, so a thread left over from this one still ends.
bool LobbyConnection::runningLocked() const { return setup_.lobby.state.running && !retired_; }

bool LobbyConnection::running() {
  std::lock_guard lock(setup_.lobby.mutex);
  return runningLocked();
}

// The flag is lowered before the thread exists, so that a quick thread's own true is not
// overwritten. A standard exception is caught inside the thread, since one that left it would end
// the game.
void LobbyConnection::launch(std::thread& thread, bool& ended, void (LobbyConnection::*body)()) {
  {
    std::lock_guard lock(endedMutex_);
    ended = false;
  }
  thread = std::thread([this, &ended, body] {
    try {
      (this->*body)();
    } catch (const std::exception& e) {
      log::errorFormat("server connection: a thread stopped on '{}', so the server is not reached until the next load",
                       e.what());
    }
    // Notified under the lock: once the flag is seen, nothing of this object is touched.
    std::lock_guard lock(endedMutex_);
    ended = true;
    endedChanged_.notify_all();
  });
}

bool LobbyConnection::start() {
  log::info("server connection: starting");
  const Opened session = setup_.transport.openSession("Tessarine/" + setup_.addonVersion);
  if (session.handle == nullptr) {
    log::errorFormat("WinHTTP could not start, so the server will not be reached: error {}", session.error);
    return false;
  }
  session_ = session.handle;
  {
    std::lock_guard lock(setup_.lobby.mutex);
    // Set before the threads start, as both leave at once when they find it clear.
    setup_.lobby.state.running = true;
  }
  try {
    launch(connectionThread_, connectionEnded_, &LobbyConnection::connectionThread);
    launch(senderThread_, senderEnded_, &LobbyConnection::senderThread);
  } catch (const std::system_error& e) {
    log::errorFormat("server connection: no thread could start ({}), so the server will not be reached", e.what());
    {
      std::lock_guard lock(endedMutex_);
      // launch lowered the flag before the thread failed to start, and no thread will raise it;
      // without this the stop below would wait out its limit.
      if (!connectionThread_.joinable()) connectionEnded_ = true;
      if (!senderThread_.joinable()) senderEnded_ = true;
    }
    stop();
    return false;
  }
  log::info("server connection: started");
  return true;
}

bool LobbyConnection::waitEnded(const bool& ended, const char* name) {
  std::thread& thread = &ended == &connectionEnded_ ? connectionThread_ : senderThread_;
  std::unique_lock lock(endedMutex_);
  setup_.timing.waitUntil(lock, endedChanged_, saturatingAdd(setup_.timing.now(), kThreadEndLimit),
                          [&] { return ended; }, Waiter::Stop);
  const bool done = ended;
  lock.unlock();
  if (!done) {
    log::errorFormat(
        "server connection: its {} thread is still inside a network call after {} s, so the addon stays in the "
        "game until it closes",
        name, kThreadEndLimit.count());
    return false;
  }
  if (thread.joinable()) thread.join();
  return true;
}

bool LobbyConnection::stop() {
  SharedLobby& lobby = setup_.lobby;
  {
    std::lock_guard lock(lobby.mutex);
    if (!lobby.state.running) return true;
    // Cleared before the handles are closed: a connect that stores a new handle after closeSocket
    // has passed then finds it clear at its next check and gives up.
    lobby.state.running = false;
  }
  lobby.changed.notify_all();
  closeSocket();
  const bool connectionDone = waitEnded(connectionEnded_, "connection");
  const bool senderDone = waitEnded(senderEnded_, "sender");
  const bool ended = connectionDone && senderDone;
  // A thread still inside a call may still use the session.
  if (ended && session_ != nullptr) {
    setup_.transport.close(session_);
    session_ = nullptr;
  }
  {
    std::lock_guard lock(lobby.mutex);
    lobby.state.wanted.reset();
    lobby.state.connection = ConnectionState::Idle;
    if (!ended) retired_ = true;
  }
  // Unloading the module under a thread that is still running would crash the game.
  if (!ended) setup_.pin();
  return ended;
}

// Both threads and the stopping one may call this: each slot is emptied as its handle is closed,
// so no handle is closed twice. The lock is kept throughout, so sendNow cannot use a socket that
// is being closed.
void LobbyConnection::closeSocket() {
  std::lock_guard lock(handlesMutex_);
  if (socket_ != nullptr) setup_.transport.closeSocket(std::exchange(socket_, nullptr));
  if (request_ != nullptr) setup_.transport.close(std::exchange(request_, nullptr));
  if (connection_ != nullptr) setup_.transport.close(std::exchange(connection_, nullptr));
}

// Both threads send, pongs from one and queued messages from the other; the lock keeps the sends
// apart and the socket open meanwhile. Without a socket the message is dropped.
void LobbyConnection::sendNow(const nlohmann::json& message) {
  const std::string text = writeMessage(message);
  std::lock_guard lock(handlesMutex_);
  if (socket_ != nullptr) setup_.transport.send(socket_, text);
}

// Each handle goes into its slot as soon as it exists, so that closeSocket can cut short the
// blocking call that follows. After a failure the slots stay filled; the connection thread closes
// them.
std::variant<Handle, Failure> LobbyConnection::connect(const ServerEntry& row) {
  Transport& transport = setup_.transport;
  const Opened connection = transport.connect(session_, row.host, row.port);
  if (connection.handle == nullptr) return Failure{failure::kConnecting, connection.error};
  {
    std::lock_guard lock(handlesMutex_);
    connection_ = connection.handle;
  }
  // stop() may have closed the slots just before this handle was stored, and would not close it
  // again, so the flag is asked after each store.
  if (!running()) return Failure{failure::kStopping, 0};

  const Opened request = transport.openRequest(connection.handle, row.secure);
  if (request.handle == nullptr) return Failure{failure::kOpeningRequest, request.error};
  {
    std::lock_guard lock(handlesMutex_);
    request_ = request.handle;
  }
  if (!running()) return Failure{failure::kStopping, 0};

  if (const std::uint32_t error = transport.sendRequest(request.handle); error != 0) {
    return Failure{failure::kReaching, error};
  }
  if (const std::uint32_t status = transport.status(request.handle); status != 101) {
    return Failure{failure::kStatus, status};
  }
  const Opened socket = transport.completeUpgrade(request.handle);
  if (socket.handle == nullptr) return Failure{failure::kUpgrading, socket.error};
  {
    std::lock_guard lock(handlesMutex_);
    socket_ = socket.handle;
    // Stop may have closed it already, and cleared its slot.
    if (request_ != nullptr) transport.close(std::exchange(request_, nullptr));
  }
  if (!running()) return Failure{failure::kStopping, 0};
  return socket.handle;
}

// Returns only when the connection is over, so the result is always a failure and the welcome goes
// out through `welcomed`.
Failure LobbyConnection::receiveMessages(Handle socket, bool& welcomed) {
  SharedLobby& lobby = setup_.lobby;
  std::array<char, kReceiveBuffer> buffer;
  std::string text;
  for (;;) {
    const Received got = setup_.transport.receive(socket, buffer);
    if (got.error != 0) return Failure{failure::kReceiving, got.error};
    {
      std::lock_guard lock(lobby.mutex);
      // Anything received counts as a sign of life, a fragment or an ignored binary message too;
      // the sender measures the silence from here.
      lobby.state.lastHeard = setup_.timing.now();
    }
    switch (got.type) {
      case BufferType::Close: {
        // The server's answer to a close of ours ends a receive that was closed from outside.
        std::lock_guard lock(handlesMutex_);
        // An own closeSocket empties the slot, so a slot that still holds this socket means the
        // server closed it.
        return socket_ == socket ? Failure{failure::kClosedByServer, 0} : Failure{failure::kReceiving, kCancelled};
      }
      case BufferType::Text:
      case BufferType::TextFragment: {
        text.append(buffer.data(), std::min(got.bytes, buffer.size()));
        // Checked at every fragment, so that no more than one buffer past the limit is ever held.
        if (text.size() > kMaxMessageBytes) return Failure{failure::kTooLong, 0};
        if (got.type == BufferType::TextFragment) break;
        const AfterReading reading = readMessage(text, lobby);
        text.clear();
        if (reading.welcomed) welcomed = true;
        if (reading.pong) sendNow(*reading.pong);
        break;
      }
      case BufferType::Binary:
      case BufferType::BinaryFragment: break;
    }
  }
}

void LobbyConnection::connectionThread() {
  SharedLobby& lobby = setup_.lobby;
  LobbyState& state = lobby.state;
  Timing& timing = setup_.timing;
  std::mt19937 random(timing.seed());
  milliseconds base = kFirstBackOff;

  std::unique_lock lock(lobby.mutex);
  while (runningLocked()) {
    // There is no deadline, so whoever changes the wanted lobby, `refused` or `running` must
    // notify `changed`, or this thread sleeps on.
    timing.waitUntil(
        lock, lobby.changed, Clock::time_point::max(),
        [&] { return !runningLocked() || (state.wanted.has_value() && !state.refused); }, Waiter::Connection);
    if (!runningLocked()) break;

    // A copy, because the lock is released while connecting and the wanted lobby can change
    // meanwhile; it is compared with this one afterwards.
    const Lobby target = *state.wanted;
    state.connection = ConnectionState::Connecting;
    lock.unlock();
    bool welcomed = false;
    Failure ended;
    // An index past the table takes its last row: with 3 servers, 7 becomes 2. The table must not
    // be empty.
    const ServerEntry& row = setup_.servers[std::min(target.server, setup_.servers.size() - 1)];
    std::variant<Handle, Failure> connected = connect(row);
    if (const Handle* socket = std::get_if<Handle>(&connected)) {
      lock.lock();
      state.connected = target;
      // Restarted with the connection, or the sender would measure silence from the previous one
      // and could drop this one at once.
      state.lastHeard = timing.now();
      state.connection = ConnectionState::Connected;
      lock.unlock();
      sendNow(joinMessage(target, setup_.addonVersion));
      ended = receiveMessages(*socket, welcomed);
    } else {
      ended = std::get<Failure>(connected);
    }
    closeSocket();

    lock.lock();
    state.connected.reset();
    state.outgoing.clear();  // what was queued for this connection dies with it
    state.members = 0;
    state.roundTripMs.reset();
    if (!runningLocked()) break;
    if (state.refused) {
      state.connection = ConnectionState::Refused;
      // Back to the wait above, which holds until updateLobby clears the refusal; a refused lobby
      // is not retried by itself.
      continue;
    }
    if (state.wanted != target) {
      state.connection = ConnectionState::Idle;
      log::debug("server: left");
      base = kFirstBackOff;
      continue;
    }
    // An unreachable server writes one line, however often and to whichever lobby it fails alike.
    if (state.lastLoggedFailure != ended) {
      log::debugFormat("server: {}; trying again", describeFailure(ended));
      state.lastLoggedFailure = ended;
    }
    state.connection = ConnectionState::Retrying;
    // A welcome restarts the back-off: after failures have raised it to 8 s, a welcomed connection
    // that drops waits 1 s and the attempt after that, if it fails, 2 s.
    const milliseconds wait = welcomed ? kAfterWelcome : base;
    std::uniform_int_distribution<std::uint32_t> jitter(0, static_cast<std::uint32_t>(wait.count() / 2));
    const Clock::time_point until = timing.now() + wait + milliseconds(jitter(random));
    timing.waitUntil(
        lock, lobby.changed, until, [&] { return !runningLocked() || state.wanted != target; }, Waiter::Connection);
    base = std::min(2 * wait, kLongestBackOff);
  }
}

void LobbyConnection::senderThread() {
  SharedLobby& lobby = setup_.lobby;
  LobbyState& state = lobby.state;
  Timing& timing = setup_.timing;
  const auto silent = [&] { return state.connected && timing.now() - state.lastHeard > kSilenceLimit; };
  const auto toDrop = [&] {
    return state.connected && (!state.wanted || *state.wanted != *state.connected || silent());
  };

  std::unique_lock lock(lobby.mutex);
  for (;;) {
    // Silence notifies nobody, so the thread wakes at least once a second to look for it.
    const Clock::time_point tick = saturatingAdd(timing.now(), std::chrono::seconds(1));
    timing.waitUntil(
        lock, lobby.changed, tick, [&] { return !runningLocked() || !state.outgoing.empty() || toDrop(); },
        Waiter::Sender);
    if (!runningLocked()) return;
    // Taken out whole so that the sends run without the lobby's lock, which the frame thread
    // needs.
    std::vector<nlohmann::json> messages = std::exchange(state.outgoing, {});
    bool wasSilent = false;
    bool drop = false;
    if (state.connected) {
      wasSilent = silent();
      drop = wasSilent || !state.wanted || *state.wanted != *state.connected;
      // Forgotten now, so that nothing more is queued for it and the check does not repeat.
      if (drop) state.connected.reset();
    }
    lock.unlock();
    for (const nlohmann::json& message : messages) sendNow(message);
    if (wasSilent) log::debugFormat("server: nothing heard for {} s, reconnecting", kSilenceLimit.count());
    // Ends the connection thread's receive; that thread then tidies the state and decides whether
    // to connect again. The messages taken above go out first.
    if (drop) closeSocket();
    lock.lock();
  }
}

// The addon's own connection, on the host's thread at load and unload. Never
// destroyed by the C library at exit: by then its threads are gone unjoined.
namespace {
Transport* currentTransport = nullptr;
LobbyConnection* currentConnection = nullptr;
}  // namespace

void start() {
  if (currentConnection != nullptr) return;
  // Declared before the connection and so destroyed after it: if the start fails, the connection's
  // destructor still needs the transport.
  std::unique_ptr<Transport> transport = systemTransport();
  auto connection = std::make_unique<LobbyConnection>(ConnectionSetup{
      sharedLobby(), *transport, systemTiming(), kServers, versionText(), &hooks::platform::pinSelf});
  if (!connection->start()) return;
  currentTransport = transport.release();
  currentConnection = connection.release();
}

void stop() {
  if (currentConnection == nullptr) return;
  // A connection whose thread is still inside a call stays, with the module pinned under it.
  if (currentConnection->stop()) {
    delete currentConnection;
    delete currentTransport;
  }
  // Forgotten either way, so a later start() makes a new connection; one that could not end is
  // left allocated for its thread.
  currentConnection = nullptr;
  currentTransport = nullptr;
}

}  // namespace tsn::server

#pragma once
// The lobby's connection: a connection thread that connects, joins, reads what
// the server sends and answers its pings, retrying with back-off, and a sender
// thread that sends what the frame queued and drops a connection that is no
// longer wanted or has gone silent. Blocking calls are ended from outside by
// closing their handles, the WebSocket shut down first, since a receive ends only
// on the server's answer to that; a call that stays blocked all the same is left
// running at stop. The threads reach the socket through a Transport and
// the clock through a Timing, so that all but the system's HTTP runs over a
// test's fakes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "server/lobby_state.h"

namespace tsn::server {

// A platform handle, opaque here; null is none.
using Handle = void*;

struct Opened {
  Handle handle = nullptr;  // null when opening failed
  std::uint32_t error = 0;  // the system error then
};

enum class BufferType : std::uint8_t { Text, TextFragment, Binary, BinaryFragment, Close };

// What one receive on the WebSocket handed over.
struct Received {
  std::uint32_t error = 0;  // non-zero: the receive failed, with this system error
  BufferType type = BufferType::Binary;
  std::size_t bytes = 0;  // at the buffer's start
};

// The system's HTTP and WebSocket calls. Every call may block; closing a handle
// from another thread is what may end a call blocked on it.
class Transport {
 public:
  virtual ~Transport() = default;
  // The session for the whole load: the user agent, the system's proxy, the timeouts.
  virtual Opened openSession(const std::string& userAgent) = 0;
  virtual Opened connect(Handle session, const std::string& host, std::uint16_t port) = 0;
  // GET "/ws", no accept types, asking for the WebSocket upgrade.
  virtual Opened openRequest(Handle connection, bool secure) = 0;
  // Sends the request without extra headers or body and receives the response: 0 or the system error.
  virtual std::uint32_t sendRequest(Handle request) = 0;
  // The response's status; 0 when it cannot be read.
  virtual std::uint32_t status(Handle request) = 0;
  virtual Opened completeUpgrade(Handle request) = 0;
  virtual Received receive(Handle socket, std::span<char> buffer) = 0;
  // One whole UTF-8 message; whether it went is not looked at.
  virtual void send(Handle socket, std::string_view text) = 0;
  // The WebSocket, ending a receive blocked on it.
  virtual void closeSocket(Handle socket) = 0;
  // The session, a connection or a request.
  virtual void close(Handle handle) = 0;
};

// The system's, or none in a build without one.
std::unique_ptr<Transport> systemTransport();

// Who is waiting, so that a test's clock can tell the waits apart.
enum class Waiter : std::uint8_t { Connection, Sender, Stop };

// The threads' clock and waits, and the seed of the back-off's jitter.
class Timing {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Timing() = default;
  virtual Clock::time_point now() = 0;
  // As condition_variable::wait_until with a predicate: until the deadline, or
  // earlier once `done` holds. `lock` holds the mutex that guards what `done` reads.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                         Clock::time_point deadline, const std::function<bool()>& done, Waiter waiter) = 0;
  virtual std::uint32_t seed() = 0;
};

// The steady clock, real waits and the system's random source.
Timing& systemTiming();

// The failure's text, as the log line shows it.
std::string describeFailure(const Failure& failure);

// The failures of connecting, by when they happen.
namespace failure {
inline constexpr int kConnecting = 0;
inline constexpr int kOpeningRequest = 1;
inline constexpr int kReaching = 2;
inline constexpr int kStatus = 3;
inline constexpr int kUpgrading = 4;
inline constexpr int kReceiving = 5;
inline constexpr int kClosedByServer = 6;
inline constexpr int kTooLong = 7;
inline constexpr int kStopping = 8;
}  // namespace failure

// How long stop waits for each thread before it leaves it running.
inline constexpr std::chrono::seconds kThreadEndLimit{2};
// A connection on which nothing was heard for longer is dropped.
inline constexpr std::chrono::seconds kSilenceLimit{20};

struct ConnectionSetup {
  SharedLobby& lobby;
  Transport& transport;
  Timing& timing;
  std::span<const ServerEntry> servers;  // the wanted lobby's server indexes this
  std::string addonVersion;
  // Keeps the module in the process when a thread is left running inside a call.
  void (*pin)();
};

class LobbyConnection {
 public:
  explicit LobbyConnection(ConnectionSetup setup);
  // Waits for both threads, however long: a connection whose thread was left
  // running is never destroyed in the game.
  ~LobbyConnection();
  LobbyConnection(const LobbyConnection&) = delete;
  LobbyConnection& operator=(const LobbyConnection&) = delete;

  // False when the session could not be opened: then no thread runs.
  bool start();
  // True when both threads ended within their limit; a thread still inside a
  // platform call is left running, the module pinned and an error logged.
  bool stop();

  void closeSocket();
  void sendNow(const nlohmann::json& message);
  std::variant<Handle, Failure> connect(const ServerEntry& row);
  // Until the connection ends: the failure that ended it; `welcomed` once a "welcome" was read.
  Failure receiveMessages(Handle socket, bool& welcomed);

 private:
  void connectionThread();
  void senderThread();
  bool runningLocked() const;
  bool running();
  void launch(std::thread& thread, bool& ended, void (LobbyConnection::*body)());
  bool waitEnded(const bool& ended, const char* name);

  ConnectionSetup setup_;
  Handle session_ = nullptr;

  // The handles lock: never held together with the lobby lock.
  std::mutex handlesMutex_;
  Handle connection_ = nullptr;
  Handle request_ = nullptr;
  Handle socket_ = nullptr;

  // Guards the two flags that say a thread's body returned.
  std::mutex endedMutex_;
  std::condition_variable endedChanged_;
  bool connectionEnded_ = true;
  bool senderEnded_ = true;
  // Set by stop for good: a thread left running must not take part in a later start.
  bool retired_ = false;  // under the lobby lock

  std::thread connectionThread_;
  std::thread senderThread_;
};

}  // namespace tsn::server

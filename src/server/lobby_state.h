#pragma once
// What the frame thread and the lobby connection's threads share: one lock, the
// condition variable that every waiter of the connection waits on, and the
// state they guard. Whoever writes it holds the lock; whoever queues a message
// or changes the wanted lobby wakes every waiter after releasing it.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "deployment.h"
#include "framework/lobby_calls.h"

namespace tsn::server {

// One row of the built-in server table.
struct ServerEntry {
  const char* name;  // shown in the options and kept in settings.json
  const char* host;
  std::uint16_t port;
  bool secure;
};

// The lobby servers, in the order the options list them; the chosen server is
// an index into this table, 0 at start. Hosts and ports are the deployment's.
inline constexpr std::array<ServerEntry, 2> kServers{{
    {"US-West", deployment::kLobbyHosts[0].host, deployment::kLobbyHosts[0].port, true},
    {"EU-Germany", deployment::kLobbyHosts[1].host, deployment::kLobbyHosts[1].port, true},
}};
static_assert(std::size(deployment::kLobbyHosts) == kServers.size());
static_assert(std::string_view(deployment::kLobbyHosts[0].name) == "US-West" &&
              std::string_view(deployment::kLobbyHosts[1].name) == "EU-Germany");

// A lobby on one server. Choosing another server is a change of lobby.
struct Lobby {
  std::string lobbyId;  // the pseudonym of the lobby's account, 32 lower-case hex digits
  std::string ownId;    // the player's own pseudonym, sent as "me"
  std::size_t server = 0;
  bool operator==(const Lobby&) const = default;
};

enum class ConnectionState : std::uint8_t {
  Idle,        // no connection: nothing wanted yet, the last lobby was left, or stopped
  Connecting,  // opening the connection and upgrading
  Connected,   // upgraded and "join" sent; no "welcome" yet
  Joined,      // "welcome" received
  Retrying,    // the connection to a lobby still wanted failed; waiting before the next attempt
  Refused,     // the server refused this addon's version; no attempt until the wanted lobby changes
};

// Why a connection attempt or a connection ended: a small kind, and a system
// error code or an HTTP status.
struct Failure {
  int kind = 0;
  std::uint32_t code = 0;
  bool operator==(const Failure&) const = default;
};

// What an inbox keeps at most: the newest.
inline constexpr std::size_t kInboxLimit = 64;

struct LobbyState {
  bool running = false;
  std::optional<Lobby> wanted;
  std::optional<Lobby> connected;  // present while a connection to it is open
  ConnectionState connection = ConnectionState::Idle;
  // From a version refusal; cleared only when the wanted lobby changes.
  bool refused = false;
  std::optional<std::int32_t> serverVersion;
  bool closedBeta = false;
  std::int32_t members = 0;  // lobby members running the addon
  std::optional<float> roundTripMs;
  std::vector<nlohmann::json> outgoing;  // in order, for the sender thread
  std::vector<ClosedStep> closedSteps;   // oldest first
  std::vector<Relayed> relays;           // oldest first
  std::map<std::uint32_t, EncounterSettings> commanderSettings;  // by encounter id
  std::uint32_t settingsGeneration = 0;
  std::chrono::steady_clock::time_point lastHeard{};
  std::optional<Failure> lastLoggedFailure;

  bool operator==(const LobbyState&) const = default;

  // The open connection is to the lobby that is wanted: only then do steps,
  // relays, the commander's settings and the closed beta count, and only then
  // may anything be sent.
  bool inWantedLobby() const { return connected.has_value() && wanted.has_value() && *connected == *wanted; }
  bool joinedToWanted() const { return connection == ConnectionState::Joined && inWantedLobby(); }
};

struct SharedLobby {
  std::mutex mutex;
  std::condition_variable changed;
  LobbyState state;
};

// The addon's one lobby.
inline SharedLobby& sharedLobby() {
  static SharedLobby shared;
  return shared;
}

// Appends to an inbox, first dropping its oldest entry when it is full, so it
// keeps the newest kInboxLimit.
template <typename Entry>
void keepNewest(std::vector<Entry>& inbox, Entry entry) {
  if (inbox.size() >= kInboxLimit) inbox.erase(inbox.begin(), inbox.begin() + (inbox.size() - kInboxLimit + 1));
  inbox.push_back(std::move(entry));
}

}  // namespace tsn::server

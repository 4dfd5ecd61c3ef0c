#pragma once
// The squad's lobby on the chosen server: which lobby the player should be in,
// named by the pseudonym of the commander's account so that no account id
// leaves the game, and the services the encounters reach through it. Frame
// thread unless a call says otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"
#include "game/squad.h"
#include "server/lobby_state.h"

namespace tsn::server {

// Host thread, at load and unload.
void start();
void stop();

// The pseudonym of an account: the first 16 bytes of SHA-256 over a fixed prefix
// and the account id's 16 bytes as the game holds them, in lower-case hex. None
// when the system's hashing fails.
std::optional<std::string> hashAccount(const squad::AccountId& account);

// The last account asked for and what its hash gave, so that a frame hashes
// only when the account changed.
struct PseudonymCache {
  std::optional<squad::AccountId> account;
  std::optional<std::string> pseudonym;
};
const std::optional<std::string>& cachedPseudonym(const squad::AccountId& account, PseudonymCache& cache);
// Without a cache, for the run tracker's roster.
std::optional<std::string> pseudonym(const squad::AccountId& account);
// The player's own, through the own account's cache; none when the game does
// not show the account or hashing failed.
std::optional<std::string> ownPseudonym();

// Why no lobby is wanted.
enum class NoLobby : std::uint8_t {
  NotWanted,      // the chosen encounter needs none
  NotInInstance,  // in a squad, but not in the squad's instance
  NoAccount,      // the lobby's account (the commander's in a squad) or our own is not known
  NotHashed,      // a pseudonym could not be computed
};

// Once a frame: whether the chosen encounter wants the lobby. Works out the
// wanted lobby from the squad; a change empties both inboxes and clears a
// refusal, and wakes the connection.
void updateLobby(bool wanted);
// The wanted lobby's id, any thread.
std::optional<std::string> wantedLobby();
// The same into a copy the caller keeps: a wanted lobby's id replaces `lobby`
// only when it differs, so that a frame in which it stayed the same allocates
// nothing; without one `lobby` is left as it is and the answer is false.
bool wantedLobbyInto(std::optional<std::string>& lobby);

bool isJoined();
bool closedBetaOpen();
// Joined to the wanted lobby, which is our own: we command the squad, or are in none.
bool isCommander();
// One line for the marker panel and the options.
std::string statusLine();

// Grows whenever the commander's settings change.
std::uint32_t settingsGeneration();
std::optional<EncounterSettings> commanderSettings(unsigned encounterId);
// Only the lobby's commander sets them; anyone else's call does nothing.
void setSettings(unsigned encounterId, const EncounterSettings& settings);

// Queued for the sender while joined to the wanted lobby; false otherwise.
bool sendReport(const std::string& step, const nlohmann::json& report);
bool sendRelay(const std::string& name, const nlohmann::json& data);
// The inboxes taken whole, oldest first.
std::vector<ClosedStep> takeClosedSteps();
std::vector<Relayed> takeRelays();

// The calls above as the framework reaches them; the packs' calls are the packs' own.
inline constexpr LobbyCalls kLobbyCalls{
    .isJoined = &isJoined,
    .closedBetaOpen = &closedBetaOpen,
    .isCommander = &isCommander,
    .statusLine = &statusLine,
    .settingsGeneration = &settingsGeneration,
    .commanderSettings = &commanderSettings,
    .setSettings = &setSettings,
    .sendReport = &sendReport,
    .takeClosedSteps = &takeClosedSteps,
    .sendRelay = &sendRelay,
    .takeRelays = &takeRelays,
    .packs = {},
};

// The options panel's "Server" section.
void drawOptions();

// The "server" member of settings.json: the chosen server's "name".
void readSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);
// The chosen server's display name.
std::string_view serverName();

namespace detail {
// The hash behind the caches, a test's own in place of the system's; null puts
// the system's back.
using HashAccount = std::optional<std::string> (*)(const squad::AccountId& account);
void useHashAccount(HashAccount hash);
// The frame thread's part as at load: the first server, no reason, empty caches.
void resetMembership();
}  // namespace detail

}  // namespace tsn::server

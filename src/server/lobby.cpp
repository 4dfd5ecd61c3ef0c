/*
 * Works out once a frame which lobby the player should be in and hands that wish to the
 * connection's threads through a shared state behind one mutex. The frame thread's own part, the
 * chosen server and the hashed accounts, sits in `membership` and takes no lock. updateLobby
 * compares the new wish with the published one and, on a change, empties the inboxes and wakes the
 * connection. Outgoing messages are queued under the lock and the sender is woken after it is
 * released; what arrives waits in the inboxes until a take call empties them.
 */
#include "server/lobby.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sha256.h"
#include "core/text.h"
#include "server/lobby_protocol.h"
#include "ui/widgets.h"

namespace tsn::server {
namespace {

// Every copy that is to meet others in a lobby hashes with the same prefix: a
// constant of the protocol, not a secret.
constexpr std::string_view kPseudonymPrefix = "quorn-lattice-vesper-bay:";
// hashAccount sizes its input from this: 25 bytes of prefix and 16 of account id make 41. Another
// prefix would give every account another pseudonym, and copies with different ones would not
// meet.
static_assert(kPseudonymPrefix.size() == 25);

// Frame-thread state: read and written only there, the options panel included.
struct Membership {
  // Index into kServers, set only from loops over that table, so it stays in range. It is part of
  // the published lobby too: a new choice makes the next updateLobby see a change.
  std::size_t chosen = 0;
  std::optional<NoLobby> reason = NoLobby::NotWanted;  // none while a lobby is wanted
  // Two caches, since in a squad the commander and the player can be different accounts: one
  // shared cache would be overwritten twice a frame and hash each time.
  PseudonymCache lobbyAccount;
  PseudonymCache ownAccount;
  detail::HashAccount hash = &hashAccount;
};
Membership membership;

SharedLobby& lobby() { return sharedLobby(); }

const char* reasonText(NoLobby reason) {
  switch (reason) {
    case NoLobby::NotWanted: return "Not connected, ready";
    case NoLobby::NotInInstance: return "not in the squad's instance";
    case NoLobby::NoAccount: return "the squad has no commander";
    case NoLobby::NotHashed: return "the accounts could not be hashed";
  }
  return "";
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The wanted lobby's two pseudonyms, or why there is none. The results stay in
// the caches, so that a frame whose accounts did not change neither hashes nor
// allocates.
struct Wanted {
  // Both point into membership's caches and hold until that cache is asked for another account;
  // they are null whenever a reason is set.
  const std::string* lobbyId = nullptr;
  const std::string* ownId = nullptr;
  std::optional<NoLobby> reason;
};

Wanted workOutLobby(bool wanted) {
  if (!wanted) return {.reason = NoLobby::NotWanted};
  const bool inSquad = squad::inSquad();
  if (inSquad && !squad::inSquadInstance()) return {.reason = NoLobby::NotInInstance};
  const std::optional<squad::AccountId> own = squad::ownAccountId();
  // Outside a squad the lobby account is the player's own, so both pseudonyms come out equal and
  // the player commands that lobby.
  const std::optional<squad::AccountId> lobbyAccount = inSquad ? squad::commanderId() : own;
  if (!own || !lobbyAccount) return {.reason = NoLobby::NoAccount};
  const std::optional<std::string>& lobbyId = cachedPseudonym(*lobbyAccount, membership.lobbyAccount);
  const std::optional<std::string>& ownId = cachedPseudonym(*own, membership.ownAccount);
  if (!lobbyId || !ownId) return {.reason = NoLobby::NotHashed};
  return {.lobbyId = &*lobbyId, .ownId = &*ownId, .reason = std::nullopt};
}

// Queues a message for the sender while joined to the wanted lobby.
bool queueInWantedLobby(nlohmann::json message) {
  {
    std::lock_guard lock(lobby().mutex);
    LobbyState& state = lobby().state;
    if (!state.joinedToWanted()) return false;
    state.outgoing.push_back(std::move(message));
  }
  lobby().changed.notify_all();
  return true;
}

// The caller holds the lobby's mutex. A lobby is named by its commander's pseudonym, so equal ids
// mean it is our own; the joined check comes first because `connected` is read through after it.
bool isCommanderLocked(const LobbyState& state) {
  return state.joinedToWanted() && state.connected->lobbyId == state.connected->ownId;
}

// The section's icon and colour by the connection's state. Idle with a lobby
// wanted is on its way to connect, as the status line says.
struct SectionLook {
  const char* icon;
  std::uint32_t colour;
};

SectionLook sectionLook(ConnectionState state, bool lobbyWanted) {
  constexpr const char* kWifi = "\xEF\x87\xAB";            // U+F1EB
  constexpr const char* kWarning = "\xEF\x81\xB1";         // U+F071
  constexpr const char* kNotchedCircle = "\xEF\x87\x8E";   // U+F1CE
  constexpr const char* kBrokenLink = "\xEF\x84\xA7";      // U+F127
  switch (state) {
    case ConnectionState::Joined: return {kWifi, ImGui::ColorConvertFloat4ToU32(ImVec4(0.3f, 1.0f, 0.3f, 1.0f))};
    case ConnectionState::Retrying:
    case ConnectionState::Refused:
      return {kWarning, ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.5f, 0.5f, 1.0f))};
    case ConnectionState::Connecting:
    case ConnectionState::Connected: break;
    case ConnectionState::Idle:
      if (!lobbyWanted) return {kBrokenLink, ui::textColour()};
      break;
  }
  return {kNotchedCircle, ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 1.0f, 0.5f, 1.0f))};
}

}  // namespace

std::optional<std::string> hashAccount(const squad::AccountId& account) {
  std::array<std::uint8_t, kPseudonymPrefix.size() + 16> bytes{};
  std::copy(kPseudonymPrefix.begin(), kPseudonymPrefix.end(), bytes.begin());
  const std::array<std::uint8_t, 16> id = account.bytes();
  std::copy(id.begin(), id.end(), bytes.begin() + kPseudonymPrefix.size());
  const std::optional<Sha256Digest> digest = sha256(bytes);
  if (!digest) return std::nullopt;
  return text::lowerHex(std::span(*digest).first(16));
}

const std::optional<std::string>& cachedPseudonym(const squad::AccountId& account, PseudonymCache& cache) {
  // A failed hash is stored like a good one, so it is not tried again until another account is
  // asked for. The reference returned is into the cache and changes with it.
  if (cache.account != account) {
    cache.account = account;
    cache.pseudonym = membership.hash(account);
  }
  return cache.pseudonym;
}

std::optional<std::string> pseudonym(const squad::AccountId& account) { return membership.hash(account); }

std::optional<std::string> ownPseudonym() {
  const std::optional<squad::AccountId> own = squad::ownAccountId();
  if (!own) return std::nullopt;
  return cachedPseudonym(*own, membership.ownAccount);
}

void updateLobby(bool wanted) {
  const Wanted found = workOutLobby(wanted);
  membership.reason = found.reason;
  {
    std::lock_guard lock(lobby().mutex);
    LobbyState& state = lobby().state;
    if (found.reason) {
      if (!state.wanted) return;
      state.wanted.reset();
    } else {
      // The server counts as well: the same two ids on another server are a new lobby. An
      // unchanged lobby returns before the clearing below, which would otherwise throw away
      // messages every frame.
      if (state.wanted && state.wanted->lobbyId == *found.lobbyId && state.wanted->ownId == *found.ownId &&
          state.wanted->server == membership.chosen) {
        return;
      }
      state.wanted = Lobby{*found.lobbyId, *found.ownId, membership.chosen};
    }
    // What came for the old lobby means nothing in the new one.
    state.closedSteps.clear();
    state.relays.clear();
    state.refused = false;
    state.serverVersion.reset();
    // Clearing `refused` lets the connection thread try again; the state is put back as well,
    // since with no lobby wanted that thread keeps waiting and would leave the old refusal on the
    // status line.
    if (state.connection == ConnectionState::Refused) state.connection = ConnectionState::Idle;
  }
  lobby().changed.notify_all();
}

std::optional<std::string> wantedLobby() {
  std::lock_guard lock(lobby().mutex);
  const LobbyState& state = lobby().state;
  return state.wanted ? std::optional<std::string>(state.wanted->lobbyId) : std::nullopt;
}

bool wantedLobbyInto(std::optional<std::string>& into) {
  std::lock_guard lock(lobby().mutex);
  const LobbyState& state = lobby().state;
  if (!state.wanted) return false;
  if (into != state.wanted->lobbyId) into = state.wanted->lobbyId;
  return true;
}

bool isJoined() {
  std::lock_guard lock(lobby().mutex);
  return lobby().state.connection == ConnectionState::Joined;
}

bool closedBetaOpen() {
  std::lock_guard lock(lobby().mutex);
  return lobby().state.joinedToWanted() && lobby().state.closedBeta;
}

bool isCommander() {
  std::lock_guard lock(lobby().mutex);
  return isCommanderLocked(lobby().state);
}

std::string statusLine() {
  const std::uint32_t squadMembers = squad::memberCounts().members;
  std::lock_guard lock(lobby().mutex);
  const LobbyState& state = lobby().state;
  // While a connection lasts its own server is named, not the choice: after switching from entry 0
  // to entry 1 the line still names entry 0 until the old connection is dropped.
  const char* server = kServers[state.connected ? state.connected->server : membership.chosen].name;
  switch (state.connection) {
    case ConnectionState::Joined: {
      // A squad count of 0 is shown as 1, so one joined member reads "1/1" and not "1/0".
      std::string line = fmt::format("{}/{} connected to {}", state.members, squadMembers == 0 ? 1 : squadMembers,
                                     server);
      // Rounded half away from zero, as "{:.0f}" alone would not.
      if (state.roundTripMs) line += fmt::format(", {:.0f} ms", std::round(*state.roundTripMs));
      return line;
    }
    case ConnectionState::Retrying: return fmt::format("{} cannot be reached, retrying", server);
    case ConnectionState::Refused: return capitalised(refusalText(state.serverVersion));
    case ConnectionState::Idle:
      // Stopping the connection also clears `wanted`, without setting a reason, so the reason can
      // be none here.
      if (!state.wanted) return capitalised(reasonText(membership.reason.value_or(NoLobby::NotWanted)));
      break;
    case ConnectionState::Connecting:
    case ConnectionState::Connected: break;
  }
  return fmt::format("Connecting to {}", server);
}

std::uint32_t settingsGeneration() {
  std::lock_guard lock(lobby().mutex);
  return lobby().state.settingsGeneration;
}

std::optional<EncounterSettings> commanderSettings(unsigned encounterId) {
  std::lock_guard lock(lobby().mutex);
  const auto& map = lobby().state.commanderSettings;
  const auto found = map.find(encounterId);
  return found == map.end() ? std::nullopt : std::optional<EncounterSettings>(found->second);
}

void setSettings(unsigned encounterId, const EncounterSettings& settings) {
  {
    std::lock_guard lock(lobby().mutex);
    LobbyState& state = lobby().state;
    if (!isCommanderLocked(state)) return;
    // The commander's own copy changes at once, without waiting for the server, and the generation
    // under the same lock, so a reader who sees the new number also finds the new settings.
    state.commanderSettings[encounterId] = settings;
    ++state.settingsGeneration;
    state.outgoing.push_back(settingsMessage(encounterId, settings));
  }
  lobby().changed.notify_all();
  log::debugFormat("server: set {} settings for encounter {}", settings.difficulty, encounterId);
}

bool sendReport(const std::string& step, const nlohmann::json& report) {
  return queueInWantedLobby(reportMessage(step, report));
}

bool sendRelay(const std::string& name, const nlohmann::json& data) {
  return queueInWantedLobby(relayMessage(name, data));
}

std::vector<ClosedStep> takeClosedSteps() {
  std::lock_guard lock(lobby().mutex);
  // The swap leaves an empty inbox behind, so nothing is delivered twice and what arrives during
  // the caller's work waits for the next call.
  return std::exchange(lobby().state.closedSteps, {});
}

std::vector<Relayed> takeRelays() {
  std::lock_guard lock(lobby().mutex);
  return std::exchange(lobby().state.relays, {});
}

void drawOptions() {
  ConnectionState state;
  std::optional<std::string> wantedId;
  {
    // Copied out in a block of its own: statusLine below takes the same mutex, which a thread must
    // not lock twice.
    std::lock_guard lock(lobby().mutex);
    state = lobby().state.connection;
    if (lobby().state.wanted) wantedId = lobby().state.wanted->lobbyId.substr(0, 8);
  }
  const SectionLook look = sectionLook(state, wantedId.has_value());
  if (!ui::section("server", look.icon, "Server", look.colour)) return;

  if (ImGui::BeginCombo("##Server", kServers[membership.chosen].name)) {
    for (std::size_t i = 0; i < kServers.size(); ++i) {
      const bool chosen = i == membership.chosen;
      if (ImGui::Selectable(kServers[i].name, chosen) && !chosen) {
        // Nothing is reconnected here; the next updateLobby compares the index and publishes the
        // change.
        membership.chosen = i;
        log::debugFormat("server: chose {}", kServers[i].name);
      }
      if (chosen) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  } else if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("The whole squad must choose the same server.");
  }

  const std::string status = statusLine();
  ImGui::TextUnformatted(status.c_str());
  if (wantedId && ImGui::IsItemHovered()) ImGui::SetTooltip("Lobby %s", wantedId->c_str());
  ImGui::TreePop();
}

void readSettings(const nlohmann::json& object) {
  std::string name;
  settings::readString(object, "name", name);
  // A name this build does not know keeps the current choice.
  for (std::size_t i = 0; i < kServers.size(); ++i) {
    // Matched by name, not by position, so a reordered server table keeps the player's choice.
    if (name == kServers[i].name) membership.chosen = i;
  }
}

void writeSettings(nlohmann::json& object) { object["name"] = kServers[membership.chosen].name; }

std::string_view serverName() { return kServers[membership.chosen].name; }

namespace detail {

// Results already cached stay as they are; resetMembership drops them and keeps the hash set here.
void useHashAccount(HashAccount hash) { membership.hash = hash != nullptr ? hash : &hashAccount; }

void resetMembership() {
  const detail::HashAccount hash = membership.hash;
  membership = Membership{};
  membership.hash = hash;
}

}  // namespace detail

}  // namespace tsn::server

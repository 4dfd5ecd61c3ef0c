#pragma once
// A squad's lobby whose answers the test sets: joined, the closed beta, the
// commander, the status line, the commander's settings by encounter with their
// generation, and one status for every pack. The settings the commander's panel
// hands over are kept, and, as the real lobby does for its commander, stored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/lobby_calls.h"

namespace tsn::testing {

struct SquadLobby {
  bool joined = false;
  bool betaOpen = false;
  bool commander = false;
  std::string statusLine = "Not connected, ready";
  std::uint32_t generation = 0;
  std::map<unsigned, server::EncounterSettings> settings;
  std::vector<std::pair<unsigned, server::EncounterSettings>> sent;
  std::string packStatus;
};

// Installs the lobby calls over the state while it lives.
class FakeSquadLobby {
 public:
  FakeSquadLobby() {
    current() = &state;
    setLobbyCalls({
        .isJoined = [] { return current()->joined; },
        .closedBetaOpen = [] { return current()->betaOpen; },
        .isCommander = [] { return current()->commander; },
        .statusLine = [] { return current()->statusLine; },
        .settingsGeneration = [] { return current()->generation; },
        .commanderSettings =
            [](unsigned id) {
              const auto found = current()->settings.find(id);
              return found == current()->settings.end() ? std::nullopt
                                                        : std::optional<server::EncounterSettings>(found->second);
            },
        .setSettings =
            [](unsigned id, const server::EncounterSettings& settings) {
              SquadLobby& lobby = *current();
              lobby.sent.emplace_back(id, settings);
              if (!lobby.commander) return;
              lobby.settings[id] = settings;
              ++lobby.generation;
            },
        .packs = {.statusText = [](const pack_format::PackFile&) { return current()->packStatus; }},
    });
  }
  ~FakeSquadLobby() {
    setLobbyCalls({});
    current() = nullptr;
  }
  FakeSquadLobby(const FakeSquadLobby&) = delete;
  FakeSquadLobby& operator=(const FakeSquadLobby&) = delete;

  SquadLobby state;

 private:
  static SquadLobby*& current() {
    static SquadLobby* installed = nullptr;
    return installed;
  }
};

}  // namespace tsn::testing

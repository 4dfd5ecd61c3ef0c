#pragma once
// The squad's lobby and the encounter packs as the framework reaches them: one
// table of calls that the spine installs at load (the lobby and the packs sit on
// a floor above the framework) and tests fill with their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/pack_format.h"

namespace tsn::server {

// A step as the lobby server closed it: one roll, and every member's report.
struct ClosedStep {
  std::string step;
  std::uint32_t roll = 0;
  std::vector<nlohmann::json> reports;  // in the order the server sent them
  bool operator==(const ClosedStep&) const = default;
};

// A named message that a member of the lobby sent to the others.
struct Relayed {
  std::string name;
  nlohmann::json data;
  bool operator==(const Relayed&) const = default;
};

// The commander's settings for one encounter.
struct EncounterSettings {
  std::string difficulty;  // "tsn" or "custom"
  nlohmann::json values = nlohmann::json::object();
  bool operator==(const EncounterSettings&) const = default;
};

}  // namespace tsn::server

namespace tsn {

struct LobbyCalls {
  bool (*isJoined)() = nullptr;
  bool (*closedBetaOpen)() = nullptr;
  bool (*isCommander)() = nullptr;
  // One line for the marker panel.
  std::string (*statusLine)() = nullptr;
  // Grows whenever the commander's settings change.
  std::uint32_t (*settingsGeneration)() = nullptr;
  std::optional<server::EncounterSettings> (*commanderSettings)(unsigned encounterId) = nullptr;
  void (*setSettings)(unsigned encounterId, const server::EncounterSettings& settings) = nullptr;
  // False when the report could not be queued for the lobby.
  bool (*sendReport)(const std::string& step, const nlohmann::json& report) = nullptr;
  std::vector<server::ClosedStep> (*takeClosedSteps)() = nullptr;
  // False when the relay could not be queued for the lobby.
  bool (*sendRelay)(const std::string& name, const nlohmann::json& data) = nullptr;
  // Every relay taken since the last call, oldest first.
  std::vector<server::Relayed> (*takeRelays)() = nullptr;
  struct Packs {
    // Empty while the pack is idle or ready.
    std::string (*statusText)(const pack_format::PackFile& pack) = nullptr;
    // The pack's state, 4 when ready; marks it wanted.
    int (*need)(const pack_format::PackFile& pack) = nullptr;
    // An item of a ready pack by name, or the kind's empty item (drawn as
    // nothing); valid until the packs shut down.
    const pack_format::Mesh& (*mesh)(std::string_view name) = nullptr;
    const pack_format::Splats& (*splats)(std::string_view name) = nullptr;
    const pack_format::Skin& (*skin)(std::string_view name) = nullptr;
  } packs;
};

// Installs the calls; a call left null answers as a lobby not joined would
// (false, 0, none, empty, idle, the empty item).
void setLobbyCalls(const LobbyCalls& calls);
// The calls in force, every one callable.
const LobbyCalls& lobbyCalls();

}  // namespace tsn

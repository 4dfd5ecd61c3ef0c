#pragma once
// The squad's lobby on the chosen server.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"

namespace tsn::server {

// Host thread, at load and unload.
void start();
void stop();
// Once a frame: whether the chosen encounter wants the lobby.
void updateLobby(bool wanted);
bool isJoined();
bool closedBetaOpen();
bool isCommander();
// One line for the marker panel.
std::string statusLine();

// Grows whenever the commander's settings change.
std::uint32_t settingsGeneration();
std::optional<EncounterSettings> commanderSettings(unsigned encounterId);
// Only the lobby's commander sets them.
void setSettings(unsigned encounterId, const EncounterSettings& settings);

// Queues the report of a step this client opens; false when not in the wanted lobby.
bool sendReport(const std::string& step, const nlohmann::json& report);
// Takes every step closed since the last call, oldest first.
std::vector<ClosedStep> takeClosedSteps();

// The options panel's "Server" section.
void drawOptions();

// The "server" member of settings.json: the chosen server's "name".
void readSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);
// "US-West" or "EU-Germany".
const std::string& serverName();

}  // namespace tsn::server

#include "server/lobby.h"

#include <algorithm>

#include "core/settings.h"

namespace tsn::server {
namespace {

constexpr const char* kServers[] = {"US-West", "EU-Germany"};
std::string chosenServer = kServers[0];

}  // namespace

void readSettings(const nlohmann::json& object) {
  std::string name = chosenServer;
  settings::readString(object, "name", name);
  // A name this build does not know keeps the current choice.
  if (std::find(std::begin(kServers), std::end(kServers), name) != std::end(kServers)) {
    chosenServer = name;
  }
}

void writeSettings(nlohmann::json& object) { object["name"] = chosenServer; }

const std::string& serverName() { return chosenServer; }

// The lobby connection is not built yet: no lobby is ever joined, nothing is sent.
void start() {}
void stop() {}
void updateLobby(bool) {}
bool isJoined() { return false; }
bool closedBetaOpen() { return false; }
bool isCommander() { return false; }
std::string statusLine() { return "Not connected"; }
std::uint32_t settingsGeneration() { return 0; }
std::optional<EncounterSettings> commanderSettings(unsigned) { return std::nullopt; }
void setSettings(unsigned, const EncounterSettings&) {}
bool sendReport(const std::string&, const nlohmann::json&) { return false; }
std::vector<ClosedStep> takeClosedSteps() { return {}; }
void drawOptions() {}

}  // namespace tsn::server

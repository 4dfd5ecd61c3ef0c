#include "server/lobby.h"

namespace tsn::server {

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

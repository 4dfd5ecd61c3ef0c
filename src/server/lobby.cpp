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

}  // namespace tsn::server

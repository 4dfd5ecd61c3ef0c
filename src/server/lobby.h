#pragma once
// The squad's lobby on the chosen server.

#include <string>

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

}  // namespace tsn::server

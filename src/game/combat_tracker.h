#pragma once
// The player's combat events, through a hook on the game's combat tracker.

#include "addon/log.h"

namespace tsn::combat_tracker {

void install(bool (*isInGame)(), void* mumbleLink, log::LogFunction info, log::LogFunction error);
void uninstall();
// Drops every hit listener.
void clearListeners();

}  // namespace tsn::combat_tracker

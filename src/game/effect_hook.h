#pragma once
// The game's effects, seen (and suppressed) through a hook on the effect system.

#include "addon/host.h"
#include "addon/log.h"

namespace tsn::effect_hook {

// Essential at start: false leaves the addon inert.
bool install(const host::HookOps& hooks, bool (*isInGame)(), void* mumbleLink,
             log::LogFunction info, log::LogFunction error);
void uninstall();
// Drops every effect and agent-effect callback.
void clearCallbacks();

}  // namespace tsn::effect_hook

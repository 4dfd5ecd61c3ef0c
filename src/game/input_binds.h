#pragma once
// The player's skill keys: read, governed and pressed through the game's action handler.

#include "addon/host.h"
#include "addon/log.h"

namespace tsn::input_binds {

void install(const host::HookOps& hooks, log::LogFunction info, log::LogFunction error);
void unload();

}  // namespace tsn::input_binds

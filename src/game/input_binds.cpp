#include "game/input_binds.h"

namespace tsn::input_binds {

// The key binds are not reached yet: nothing is governed, nothing to wait for.
void install(const host::HookOps&, log::LogFunction, log::LogFunction) {}
void unload() {}

}  // namespace tsn::input_binds

#include "game/effect_hook.h"

#include <string>

namespace tsn::effect_hook {

bool install(const host::HookOps&, bool (*)(), void*, log::LogFunction info,
             log::LogFunction error) {
  info("effect hook: searching the game");
  error("The effect hook could not be installed: it is not part of this build yet.");
  return false;
}

void uninstall() {}
void clearCallbacks() {}

}  // namespace tsn::effect_hook

#include "game/combat_tracker.h"

namespace tsn::combat_tracker {

// Nothing is hooked yet, so there is nothing to take out or to clear.
void install(bool (*)(), void*, log::LogFunction, log::LogFunction) {}
void uninstall() {}
void clearListeners() {}

}  // namespace tsn::combat_tracker

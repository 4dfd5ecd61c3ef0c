#include "game/input_hold.h"

namespace tsn::input_hold {

// No hold can be requested yet, so every message passes.
bool filterMouseMessage(void*, unsigned, std::uintptr_t, std::intptr_t) { return false; }

}  // namespace tsn::input_hold

#include "framework/difficulty.h"

namespace tsn::difficulty {

// Without a lobby there are no commander's settings to apply.
void sync(Encounter*) {}

}  // namespace tsn::difficulty

#include "framework/difficulty.h"

namespace tsn::difficulty {

// Without a lobby there are no commander's settings to apply, and nothing to edit.
void sync(Encounter*) {}
bool isCustom() { return false; }
void drawSettings(Encounter*) {}

}  // namespace tsn::difficulty

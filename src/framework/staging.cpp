#include "framework/staging.h"

namespace tsn::staging {

// No encounter is created yet, so none is ever staged.
void update(float) {}
Encounter* activeEncounter() { return nullptr; }
void drawMarker(int) {}
void drawEnabledOption() {}

}  // namespace tsn::staging

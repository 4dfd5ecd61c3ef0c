#include "framework/arcdps.h"

namespace tsn::arcdps {

// No fight queues events yet, so there is nothing to write.
void onCombatEvent(void*) {}
void flush() {}

}  // namespace tsn::arcdps

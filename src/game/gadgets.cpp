#include "game/gadgets.h"

namespace tsn::gadgets {

// The game's tick is not reached yet, so nothing is read.
void start(log::LogFunction, log::LogFunction) {}
void stop() {}

}  // namespace tsn::gadgets

#include "game/player_positions.h"

namespace tsn::player_positions {

// The game's tick is not reached yet, so nothing is read.
void start(log::LogFunction, log::LogFunction) {}
void stop() {}

}  // namespace tsn::player_positions

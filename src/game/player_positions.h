#pragma once
// The squad's head positions, published from the game's tick.

#include "addon/log.h"

namespace tsn::player_positions {

void start(log::LogFunction info, log::LogFunction error);
void stop();

}  // namespace tsn::player_positions

#pragma once
// The game's gadgets, read and moved from the game's tick.

#include "addon/log.h"

namespace tsn::gadgets {

void start(log::LogFunction info, log::LogFunction error);
void stop();

}  // namespace tsn::gadgets

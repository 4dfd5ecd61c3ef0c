#pragma once
// Chat commands sent from the game's own tick.

#include <string_view>

#include "addon/log.h"

namespace tsn::chat {

void start(log::LogFunction info, log::LogFunction error);
void stop();
// The command a failed run sends: "/gg".
void giveUp(std::string_view text = "/gg");

}  // namespace tsn::chat

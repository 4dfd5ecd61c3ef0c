#pragma once
// Skill keys and mouse buttons held back from the game while a mechanic asks.

#include <cstdint>

namespace tsn::input_hold {

// True when the message is to be withheld from the game (game window thread).
bool filterMouseMessage(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace tsn::input_hold

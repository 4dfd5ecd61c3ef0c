/*
 * Reads the system's millisecond timer, which wraps after about 49.7 days.
 */
#include <windows.h>
#include <timeapi.h>

#include "game/game_objects.h"

namespace tsn::game_objects {

std::uint32_t systemTimerMs() { return timeGetTime(); }

}  // namespace tsn::game_objects

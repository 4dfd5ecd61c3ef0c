// The native build has no game: a millisecond clock that wraps like the game's timer.
#include <chrono>

#include "game/game_objects.h"

namespace tsn::game_objects {

std::uint32_t systemTimerMs() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

}  // namespace tsn::game_objects

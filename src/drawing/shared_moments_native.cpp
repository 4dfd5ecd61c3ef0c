// Natively there is no other addon to share moments with: no block opens.
#include <chrono>
#include <thread>

#include "drawing/shared_moments.h"
#include "drawing/world_drawing.h"
#include "game/hooks.h"

namespace tsn::shared_moments {

const Platform& systemPlatform() {
  static const Platform platform{
      [] { return Blocks{}; },      [] {},
      &world_drawing::hook,         &world_drawing::isHooked,
      &world_drawing::unhook,
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      &hooks::pinModule};
  return platform;
}

}  // namespace tsn::shared_moments

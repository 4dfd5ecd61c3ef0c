/*
 * Turns a darkness level into a black tint over the screen.
 */
#include "framework/darkness.h"

#include <cstdint>

#include "drawing/screen_drawing.h"

namespace tsn {

int Darkness::tintAlpha(float level) {
  // Negated so that NaN also returns here, before the integer cast.
  if (!(level > 0.0f)) return 0;
  if (level >= 1.0f) return 255;
  return static_cast<int>(level * 255.0f);
}

void Darkness::drawTint(float level) {
  graphics::tintScreen(static_cast<std::uint32_t>(tintAlpha(level)) << 24);
}

}  // namespace tsn

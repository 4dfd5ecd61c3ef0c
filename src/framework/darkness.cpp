#include "framework/darkness.h"

namespace tsn {

int Darkness::tintAlpha(float level) {
  if (!(level > 0.0f)) return 0;
  if (level >= 1.0f) return 255;
  return static_cast<int>(level * 255.0f);
}

}  // namespace tsn

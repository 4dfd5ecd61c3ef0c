#include "drawing/graphics.h"

namespace tsn::graphics {

// No pipeline is built yet, so nothing is created, queued or restored.
void startGraphics(const void*) {}
void stopGraphics() {}
void endMoment() {}

}  // namespace tsn::graphics

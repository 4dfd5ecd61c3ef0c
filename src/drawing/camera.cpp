#include "drawing/camera.h"

namespace tsn::graphics {

void updateCamera(const void*) {}
bool isMapOpen() { return false; }

}  // namespace tsn::graphics

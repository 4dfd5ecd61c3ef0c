#include "drawing/screenshot.h"

namespace tsn::screenshot {

// Nothing can request a screenshot yet.
void capture(IDXGISwapChain*) {}
void unload() {}

}  // namespace tsn::screenshot

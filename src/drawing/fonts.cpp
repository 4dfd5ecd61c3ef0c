#include "drawing/fonts.h"

namespace tsn::fonts {

// No font is embedded yet, so there is no atlas to build or release, and world
// texts draw nothing.
void buildWorldFonts(ID3D11Device*) {}
void release() {}

}  // namespace tsn::fonts

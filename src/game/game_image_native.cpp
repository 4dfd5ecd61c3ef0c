// The native build has no game process: no image.
#include "game/game_image.h"

namespace tsn::gamelib {

const GameImage* image() { return nullptr; }

}  // namespace tsn::gamelib

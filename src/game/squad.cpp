#include "game/squad.h"

namespace tsn::squad {

// The game's squad is not reached yet, so the player stands alone.
std::vector<const game::Character*> memberCharacters() { return {}; }

}  // namespace tsn::squad

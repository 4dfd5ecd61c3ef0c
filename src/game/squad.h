#pragma once
// The player's squad as the game holds it.

#include <vector>

namespace tsn::game {
struct Character;
}

namespace tsn::squad {

// The squad members' characters in the squad's order (those the game has loaded).
std::vector<const game::Character*> memberCharacters();

}  // namespace tsn::squad

#pragma once
// The game's characters as the addon reads them.

#include <cstdint>

namespace tsn::game {
struct Character;  // the game's record, read at fixed offsets
}

namespace tsn::agents {

// The player's own character, or null.
const game::Character* ownCharacter();
// The first non-player character of a species, or null.
const game::Character* npcBySpecies(std::uint32_t species);

bool isDead(const game::Character* character);
bool inCombat(const game::Character* character);

}  // namespace tsn::agents

#include "game/agents.h"

#include <cstring>

namespace tsn::agents {
namespace {

constexpr std::size_t kStateWord = 0x188;  // u32, 1 while dead
constexpr std::size_t kFlagsByte = 0x178;  // bit 0x20 while in combat

}  // namespace

// The game's character list is not reached yet, so there are none.
const game::Character* ownCharacter() { return nullptr; }
const game::Character* npcBySpecies(std::uint32_t) { return nullptr; }

bool isDead(const game::Character* character) {
  if (character == nullptr) return false;
  std::uint32_t state = 0;
  std::memcpy(&state, reinterpret_cast<const unsigned char*>(character) + kStateWord, sizeof state);
  return state == 1;
}

bool inCombat(const game::Character* character) {
  if (character == nullptr) return false;
  const unsigned char flags = reinterpret_cast<const unsigned char*>(character)[kFlagsByte];
  return (flags & 0x20) != 0;
}

}  // namespace tsn::agents

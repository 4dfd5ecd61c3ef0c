#pragma once
// The game's characters as the encounters read them: read directly on the
// calling thread (the render thread), without a copy and without a lock. Every
// reader is null-safe and answers null, false, empty or none when the game has
// no context or the object is missing.

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "core/function_ref.h"

namespace tsn::game {
struct Character;  // the game's records, read at fixed offsets
struct Agent;
struct Player;
}  // namespace tsn::game

namespace tsn::agents {

// The player's own character, or null.
const game::Character* ownCharacter();
// The first character with an agent whose agent id is `id`; null for id 0.
const game::Character* characterByAgentId(std::uint32_t id);
// The characters with an agent that are neither ours nor any player's, in the game's order.
std::vector<const game::Character*> npcCharacters();
// Each of `npcCharacters` in turn, read in place, until `visit` returns false:
// what a caller asking every frame takes, as it allocates nothing.
void visitNpcCharacters(FunctionRef<bool(const game::Character*)> visit);
// The first of `npcCharacters` of that species; null for species 0, and a
// character without a species record matches none.
const game::Character* npcBySpecies(std::uint32_t species);
// The non-null players of a character list, in the game's order.
std::vector<const game::Player*> players(const void* characterList);
// The player's character, or null.
const game::Character* characterOf(const game::Player* player);
// The players' characters of a character list, in the game's order.
std::vector<const game::Character*> playerCharacters(const void* characterList);
std::vector<const game::Character*> playerCharactersWithAgent();
// Each of `playerCharactersWithAgent` in turn, read in place, until `visit`
// returns false: what a caller asking every frame takes.
void visitPlayerCharactersWithAgent(FunctionRef<bool(const game::Character*)> visit);

// The character's agent, or null when it has none.
const game::Agent* agentOf(const game::Character* character);
bool hasAgent(const game::Character* character);
// Game units, z down; (0, 0, 0) with an error line when the character has no agent.
glm::vec3 agentPosition(const game::Character* character);
std::uint32_t agentId(const game::Character* character);

bool inCombat(const game::Character* character);
bool isDead(const game::Character* character);
// The species id of a character; 0 without a species record.
std::uint32_t speciesOf(const game::Character* character);
// Whether the character's agent is in the air (jumping or falling); false
// without an agent.
bool isOffGround(const game::Character* character);
bool isDodging(const game::Character* character);
// How the character stands towards the player: 3 before a boss is pulled, 1
// once it is hostile. None without a character or when the read fails.
std::optional<std::int32_t> attitude(const game::Character* character);
// The character's flag word, whole (an escorted NPC's 0x2000 and 0x10 among
// them). None without a character or when the read fails.
std::optional<std::uint64_t> flags(const game::Character* character);
// The ids of the effects active on the character, sorted and unique.
std::vector<std::uint32_t> activeEffects(const game::Character* character);
// The same into a buffer of the caller's, emptied first and its room kept, for
// a caller asking every frame.
void activeEffects(const game::Character* character, std::vector<std::uint32_t>& ids);

struct SkillInUse {
  std::uint32_t skillId = 0;
  std::int32_t msInUse = 0;
};
std::optional<SkillInUse> currentSkill(const game::Character* character);

// Both of the above from one look at the character's actions, each record the
// game may free under it taken in one guarded read: what a judged frame reads.
struct Actions {
  bool dodging = false;
  std::optional<SkillInUse> skill;
};
Actions actions(const game::Character* character);

// An agent's own fields, for the gadgets and for log lines.
std::uint32_t idOf(const game::Agent* agent);
glm::vec3 positionOf(const game::Agent* agent);
// The way the agent faces, as the game holds it (not shortened to the ground
// plane nor to length 1); east (1, 0, 0) with an error line without an agent.
glm::vec3 facingOf(const game::Agent* agent);

}  // namespace tsn::agents

// An agent as log lines show it, "Agent{id:N}" or "Agent{null}":
//   log::debugFormat("{} left the arena", agents::shown(agent));
// ({fmt} 9 formats no pointer other than void*, whatever formatter it is given,
// so the pointer goes through this wrapper.)
namespace tsn::agents {
struct ShownAgent {
  const game::Agent* agent = nullptr;
};
inline ShownAgent shown(const game::Agent* agent) { return {agent}; }
}  // namespace tsn::agents

template <>
struct fmt::formatter<tsn::agents::ShownAgent> : fmt::formatter<fmt::string_view> {
  template <typename Context>
  auto format(tsn::agents::ShownAgent shown, Context& context) const {
    if (shown.agent == nullptr) return fmt::format_to(context.out(), "Agent{{null}}");
    return fmt::format_to(context.out(), "Agent{{id:{}}}", tsn::agents::idOf(shown.agent));
  }
};

#pragma once
// Whether the player's character avoids a hit right now: by its dodge roll, a
// skill's evade or block, or an effect that blocks or absorbs attacks, looked up
// in a fixed table of the game's skills and effects. A hit allows some kinds of
// avoidance; the answer is whether any of them applies.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "game/agents.h"

namespace tsn {

// Bit flags, combined by the callers (a scope of their own, so the short names
// stay out of the namespace).
struct AvoidKind {
  enum : std::uint32_t {
    Block = 1,
    EvadeEffectA = 2,
    EvadeEffectB = 4,
    SkillEvade = 8,
    Dodge = 16,
    AegisLike = 32,  // absorbs one attack
  };
  static constexpr std::uint32_t Evade = EvadeEffectA | EvadeEffectB | SkillEvade;
  static constexpr std::uint32_t AnyButAegis = Block | Evade | Dodge;
};

struct AvoidRule {
  std::uint32_t id = 0;     // a skill id or an effect id of the game
  std::uint32_t kinds = 0;  // AvoidKind bits
  // For a skill: it avoids while in use for less than this; 0 for its whole use.
  // Effects avoid for as long as they are on.
  std::uint32_t ms = 0;
};

// The lookup takes the first row of an id; ids are unique.
extern const std::array<AvoidRule, 107> avoidRules;

// The kinds a character avoids by, from what the game shows of it: whether it
// dodges, the ids of its active effects and the skill it is using.
std::uint32_t avoidedKinds(bool dodging, std::span<const std::uint32_t> effects,
                           const std::optional<agents::SkillInUse>& skill);

// Whether the player's character avoids a hit now by any of `kinds`; false when
// the player has no character. Render thread.
bool avoidsNow(std::uint32_t kinds);

}  // namespace tsn

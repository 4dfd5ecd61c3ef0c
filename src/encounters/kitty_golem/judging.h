#pragma once
// What a hit of the golem's attacks comes to: avoided (evaded or blocked, as the
// attack allows and the player does at that moment) or a life, unless the
// protection after the last loss still runs. While a fight is under way every
// outcome goes into the combat log under the attack's mechanic id.

#include <cstdint>

#include "encounters/kitty_golem/attack.h"

namespace tsn::kitty_golem {

// The combat log's mechanic id of an attack, by its type key; 1619900 for a
// key of no known kind.
std::uint32_t skillIdOf(const Attack& attack);
inline constexpr std::uint32_t kOutOfLivesId = 1619908;

// Result codes of the combat log's judged events (a scope of their own, so the
// short names stay out of the namespace).
struct ResultCode {
  enum : std::uint8_t { LifeLost = 0, Blocked = 3, Evaded = 4, StillInvulnerable = 6 };
};

// How the player avoids a hit this frame, as the attack's timing allows it:
// evading wins over blocking.
struct Avoidance {
  bool evaded = false;
  bool blocked = false;
};
// From the avoid check's kinds of the player's character this frame.
Avoidance avoidanceOf(const Timing& timing, std::uint32_t avoidedKinds);

}  // namespace tsn::kitty_golem

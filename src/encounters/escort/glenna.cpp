/*
 * Judges plain readings of characters without keeping any state: which candidate to accept,
 * whether the run must reset, and a progress figure with its label.
 */
#include "encounters/escort/glenna.h"

#include <cmath>

#include <fmt/format.h>

#include "encounters/escort/easing.h"

namespace tsn::escort {
namespace {

constexpr glm::vec3 kRoadsEnd{-1262, 17193, -4675};
// The straight way from the road's first point to its last.
constexpr float kRoadsLength = 11765.934f;
constexpr float kOtherGlennaX = -4327.0f;
constexpr float kOtherGlennaY = 13687.0f;
constexpr float kOtherGlennaRadius = 500.0f;

}  // namespace

bool couldBeGlenna(const glm::vec3& position) {
  const float dx = position.x - kOtherGlennaX;
  const float dy = position.y - kOtherGlennaY;
  // Ground distance only; a character exactly 500 units away is still refused.
  return std::sqrt(dx * dx + dy * dy) > kOtherGlennaRadius;
}

const char* resetReason(bool dead, std::uint64_t flags) {
  if (dead) return "Glenna died";
  if (isWaiting(flags)) return "Glenna is waiting again";
  // Compares the whole word, unlike the waiting bit above, so 0x10 together with any other bit
  // does not match.
  if (flags == kWalkingBackFlags) return "Glenna is walking back";
  return nullptr;
}

std::optional<Reading> escortProgress(std::optional<McLeodReading> mcLeod, std::optional<glm::vec3> glenna) {
  // A living McLeod with health 0 counts as unread and one at full health as unhurt; both fall
  // through to the road.
  if (mcLeod && (mcLeod->dead || (mcLeod->health > 0.0f && mcLeod->health < 1.0f))) {
    const float health = mcLeod->health;
    return Reading{1, health, fmt::format("McLeod {:.0f}%", health * 100.0f)};
  }
  if (!glenna) return std::nullopt;
  const glm::vec3 d = *glenna - kRoadsEnd;
  // Shrinks from 1 to 0 as she nears the end: 5882.967 units away gives 0.5 and "Road 50%".
  const float r = clamp01(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / kRoadsLength);
  return Reading{0, r, fmt::format("Road {:.0f}%", (1.0f - r) * 100.0f)};
}

}  // namespace tsn::escort

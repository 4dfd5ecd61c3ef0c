/*
 * Turns the player's surroundings into a change of sanity for one frame. The lamps in reach and
 * the hazard contact are gathered first, then sanityRate blends fog, wall, lamp and hazard into
 * one rate with a lower bound, and nextSanity applies both. Nothing is kept here between calls:
 * the caller carries the sanity and the heartbeat's phase.
 */
#include "encounters/escort/sanity.h"

#include <algorithm>
#include <cmath>

#include "encounters/escort/easing.h"
#include "framework/area.h"

namespace tsn::escort {
namespace {

constexpr float kWallDepth = 600.0f;      // behind its front, fully inside it
constexpr float kWallReach = 600.0f;      // above the fog's floor, out of its reach
constexpr float kWallReachFade = 200.0f;  // fades in below that
constexpr float kHighAbove = 400.0f;
constexpr float kDrain = -0.05f;
constexpr float kHighDrain = -0.025f;
constexpr float kWallDrain = -0.5f;
constexpr float kHazardDrain = -0.25f;
constexpr float kShelterFloor = 0.05f;
constexpr float kShelterEase = 0.15f;

}  // namespace

Shelter shelterAt(std::span<const Lamp> lamps, const glm::vec3& player, float now) {
  Shelter shelter;
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    const Lamp& lamp = lamps[i];
    // Tested before the reach check, so standing at a lamp to light it shelters even from outside
    // its shelter radius.
    if (lamp.standing > 0.0f) shelter.sheltered = true;
    const LampKind& kind = lampKinds[static_cast<std::size_t>(lamp.kind)];
    if (!withinReach(player, lamp.position, kind.verticalReach, kind.shelterRadius)) continue;
    const float b = lampBrightness(lamp, static_cast<int>(i), now, false);
    shelter.brightest = std::max(shelter.brightest, b);
    shelter.gain = std::max(shelter.gain, b * kind.sanityGain);
    if (b > 0.0f || (lamp.lit && lamp.litUntil > now)) shelter.sheltered = true;
  }
  return shelter;
}

bool onHazard(std::span<const glm::vec3> hazards, const glm::vec3& player) {
  return std::any_of(hazards.begin(), hazards.end(), [&](const glm::vec3& hazard) {
    return Area::circle(hazard, kHazardRadius).contains(player, kTouchMargin);
  });
}

SanityRate sanityRate(const SanityInputs& in) {
  const glm::vec3& p = in.player;
  const float above = fogFloorHeight(p.x, p.y) - p.z;
  // Signed distance along the wall's heading, negative behind the front: -300 gives a behind of
  // 0.5.
  const float ahead = (p.x - in.wall.x) * in.wall.sinH + (p.y - in.wall.y) * in.wall.cosH;
  const float behind = clamp01(-ahead / kWallDepth);
  const float deep = clamp01((kWallReach - above) / kWallReachFade);
  SanityRate out;
  out.wall = in.wallFade * behind * deep;
  const float base = above > kHighAbove ? kHighDrain : kDrain;
  const float hazard = in.onHazard ? kHazardDrain : 0.0f;
  // The lamp's blend comes after the wall's, so a lamp at brightness 1 replaces even the wall's
  // drain; the hazard is added outside both blends.
  out.rate = lerp(lerp(base, kWallDrain, out.wall), in.shelter.gain, in.shelter.brightest) + hazard;
  if (in.shelter.sheltered) {
    // The drain eases off towards the floor: at sanity 0.125 it runs at half, at 0.05 it stops.
    if (out.rate < 0.0f) out.rate *= clamp01((in.sanity - kShelterFloor) / kShelterEase);
    // A sanity already at 0.03 keeps 0.03 as its bound instead of jumping up to 0.05.
    out.lowest = std::min(kShelterFloor, in.sanity);
  }
  return out;
}

float nextSanity(float sanity, const SanityRate& rate, float dt) {
  return std::clamp(sanity + dt * rate.rate / 1000.0f, rate.lowest, 1.0f);
}

const char* lostReason(float wall) { return wall > 0.0f ? kSwallowedByTheWall : kTakenByTheFog; }

float heartbeat(float phase, float sanity, bool stopped, float dt) {
  // The negated test also gives a phase of 0 for a NaN sanity.
  if (stopped || !(sanity < 0.5f)) return 0.0f;
  const float beatsPerSecond = lerp(0.5f, 3.0f, clamp01(1.0f - 2.0f * sanity));
  return std::fmod(phase + beatsPerSecond * dt / 1000.0f, 1.0f);
}

}  // namespace tsn::escort

/*
 * Moves a four-part pose, position plus heading, by random wandering and eased legs, and maps it
 * into the world. update is the frame's entry: it refreshes the hold blend and the tracked
 * players, then hands the frame's time to wander or walkLeg until it is spent or the eye rests.
 * Both take their share from the time passed by reference, so one frame can cross several changes
 * of mode. Mode 0 is rest, 1 wandering, 2 a leg to a newly picked view, 3 a short leg within a
 * wander and 4 the way to rest. The random draws share one engine, so their order shapes the
 * motion.
 */
#include <algorithm>
#include <cmath>

#include "encounters/deimos/deimos.h"
#include "encounters/deimos/mechanics.h"
#include "framework/agreed_maths.h"

namespace tsn::deimos {
namespace {

constexpr float kPi = 3.14159265f;
constexpr glm::vec2 kWalkCentre{-0.88665366f, 1.8266602f};
// In pose units, like the height: at 15 world units each, 40 is 600 across the ground and 6.67 is
// 100 up or down.
constexpr float kWalkRadius = 40.0f;
constexpr float kWalkHeight = 6.6666665f;
constexpr float kUnit = 15.0f;
constexpr float kDegreesPerYaw = 4.0f;
constexpr float kMostFrameMs = 1000.0f;
constexpr float kFollowMs = 800.0f;
constexpr float kRestMs = 750.0f;
constexpr float kRestZ = -3510.0f;
constexpr float kRestLegMs = 1500.0f;
constexpr float kNewPlayerSinceMs = 10000.0f;
constexpr float kTargetLostWanderMs = 150.0f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Speeds up until t = k and slows down after it; the halves meet at value k with equal speed, and
// both ends have speed 0. With k = 0.5, t = 0.25 gives about 0.091. Clamping k keeps both
// divisions away from zero.
float eyeEase(float t, float k) {
  t = clamp01(t);
  k = std::clamp(k, 0.05f, 0.95f);
  if (t <= k) return t - (k / kPi) * static_cast<float>(agreed::sin(kPi * t / k));
  return t + ((1.0f - k) / kPi) * static_cast<float>(agreed::sin(kPi * (t - k) / (1.0f - k)));
}

glm::vec3 plainWorld(const glm::vec4& at) {
  return {kUnit * at.x + kEyeRestPoint.x, kUnit * at.y + kEyeRestPoint.y, kUnit * at.z + kEyeRestPoint.z};
}

// Pulls a pose outside the circle straight back towards the walk's centre: 50 units off becomes
// 40. The heading w is left alone.
glm::vec4 clampPose(glm::vec4 at) {
  const glm::vec2 off = glm::vec2{at.x, at.y} - kWalkCentre;
  const float length = std::sqrt(off.x * off.x + off.y * off.y);
  if (length > kWalkRadius) {
    at.x = kWalkCentre.x + off.x * (kWalkRadius / length);
    at.y = kWalkCentre.y + off.y * (kWalkRadius / length);
  }
  at.z = std::clamp(at.z, -kWalkHeight, kWalkHeight);
  return at;
}

float length4(const glm::vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w); }

}  // namespace

float Eye::uniform() { return static_cast<float>(engine() >> 8) * 0x1p-24f; }
// The distribution is made anew for each call, so no spare value carries over from an earlier
// draw.
float Eye::normal(float deviation) { return std::normal_distribution<float>(0.0f, deviation)(engine); }
float Eye::gamma(float shape, float scale) { return std::gamma_distribution<float>(shape, scale)(engine); }
// At least 150 ms plus an exponential wait averaging 500 ms; a draw of 0.5 gives about 497 ms.
float Eye::nextDecision() { return 150.0f - std::log(1.0f - uniform()) / 0.002f; }

// Blends between the free pose and the held one by the eased follow. Fully held, x and y are the
// hold point itself, a fifth of the height motion remains, and rest moves z on to kRestZ. The
// floor term shifts the height when the hold point lies in the realm and is zero otherwise.
glm::vec3 Eye::toWorld(const glm::vec4& at) const {
  const glm::vec3 w = plainWorld(at);
  const float f = eyeEase(rest, 0.5f);
  const float g = eyeEase(follow, 0.5f);
  const float floor = inRealm(holdPoint) ? kRealmFloorZ : kArenaFloorZ;
  return {g * holdPoint.x + (1.0f - g) * w.x, g * holdPoint.y + (1.0f - g) * w.y,
          g * (f * kRestZ + (1.0f - f) * (0.2f * (w.z - kEyeRestPoint.z) - 4298.9f + floor - kArenaFloorZ)) +
              (1.0f - g) * w.z};
}

EyePose Eye::worldPose() const { return {toWorld(pose), pose.w * kDegreesPerYaw}; }

float Eye::facing(const glm::vec4& at, const glm::vec3& point) const {
  const glm::vec3 p = toWorld(at);
  const float dx = point.x - p.x;
  const float dy = point.y - p.y;
  // Too close above or below the point the direction means little, so the heading stays. The
  // negated test also catches a distance that is not a number.
  if (!(std::sqrt(dx * dx + dy * dy) > 30.0f)) return at.w;
  const float direction = static_cast<float>(agreed::atan2(dy, dx)) * 57.29578f;
  // Picks the equivalent heading nearest the present one, so the eye never turns the long way. At
  // w = 100, which is 400 degrees, a direction of 70 wants 40 and gives 100 again, not 10.
  return (std::remainder(direction - 30.0f - kDegreesPerYaw * at.w, 360.0f) + kDegreesPerYaw * at.w) /
         kDegreesPerYaw;
}

void Eye::startLeg(const glm::vec4& goal, int legMode) {
  const float d = length4(goal - pose);
  mode = legMode;
  legStart = pose;
  legEnd = goal;
  legElapsedMs = 0.0f;
  // Time grows with distance and the easing becomes more front-loaded: d = 25 takes 76 ms with
  // ease 0.4. Heading counts as distance too, as length4 includes w.
  legDurationMs = std::max(1.0f, 2.2f * d + 21.0f);
  legEase = std::clamp(0.5f - (d - 5.0f) * 0.005f, 0.3f, 0.5f);
}

void Eye::startWander() {
  mode = 1;
  anchor = pose;
  drift = glm::vec4{0.0f};
  // Averages about 300 and is tripled below, so a usual wander lasts near 900 ms; one in ten gets
  // 2.1 to 6 seconds more.
  float w = std::max(gamma(4.0f, 75.0f), 120.0f);
  if (uniform() < 0.1f) w += 700.0f + 1300.0f * uniform();
  wanderLeftMs = 3.0f * w;
  nextDecisionMs = nextDecision();
}

void Eye::reset() {
  pose = glm::vec4{0.0f};
  targetId = 0;
  startWander();
}

void Eye::goRest() {
  // Without this a repeated call would restart the leg and the eye would never arrive.
  if (mode == 0 || mode == 4) return;
  // The nearest whole turn, 90 units of w. From w = 100 the eye turns back 10 units instead of
  // unwinding the full 100.
  const float turn = std::round(kDegreesPerYaw * pose.w / 360.0f) * 90.0f;
  mode = 4;
  legStart = pose;
  legEnd = {0.0f, 0.0f, 0.0f, turn};
  legElapsedMs = 0.0f;
  legDurationMs = kRestLegMs;
  legEase = 0.5f;
}

// About one time in three, or with nobody tracked, it watches a random spot and targetId stays 0.
void Eye::pickTarget() {
  const std::uint32_t was = targetId;
  targetId = 0;
  if (!tracked.empty() && uniform() >= 0.35f) {
    // Weighed in place: a pick in a frame allocates nothing.
    const auto weigh = [&](const Tracked& t) {
      // Long unwatched and fast players weigh more, up to 4.5. After 5 seconds unwatched at speed
      // 147 the weight is 2, or 0.4 for the player just watched.
      const float weight = 1.0f + std::min(2.0f, t.sinceMs / 10000.0f) + std::min(1.5f, t.speed / 294.0f);
      return t.id == was ? weight * 0.2f : weight;
    };
    float total = 0.0f;
    for (const Tracked& t : tracked) total += weigh(t);
    float left = std::uniform_real_distribution<float>(0.0f, total)(engine);
    // The last entry stands if rounding leaves the remainder at zero or above after the loop.
    std::size_t index = tracked.size() - 1;
    for (std::size_t i = 0; i < tracked.size(); ++i) {
      left -= weigh(tracked[i]);
      if (left < 0.0f) {
        index = i;
        break;
      }
    }
    Tracked& chosen = tracked[index];
    chosen.sinceMs = 0.0f;
    targetId = chosen.id;
    watched = chosen.position;
  } else {
    // The square root spreads the spots evenly over the disc; without it they would crowd the
    // centre.
    const float r = 990.0f * std::sqrt(uniform());
    const float angle = 2.0f * kPi * uniform();
    watched = {r * static_cast<float>(agreed::cos(angle)) + kArenaCentre.x,
               kArenaCentre.y + r * static_cast<float>(agreed::sin(angle)), kArenaFloorZ};
  }
  glm::vec2 offset{watched.x - kArenaCentre.x, watched.y - kArenaCentre.y};
  const float reach = std::sqrt(offset.x * offset.x + offset.y * offset.y);
  if (reach > 600.0f) offset *= 600.0f / reach;
  // Half the capped offset, so the goal lies at most 300 from the centre: a player 900 away gives
  // 600, then 300.
  const glm::vec2 goal = glm::vec2{kArenaCentre.x, kArenaCentre.y} + 0.5f * offset;
  const float g1 = normal(48.0f);
  const float g2 = normal(48.0f);
  const float l = 0.3f + 0.7f * uniform();
  const float t = uniform();
  const float s = uniform();
  const glm::vec3 w = plainWorld(pose);
  glm::vec4 next = pose;
  next.x = (w.x + l * (goal.x - w.x) + g2 - kEyeRestPoint.x) / kUnit;
  next.y = (w.y + l * (goal.y - w.y) + g1 - kEyeRestPoint.y) / kUnit;
  const float o = kUnit * pose.z;
  next.z = (o + 0.6f * s * ((2.0f * t - 1.0f) * 100.0f - o)) / kUnit;
  next = clampPose(next);
  // The heading depends on where the leg ends, so it follows the clamp.
  next.w = facing(next, watched);
  startLeg(next, 2);
}

void Eye::wander(float& dtMs) {
  // Steps no further than the next event, so neither the end of the wander nor a decision is
  // overrun.
  const float m = std::min({dtMs, wanderLeftMs, nextDecisionMs});
  const float s = std::max(m, 0.0f) / 1000.0f;
  const float g1 = normal(1.0f);
  const float g2 = normal(1.0f);
  const float g3 = normal(1.0f);
  const float g4 = normal(1.0f);
  // Noise and decay balance so that the drift forgets itself over about 0.3 s. A 30 ms step keeps
  // 0.9 of it and adds noise of about 1.0; a step beyond 0.3 s keeps nothing.
  const float amp = 2.25f * std::sqrt(2.0f * s / 0.3f);
  const float decay = std::max(0.0f, 1.0f - s / 0.3f);
  drift.z = 0.5f * g1 * amp + decay * drift.z;
  drift.y = g2 * amp + decay * drift.y;
  drift.x = g3 * amp + decay * drift.x;
  drift.w = g4 * amp + decay * drift.w;
  pose += s * drift;
  if (targetId != 0) {
    const float wanted = facing(pose, watched);
    // At most 30 units, or 120 degrees, a second: 0.48 units in 16 ms.
    const float most = 30.0f * s;
    pose.w += std::clamp(wanted - pose.w, -most, most);
    anchor.w = wanted;
  }
  pose = clampPose(pose);
  wanderLeftMs -= m;
  nextDecisionMs -= m;
  dtMs -= m;
  if (wanderLeftMs <= 0.0f) {
    pickTarget();
    return;
  }
  if (targetId != 0) {
    const float wanted = facing(pose, watched);
    // More than 8 degrees behind, the slow turn is given up for a leg that changes the heading
    // alone.
    if (std::fabs(pose.w - wanted) > 2.0f) {
      glm::vec4 turned = pose;
      turned.w = wanted;
      startLeg(turned, 3);
      return;
    }
  }
  if (nextDecisionMs > 0.0f) return;
  if (wanderLeftMs <= 100.0f) {
    nextDecisionMs = nextDecision();
    return;
  }
  const float w = gamma(2.0f, 0.6f);
  const float h1 = normal(1.0f);
  const float h2 = normal(1.0f);
  const float h3 = normal(1.0f);
  const float h4 = normal(1.0f);
  glm::vec4 direction{h3, h2, 0.5f * h1, h4};
  const float length = length4(direction);
  direction = length > 0.000001f ? direction / length : glm::vec4{0.0f};
  // Goes 60 percent of the way back to the anchor plus a random step, which keeps the wander from
  // straying far.
  startLeg(clampPose(pose + 0.6f * (anchor - pose) + w * direction), 3);
}

void Eye::walkLeg(float& dtMs) {
  const float step = std::max(std::min(dtMs, legDurationMs - legElapsedMs), 0.0f);
  legElapsedMs += step;
  dtMs -= step;
  pose = legStart + (legEnd - legStart) * eyeEase(legElapsedMs / legDurationMs, legEase);
  if (legElapsedMs < legDurationMs) return;
  // Lands exactly on the goal, free of rounding from the easing.
  pose = legEnd;
  if (mode == 4) {
    // The rest leg ended on a whole turn, so dropping w to 0 shows no jump.
    pose = glm::vec4{0.0f};
    mode = 0;
  } else if (mode == 2) {
    startWander();
  } else {
    // Back to the same wander: wanderLeftMs did not run during the leg.
    mode = 1;
    nextDecisionMs = nextDecision();
  }
}

void Eye::update(float dtMs, std::span<const std::pair<std::uint32_t, glm::vec3>> players,
                 std::optional<glm::vec3> hold, bool settle) {
  float dt = std::clamp(dtMs, 0.0f, kMostFrameMs);
  if (hold) {
    holdPoint = *hold;
  } else if (settle && !holding) {
    // Settling without a hold pins the place once, at its start. The point is kept after release,
    // as the blend back still needs it.
    holdPoint = plainWorld(pose);
  }
  holding = settle || hold.has_value();
  follow = clamp01(follow + (holding ? dt : -dt) / kFollowMs);
  rest = clamp01(rest + (settle ? dt : -dt) / kRestMs);

  const float e = std::exp(-dt / 500.0f);
  seen_.clear();
  bool targetSeen = false;
  for (const auto& [id, at] : players) {
    Tracked next{id, at, 0.0f, kNewPlayerSinceMs};
    const auto old = std::find_if(tracked.begin(), tracked.end(), [&](const Tracked& t) { return t.id == id; });
    if (old != tracked.end()) {
      const float dx = at.x - old->position.x;
      const float dy = at.y - old->position.y;
      // A frame of no length keeps the old speed instead of dividing by zero.
      const float moved = dt > 0.0f ? std::sqrt(dx * dx + dy * dy) / (dt / 1000.0f) : old->speed;
      next.speed = e * old->speed + (1.0f - e) * moved;
      next.sinceMs = old->sinceMs + dt;
    }
    if (targetId != 0 && id == targetId) {
      next.sinceMs = 0.0f;
      watched = at;
      targetSeen = true;
    }
    seen_.push_back(next);
  }
  // Players missing from this frame's list drop out here, and both buffers are kept for reuse.
  tracked.swap(seen_);
  if (targetId != 0 && !targetSeen) {
    targetId = 0;
    // With its target gone the eye soon picks another, after at most 150 ms more of wandering.
    wanderLeftMs = std::min(wanderLeftMs, kTargetLostWanderMs);
  }

  while (dt > 0.0f && mode != 0) {
    if (mode == 1) {
      wander(dt);
    } else {
      walkLeg(dt);
    }
  }
}

}  // namespace tsn::deimos

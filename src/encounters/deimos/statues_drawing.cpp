// The statues as drawn: the rings that tell their counts, the Eye's shots at
// them and, for who has True Sight, the heads of their mechanics. Only shown,
// never agreed, so the standard library's sine serves here.
#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "encounters/deimos/statues.h"
#include "framework/lobby_calls.h"

namespace tsn::deimos {
namespace {

constexpr float kRingRadius = 49.0f;
constexpr float kRingWidth = 40.0f;
constexpr float kRingIntensity = 1.2f;
constexpr float kHeadOut = 500.0f;
constexpr float kHeadUp = 260.0f;
constexpr float kHeadScale = 200.0f;
constexpr float kHeadSeen = 800.0f;

// The rings face the arena's centre.
constexpr std::array<glm::vec2, kStatues> kRingFacing{{{1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}}};

constexpr std::array<const char*, kStatues> kMechanicWords{"DREAD", "DESPAIR", "ANGUISH", "LONGING"};
constexpr std::array<const char*, 8> kLayerWords{"SKIN", "LINES", "MARKS", "CRACKS", "FLOW", "SHADE", "HAIR", "BEARD"};
enum Layer : int { Skin = 0, Lines, Marks, Cracks, Flow, Shade, Hair, Beard };

// Each mechanic's layer values.
struct HeadLook {
  float hair, beard, hairA, headB, marks, headC;
  std::int32_t flowKind;
  float flowPeriod, flowC, lag;
};
constexpr std::array<HeadLook, kStatues> kLooks{{
    {0.02f, 0.01f, 0.8f, 0.003f, 0.01f, 2.5f, 0, 1.0f, 0.0f, 0.0f},
    {0.035f, 0.02f, 0.8f, 0.004f, 0.0f, 0.7f, 1, 4.5f, 0.3f, 0.4f},
    {0.03f, 0.01f, 0.4f, 0.002f, 0.004f, 0.4f, 2, 9.0f, 0.9f, 0.0f},
    {0.14f, 0.03f, 0.8f, 0.004f, 0.004f, 1.2f, 1, 7.0f, 0.22f, 0.0f},
}};

float ease(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return (3.0f - 2.0f * c) * c * c;
}

struct Pose {
  float bob = 0.0f, yaw = 0.0f, pitch = 0.0f, push = 0.0f;
};

Pose animate(int mechanic, float b, float s) {
  Pose p;
  switch (mechanic) {
    case Dread: {
      const float g = std::fmod(s, 7.0f);
      const float h = std::clamp(g / 0.18f, 0.0f, 1.0f);
      const float u = std::clamp((g - 0.18f - 0.7f) / 1.8f, 0.0f, 1.0f);
      const float e = (1.0f - (1.0f - h) * (1.0f - h)) * (1.0f - (3.0f - 2.0f * u) * u * u);
      p.bob = 4.0f * std::sin(3.0f * b + 0.50265485f * s);
      p.yaw = 0.02f * std::sin(0.37699112f * s + b);
      p.push = 12.0f * e;
      p.pitch = 0.03f * e;
      break;
    }
    case Despair: {
      const float g = std::fmod(s, 7.0f) / 7.0f;
      const float e = g < 0.75f ? ease(g / 0.75f) : 1.0f - ease((g - 0.75f) * 4.0f);
      p.bob = 14.0f * (e - 0.5f);
      p.pitch = 0.05f * (e - 0.5f);
      p.yaw = 0.03f * std::sin(0.25132743f * s + b);
      break;
    }
    case Longing:
      p.bob = 5.0f * std::sin(0.5654867f * s + 3.0f * b);
      p.yaw = 0.02f * std::sin(0.37699112f * s + b);
      p.pitch = 0.018f * std::sin(2.0f * b + 0.43982297f * s);
      break;
    default: break;
  }
  return p;
}

glm::vec3 headPoint(int statue, float lift, const Pose& pose) {
  const glm::vec3& at = kStatuePoints[static_cast<std::size_t>(statue)];
  const glm::vec2 inward = kRingFacing[static_cast<std::size_t>(statue)];
  const float out = kHeadOut + pose.push;
  return {at.x - inward.x * out, at.y - inward.y * out, at.z - (lift + kHeadUp + pose.bob)};
}

glm::mat4 headPlacement(int statue, float lift, const Pose& pose) {
  const glm::vec2 inward = kRingFacing[static_cast<std::size_t>(statue)];
  const float c = std::cos(pose.yaw);
  const float s = std::sin(pose.yaw);
  const glm::vec2 facing{inward.x * c - inward.y * s, inward.x * s + inward.y * c};
  const glm::mat4 placed = graphics::modelMatrix(headPoint(statue, lift, pose), facing, kHeadScale);
  return glm::rotate(placed, pose.pitch, glm::vec3{0.0f, 1.0f, 0.0f});
}

graphics::GlowInstance headInstance(const glm::mat4& placement, int statue, const HeadLook& look) {
  graphics::GlowInstance instance{};
  std::copy(&placement[0][0], &placement[0][0] + 16, instance.placement);
  instance.colour = kStatueGlow;
  instance.intensity = 1.6f;
  instance.opacity = 0.15f;
  instance.drift = 0.0f;
  instance.seed = static_cast<std::uint32_t>(statue);
  instance.tail = 0.93f;
  instance.width = 1.5f;
  instance.jitter = look.headB * 0.3f;
  instance.jitterRate = look.headC;
  return instance;
}

}  // namespace

void Statues::lookUpHeads() {
  for (int m = 0; m < kStatues; ++m) {
    HeadItems& items = heads[static_cast<std::size_t>(m)];
    const std::string stem = std::string(kMechanicWords[static_cast<std::size_t>(m)]) + "_";
    items.skin = &lobbyCalls().packs.skin(stem + kLayerWords[Skin]);
    for (int layer = Lines; layer <= Beard; ++layer) {
      items.splats[static_cast<std::size_t>(layer - Lines)] = &lobbyCalls().packs.splats(stem + kLayerWords[static_cast<std::size_t>(layer)]);
    }
  }
}

void Statues::drawRings() const {
  std::array<graphics::GlowCircle, kStatues> rings{};
  for (int i = 0; i < kStatues; ++i) {
    const auto k = static_cast<std::size_t>(i);
    glm::vec3 at = statueEyePoint(i);
    at.z -= lifts[k];
    rings[k] = {at, kRingFacing[k], kRingRadius, kRingWidth, ringMask(counts[k]), kStatueGlow, kRingIntensity};
  }
  graphics::drawGlowCircles(rings);
}

void Statues::drawBeams() const {
  std::array<graphics::GlowLine, 8> lines{};
  std::size_t n = 0;
  for (const StatueBeam& beam : beams) {
    if (n == lines.size() || beam.statue < 0 || beam.statue >= kStatues) break;
    const auto k = static_cast<std::size_t>(beam.statue);
    const float a = std::clamp(beam.ageMs / kBeamLifeMs, 0.0f, 1.0f);
    const float fade = 1.0f - a * a * a;
    glm::vec3 target;
    if (inRealm(beam.from)) {
      target = kStatueRealmPoints[k] - glm::vec3{0.0f, 0.0f, 50.0f};
    } else {
      target = statueEyePoint(static_cast<int>(beam.statue));
      target.z -= lifts[k];
    }
    const glm::vec3 way = target - beam.from;
    const float length = std::sqrt(way.x * way.x + way.y * way.y + way.z * way.z);
    if (!(length > kBeamStartsOut)) continue;
    lines[n++] = {beam.from + way * (kBeamStartsOut / length), target, kBeamWidth, kStatueGlow, 1.5f * fade,
                  0.35f * fade};
  }
  if (n > 0) graphics::drawGlowLines(std::span<const graphics::GlowLine>(lines.data(), n));
}

void Statues::drawHeads(bool full) const {
  if (!dreadKnown) return;
  for (int i = 0; i < kStatues; ++i) {
    const int mechanic = (i - dread) & 3;
    const HeadItems& items = heads[static_cast<std::size_t>(mechanic)];
    if (items.skin == nullptr) continue;
    const HeadLook& look = kLooks[static_cast<std::size_t>(mechanic)];
    const float b = static_cast<float>(i);
    const float lift = lifts[static_cast<std::size_t>(i)];
    const Pose pose = animate(mechanic, b, seconds);
    if (!graphics::sphereVisible(headPoint(i, lift, pose), kHeadSeen)) continue;
    const graphics::GlowInstance head = headInstance(headPlacement(i, lift, pose), i, look);
    graphics::drawGlowSkin(*items.skin, {&head, 1}, full);
    for (int layer = Lines; layer <= Beard; ++layer) {
      if (layer == Shade && !full) continue;
      graphics::GlowInstance one = head;
      switch (layer) {
        case Marks: one.jitter = look.marks; break;
        case Cracks:
          if (mechanic == Anguish) {
            one.mode = 3;
            one.phase = seconds / 40.0f;
            one.modeAmount = 5.0f;
          }
          break;
        case Flow:
          one.mode = look.flowKind;
          one.phase = seconds / look.flowPeriod;
          one.modeAmount = look.flowC;
          break;
        case Shade: one.intensity = 0.7f; break;
        case Hair:
        case Beard: {
          const glm::mat4 lagged = headPlacement(i, lift, animate(mechanic, b, seconds - look.lag));
          std::copy(&lagged[0][0], &lagged[0][0] + 16, one.placement);
          one.intensity = look.hairA;
          one.drift = layer == Hair ? look.hair : look.beard;
          one.tail = 0.6f;
          one.jitter = look.headB;
          break;
        }
        default: break;
      }
      graphics::drawGlowSplats(*items.splats[static_cast<std::size_t>(layer - Lines)], {&one, 1});
    }
  }
}

}  // namespace tsn::deimos

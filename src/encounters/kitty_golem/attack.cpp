/*
 * Holds what the golem's attacks share: bounding their settings, timing and placing a wave's
 * items, drawing telegraphs and judging hits. An item's life hangs on timeToGoOff, which falls
 * through 0 as the wave's elapsedMs grows; clearance, fade out, judging and the wave's end all
 * read it. Fan::startWave stores a start angle in the wave's plan and placeFan reads it back, so a
 * sequence needs startWave first. The default bodies of Attack follow kind(), which is harmful
 * unless overridden.
 */
#include "encounters/kitty_golem/attack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "drawing/palette.h"
#include "framework/arcdps.h"
#include "game/agents.h"

namespace tsn::kitty_golem {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// Harmful items may cover the outer half of a green, never its middle, when the
// two go off this close together.
constexpr float kClearanceWindowMs = 1500.0f;
constexpr float kClearanceShare = 0.5f;

constexpr int kFanTries = 30;
constexpr float kFanTryStep = 15.0f * kDegree;

// How long an item's telegraph takes to fade once it has gone off, and to fade in.
constexpr float kImpactFadeMs = 500.0f;
constexpr float kFadeInMs = 250.0f;

// Holds a value in 0..1; NaN fails the comparison and becomes 0.
float unit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------
// Settings blocks
// ---------------------------------------------------------------------------

void clampTiming(Timing& t) {
  t.telegraph_ms = std::clamp(t.telegraph_ms, 100, 30000);
  t.stagger_ms = std::clamp(t.stagger_ms, 0, 30000);
  // A negative aftercast lets the channel pick again before the wave has played out, at the
  // earliest at its start: telegraph 3000 and stagger 500 allow down to -3500. Both must be
  // clamped before this line.
  t.aftercast_ms = std::clamp(t.aftercast_ms, -(t.telegraph_ms + t.stagger_ms), 30000);
  t.cooldown_ms = std::clamp(t.cooldown_ms, 0, 120000);
  t.start_cooldown_ms = std::clamp(t.start_cooldown_ms, 0, 600000);
  t.max_times = std::clamp(t.max_times, 0, 1000);
  t.hp_start_percent = std::clamp(t.hp_start_percent, 0, 100);
  // The start bounds the end, so the health range can shrink to one value but never turn inside
  // out.
  t.hp_end_percent = std::clamp(t.hp_end_percent, 0, t.hp_start_percent);
}

void clampFan(Fan& fan, std::int32_t most) {
  // most is raised to at least 1 because std::clamp needs its lower bound not to exceed the upper.
  fan.count = std::clamp(fan.count, 1, std::max(most, 1));
  fan.direction = std::clamp(fan.direction, 0, 2);
  // std::clamp would let a NaN through, and it would then spread into the angles of placeFan.
  fan.spread_degrees = std::isnan(fan.spread_degrees) ? 0.0f : std::clamp(fan.spread_degrees, -180.0f, 180.0f);
  fan.radial_count = std::clamp(fan.radial_count, 1, 12);
}

void Fan::startWave(Wave& wave, std::mt19937& engine) const {
  wave.count = count;
  // Drawn whatever the direction, so that each wave takes the same share of the engine.
  wave.plan = angleDraw(engine);
}

// ---------------------------------------------------------------------------
// Waves and placement
// ---------------------------------------------------------------------------

float Wave::itemTime(std::int32_t index) const {
  // Also keeps count - 1 from being 0 in the division. With 5 items over 1000 ms, index 2 appears
  // at 500.
  if (count < 2) return 0.0f;
  return static_cast<float>(stagger_ms) * static_cast<float>(index) / static_cast<float>(count - 1);
}

float Wave::timeToGoOff(const Item& item) const {
  return static_cast<float>(telegraph_ms) + item.appearMs - elapsedMs;
}

// Compares the new area with the items of the waves in flight and stops at the first conflict.
// goesOffIn counts from now, as timeToGoOff does, so the two can be subtracted directly.
bool Placing::isClear(const Area& area, int newKind, float goesOffIn) const {
  for (const Wave& wave : waves) {
    if (!wave.attack || !wave.attack->checksClearance()) continue;
    const int otherKind = wave.attack->kind();
    if (otherKind == newKind) continue;
    for (const Item& item : wave.items) {
      // A new item going off in 3000 ms ignores one going off in 1200 ms, as they are 1800 apart.
      if (std::abs(goesOffIn - wave.timeToGoOff(item)) > kClearanceWindowMs) continue;
      // The green's inner circle is what is tested in both cases, here against the new harmful
      // area and below, with the roles swapped, against the harmful item already placed.
      if (newKind == Attack::Harmful && otherKind == Attack::Green &&
          area.contains(item.area.position, item.area.a * kClearanceShare)) {
        return false;
      }
      if (newKind == Attack::Green && otherKind == Attack::Harmful &&
          item.area.contains(area.position, area.a * kClearanceShare)) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// Asked 30 times for each of up to a thousand circles of a wave: kept to a few
// operations an item.
float gapToWave(const Area& circle, const Wave& wave, float smallest) {
  for (const Item& item : wave.items) {
    if (wave.timeToGoOff(item) <= 0.0f) continue;
    const float dx = circle.position.x - item.area.position.x;
    const float dy = circle.position.y - item.area.position.y;
    smallest = std::min(smallest, std::sqrt(dx * dx + dy * dy) - circle.a - item.area.a);
  }
  return smallest;
}

}  // namespace

float Placing::gapToOwn(const Area& circle, const Attack* attack) const {
  float smallest = std::numeric_limits<float>::infinity();
  for (const Wave& wave : waves) {
    // Matched by the attack's address, so two entries of the same kind do not count as each
    // other's own.
    if (wave.attack.get() == attack) smallest = gapToWave(circle, wave, smallest);
  }
  return smallest;
}

float Placing::gapAmong(const Area& circle, std::span<const Wave* const> own) {
  float smallest = std::numeric_limits<float>::infinity();
  for (const Wave* wave : own) smallest = gapToWave(circle, *wave, smallest);
  return smallest;
}

float uniformDraw(std::mt19937& engine) {
  // A float holds 24 bits exactly, so the largest draw is 1 - 2^-24 and nothing rounds up to 1.
  return static_cast<float>(static_cast<std::uint32_t>(engine()) >> 8) * 0x1.0p-24f;
}

float angleDraw(std::mt19937& engine) { return uniformDraw(engine) * kTwoPi; }

// Tries up to 30 angles for the item and keeps the first at which every radial copy is clear. One
// blocked copy rejects the whole set, so the copies stay evenly spaced.
void placeFan(const Fan& fan, const Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
              FunctionRef<Area(const glm::vec2& direction)> directionToArea, std::vector<Area>& areas) {
  const glm::vec2 towardPlayer{placing.player.x - placing.centre.x, placing.player.y - placing.centre.y};
  // Within one unit of the centre the player gives no useful direction, so the fan faces along x
  // instead.
  const float facing = glm::dot(towardPlayer, towardPlayer) >= 1.0f ? std::atan2(towardPlayer.y, towardPlayer.x)
                                                                     : 0.0f;
  const float spread = fan.spread_degrees * kDegree;
  // The pointer form of any_cast gives null when the plan holds no float, and the sequence then
  // starts at angle 0.
  const float* start = std::any_cast<float>(&wave.plan);
  const float i = static_cast<float>(index);
  // Facing the player the fan is centred: 3 items at a spread of 30 sit at -30, 0 and 30 degrees
  // from the facing. A sequence instead turns on from its start angle by one spread per item.
  const float base = fan.direction == Fan::Sequence
                         ? i * spread + (start != nullptr ? *start : 0.0f)
                         : (i - static_cast<float>(wave.count - 1) * 0.5f) * spread + facing;
  const int copies = std::max(fan.radial_count, 1);

  // Whatever the buffer held before is kept; only areas added past this size are dropped after a
  // failed try.
  const std::size_t before = areas.size();
  for (int k = 0; k < kFanTries; ++k) {
    // base, base - 15, base + 15, base - 30, ... each try a step further out.
    const int step = k % 2 == 0 ? (k + 1) / 2 : -(k + 1) / 2;
    // A random fan draws once per try, so how far the engine advances depends on how many tries
    // were blocked. The other directions step outwards in turn and reach round the whole circle.
    const float angle = fan.direction == Fan::Random ? angleDraw(engine)
                                                     : base + static_cast<float>(step) * kFanTryStep;
    areas.resize(before);
    bool clear = true;
    for (int j = 0; j < copies && clear; ++j) {
      const float turned = angle + static_cast<float>(j) * kTwoPi / static_cast<float>(copies);
      areas.push_back(directionToArea({std::cos(turned), std::sin(turned)}));
      // The item is taken to appear now, so it goes off a full telegraph from now.
      clear = placing.isClear(areas.back(), Attack::Harmful, static_cast<float>(wave.telegraph_ms));
    }
    if (clear) return;
  }
  // No try was clear: the last one's areas go too, which tells the caller that the item found no
  // room.
  areas.resize(before);
}

fx::TelegraphLook markingStyle(int kind) {
  if (kind == Attack::Green) {
    return {palette::colour(palette::Safe), 40, 120, 6.0f, palette::safeDashes() ? 1 : 0};
  }
  return {palette::colour(palette::Hazard), 40, 210, 6.0f, 0};
}

std::uint32_t withAlpha(std::uint32_t colour, float alpha) {
  const auto held = static_cast<std::uint32_t>(std::clamp(std::lround(alpha), 0L, 255L));
  // Alpha is the top byte; the mask keeps the other three as they were.
  return (colour & 0x00FFFFFFu) | (held << 24);
}

TelegraphPhase telegraphPhase(const Wave& wave, const Item& item) {
  const float telegraph = static_cast<float>(wave.telegraph_ms);
  const float shown = wave.elapsedMs - item.appearMs;
  // A telegraph of 0 ms counts as full at once instead of dividing by zero. With 3000 ms, an item
  // that appeared at 500 has a progress of 0.5 when the wave is at 2000, and its fade out is still
  // 0.
  return {telegraph > 0.0f ? unit(shown / telegraph) : 1.0f, std::min(1.0f, shown / kFadeInMs),
          unit(-wave.timeToGoOff(item) / kImpactFadeMs)};
}

// ---------------------------------------------------------------------------
// The attack's default bodies
// ---------------------------------------------------------------------------

Attack::~Attack() = default;
int Attack::kind() const { return Harmful; }
bool Attack::checksClearance() const { return true; }
void Attack::drawExtra(const glm::vec3&, float) const {}

void Attack::drawTelegraphs(const Wave& wave, const glm::vec3&) const {
  const fx::TelegraphLook look = markingStyle(kind());
  for (const Item& item : wave.items) {
    const TelegraphPhase phase = telegraphPhase(wave, item);
    fx::drawTelegraph(item.area, phase.progress, phase.fadeOut, look, phase.fadeIn * wave.alpha);
  }
}

// Harmful kinds report the first item that goes off on the player. Greens work the other way
// round: the player fails when one goes off while they stand in none that still counts.
std::optional<std::string> Attack::judge(Wave& wave, float dtMs, const game::Character* own, bool, bool,
                                         const glm::vec3&) {
  const auto goesOffNow = [&](const Item& item) {
    const float t = wave.timeToGoOff(item);
    // dtMs must be the step elapsedMs last advanced by; then an item matches in one frame only.
    // With steps of 16, a time of 10 becomes -6 and matches, and the next, -22, does not.
    return -dtMs < t && t <= 0.0f;
  };
  if (kind() != Green) {
    for (const Item& item : wave.items) {
      if (goesOffNow(item) && item.area.touches(own)) return std::string("hit by ") + name();
    }
    return std::nullopt;
  }
  // Standing in any green of the wave that has not gone off yet is enough, even
  // one that goes off later. Without an agent the player stands in none.
  if (own != nullptr && agents::hasAgent(own)) {
    const glm::vec3 player = agents::agentPosition(own);
    for (const Item& item : wave.items) {
      // Skips greens that went off in an earlier frame; one going off in this very frame still
      // saves the player.
      if (wave.timeToGoOff(item) <= -dtMs) continue;
      if (squaredDistance2d(item.area.position, player) <= item.area.a * item.area.a) return std::nullopt;
    }
  }
  // Being outside the greens costs nothing until the frame in which one goes off.
  if (std::any_of(wave.items.begin(), wave.items.end(), goesOffNow)) {
    return std::string("not in one of the ") + name();
  }
  return std::nullopt;
}

bool Attack::isWaveOver(const Wave& wave) const {
  // Items still to come keep the wave alive. Without this check a wave with no items yet would be
  // over at once, since all_of is true for an empty list.
  if (wave.placed < wave.count) return false;
  // Waits out the 500 ms fade after the last item goes off, so its telegraph is not cut short.
  return std::all_of(wave.items.begin(), wave.items.end(),
                     [&](const Item& item) { return wave.timeToGoOff(item) <= -kImpactFadeMs; });
}

void Attack::writeToLog(const Wave& wave, std::span<const Item> placedNow, float, std::uint32_t mechanicId,
                        std::uint32_t golemId, const glm::vec3&) const {
  // Only the items handed over are written, each with the wave's full telegraph as its duration.
  for (const Item& item : placedNow) {
    arcdps::writeArea(mechanicId, golemId, item.area, static_cast<std::uint32_t>(wave.telegraph_ms), 0, 0, 0.0f);
  }
}

}  // namespace tsn::kitty_golem

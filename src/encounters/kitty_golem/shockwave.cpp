/*
 * Runs an attack that sends rings outwards from a centre: harmless warning rings during the
 * telegraph, then one that can hit. startWave copies the settings into a ShockwavePlan held by the
 * wave, and judging, drawing, logging and the end test read that plan, so edits made in flight
 * affect later waves only. No ring is stored: each one's start, speed and radius are worked out
 * from the plan and the wave's elapsed time whenever needed. That time must already include the
 * frame's dt when judge and writeToLog run, as both look back by dt to find what happened in this
 * frame.
 */
#include "encounters/kitty_golem/shockwave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>

#include "drawing/palette.h"
#include "encounters/kitty_golem/attack_editor.h"
#include "framework/arcdps.h"
#include "framework/fx.h"
#include "game/agents.h"

namespace tsn::kitty_golem {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr const char* kShockwaveGlyph = "\xEF\x85\x80";  // U+F140
constexpr float kFadeInMs = 250.0f;
constexpr float kFadeOutMs = 500.0f;
constexpr float kEdgeWidth = 6.0f;

constexpr const char* kTypes[] = {"Rings", "Wall", "Wave"};
// Indexed by the same number as kTypes, so the two tables must keep the same length and order.
constexpr const char* kTypeDescriptions[] = {
    "Warning rings precede the damaging ring. Jump as the damaging ring passes you.",
    "Warning rings precede a wall too high to jump. Dodge through it as it passes you.",
    "Warning rings precede a low wave. Jump it as it passes you.",
};
// The index is the stored theme number and also picks the entry of fx::themes() when drawing, so
// the order must match that table, which needs at least as many entries.
constexpr const char* kThemes[] = {"Training", "Storm", "Fire", "Water", "Corruption", "Steam"};
constexpr int kThemeCount = static_cast<int>(std::size(kThemes));

// Limits a value to 0..1; a NaN fails the comparison and gives 0.
float unit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

// A choice of no such entry, negative ones too, is the first.
std::int32_t choiceOrFirst(std::int32_t value, int count) { return value >= 0 && value < count ? value : 0; }

}  // namespace

Shockwave::Settings::Settings() {
  // With no stagger, pickAttacks sets a cooldown of 1500 + 0 + 6000 = 7500 ms, counted from the
  // pick and not from the hit.
  timing.telegraph_ms = 1500;
  timing.stagger_ms = 0;
  timing.cooldown_ms = 6000;
}

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------

float ringStart(const ShockwavePlan& plan, std::int32_t telegraphMs, int ring) {
  // Rings are numbered from 0, and the one numbered warning_rings is the damaging one. The
  // warnings split the telegraph evenly: 1500 ms with 3 warnings starts them at 0, 500 and 1000,
  // and the damaging ring at 1500. With no warnings ring 0 is the damaging one and still waits out
  // the telegraph, which also avoids a division by zero.
  const float telegraph = static_cast<float>(telegraphMs);
  if (plan.warning_rings <= 0) return telegraph;
  return static_cast<float>(ring) * telegraph / static_cast<float>(plan.warning_rings);
}

float ringSpeed(const ShockwavePlan& plan, int ring) {
  return ring == plan.warning_rings ? plan.attack_speed : plan.speed;
}

// A negative age gives a negative radius, which judge relies on for a ring that has not started.
// At 1000 a second, an age of 250 ms gives 250.
float ringRadius(const ShockwavePlan& plan, int ring, float ageMs) { return ageMs * ringSpeed(plan, ring) / 1000.0f; }

// Milliseconds from the ring's own start: a range of 1500 at 500 a second takes 3000. The speed
// must not be 0, which the lower limit in clampShockwaveSettings ensures.
float ringTimeToRange(const ShockwavePlan& plan, int ring) { return plan.range * 1000.0f / ringSpeed(plan, ring); }

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

Json writeShockwaveSettings(const Shockwave::Settings& s) {
  // Type and theme are written as plain numbers, so reordering their tables would change what
  // stored settings mean.
  return {{"timing", writeTiming(s.timing)}, {"type", s.type},
          {"theme", s.theme},                {"speed", s.speed},
          {"attack_speed", s.attack_speed},  {"warning_rings", s.warning_rings},
          {"range", s.range}};
}

bool readShockwaveSettings(const Json& object, Shockwave::Settings& s) {
  // Stops at the first field that fails, by which time earlier fields may already have been
  // overwritten in s.
  return readTimingOf(object, s.timing) && strict::readEnum(object, "type", s.type) &&
         strict::readEnum(object, "theme", s.theme) && strict::readFloat(object, "speed", s.speed) &&
         strict::readFloat(object, "attack_speed", s.attack_speed) &&
         strict::readInt(object, "warning_rings", s.warning_rings) && strict::readFloat(object, "range", s.range);
}

void clampShockwaveSettings(Shockwave::Settings& s) {
  clampTiming(s.timing);
  // A shockwave places no items, so a stagger would only lengthen the channel's wait and the
  // cooldown. It is zeroed after clampTiming so that the general limits cannot bring it back.
  s.timing.stagger_ms = 0;
  s.type = choiceOrFirst(s.type, static_cast<int>(std::size(kTypes)));
  s.theme = choiceOrFirst(s.theme, kThemeCount);
  // The limits here are wider than the editor's sliders, so loaded settings may hold values the
  // sliders do not reach.
  s.speed = std::clamp(s.speed, 100.0f, 10000.0f);
  s.attack_speed = std::clamp(s.attack_speed, 100.0f, 10000.0f);
  s.warning_rings = std::clamp(s.warning_rings, 0, 10);
  s.range = std::clamp(s.range, 200.0f, 5000.0f);
}

Json Shockwave::settingsToJson() const { return writeShockwaveSettings(values); }

void Shockwave::settingsFromJson(const Json& value) {
  readKindSettings(value, values, &writeShockwaveSettings, &readShockwaveSettings, &clampShockwaveSettings);
}

// ---------------------------------------------------------------------------
// The wave
// ---------------------------------------------------------------------------

void Shockwave::startWave(Wave& wave, const Placing&, std::mt19937& engine) {
  // A count of 0 leaves advanceWave nothing to place, while it still moves the wave's time on.
  // That is why placeItem is empty and isWaveOver goes by time alone.
  wave.count = 0;
  // The seed is drawn once and kept in the plan, so every frame and every ring of the wave is
  // drawn with the same one.
  wave.plan = ShockwavePlan{values.type,         values.theme,         values.range, values.speed,
                            values.attack_speed, values.warning_rings, static_cast<std::uint32_t>(engine())};
}

void Shockwave::placeItem(Wave&, std::int32_t, const Placing&, std::mt19937&, std::vector<Area>&) {}

// Reports a hit in the frame the damaging ring sweeps over the player. The avoided flag is not
// looked at, so an avoided pass still yields its reason; only the height rule of the type is
// decided here.
std::optional<std::string> Shockwave::judge(Wave& wave, float dtMs, const game::Character* own, bool offGround,
                                            bool, const glm::vec3& centre) {
  const ShockwavePlan* plan = std::any_cast<ShockwavePlan>(&wave.plan);
  // The agent is checked before its position is read; without a plan or a present player there is
  // nothing to judge.
  if (plan == nullptr || own == nullptr || !agents::hasAgent(own)) return std::nullopt;
  const int damaging = plan->warning_rings;
  const float age = wave.elapsedMs - ringStart(*plan, wave.telegraph_ms, damaging);
  // The touch margin brings the player nearer to the centre, so the ring's edge reaches them
  // early. Anyone inside the margin counts as at 0, not at a negative distance the ring could
  // never sweep.
  const float out = std::max(std::sqrt(squaredDistance2d(agents::agentPosition(own), centre)) - kTouchMargin, 0.0f);
  // Before it starts its radius is below 0 and it passes nobody; in its first
  // frame it passes everyone up to its first radius.
  const bool passes = out <= plan->range && ringRadius(*plan, damaging, age - dtMs) < out &&
                      out <= ringRadius(*plan, damaging, age);
  // The test leaves out the old radius and includes the new one, so a player standing still is
  // passed in one frame only. At 1000 a second with age 500 and dt 16, the ring sweeps from 484 to
  // 500: a distance of 490 is passed now, 484 was passed the frame before.
  if (!passes) return std::nullopt;
  // The wall hits on the ground and in the air alike, with only the wording differing; the other
  // types spare a player who is off the ground.
  if (plan->type == Wall) {
    return std::string(offGround ? "hit by the Shockwave's wall, in the air" : "hit by the Shockwave's wall");
  }
  if (offGround) return std::nullopt;
  return std::string(plan->type == Rings ? "hit by the Shockwave, on the ground"
                                         : "hit by the Shockwave's wave, on the ground");
}

bool Shockwave::isWaveOver(const Wave& wave) const {
  const ShockwavePlan* plan = std::any_cast<ShockwavePlan>(&wave.plan);
  if (plan == nullptr) return true;
  // Every ring is checked because a slow warning can outlast the damaging ring. With range 1500,
  // telegraph 1500 and 5 warnings at 300 a second, the last warning starts at 1200 and is gone at
  // 6700, while a damaging ring at 5000 a second is gone at 2300.
  for (int ring = 0; ring <= plan->warning_rings; ++ring) {
    const float gone = ringStart(*plan, wave.telegraph_ms, ring) + ringTimeToRange(*plan, ring) + kFadeOutMs;
    if (wave.elapsedMs < gone) return false;
  }
  return true;
}

void Shockwave::writeToLog(const Wave& wave, std::span<const Item>, float dtMs, std::uint32_t mechanicId,
                           std::uint32_t golemId, const glm::vec3& centre) const {
  const ShockwavePlan* plan = std::any_cast<ShockwavePlan>(&wave.plan);
  if (plan == nullptr) return;
  const int damaging = plan->warning_rings;
  const float age = wave.elapsedMs - ringStart(*plan, wave.telegraph_ms, damaging);
  // True only in the frame where the damaging ring starts, so the area is written once a wave. The
  // age passed on tells how far into that frame's dt the start lay.
  if (!(age >= 0.0f && age < dtMs)) return;
  arcdps::writeArea(mechanicId, golemId, Area::circle(centre, plan->range),
                    static_cast<std::uint32_t>(std::lround(ringTimeToRange(*plan, damaging))),
                    static_cast<std::uint32_t>(std::lround(plan->attack_speed)), 0, age);
}

// ---------------------------------------------------------------------------
// Drawing and the editor
// ---------------------------------------------------------------------------

void Shockwave::drawTelegraphs(const Wave& wave, const glm::vec3& centre) const {
  const ShockwavePlan* plan = std::any_cast<ShockwavePlan>(&wave.plan);
  if (plan == nullptr) return;
  const fx::ShockwaveStyle style =
      palette::restyleShockwave(fx::themes()[static_cast<std::size_t>(choiceOrFirst(plan->theme, kThemeCount))]);
  const bool reduced = palette::reducedFlashing();
  const int damaging = plan->warning_rings;
  for (int ring = 0; ring <= damaging; ++ring) {
    const float age = wave.elapsedMs - ringStart(*plan, wave.telegraph_ms, ring);
    // A ring not yet started has a negative age, so its strength is 0 and it is skipped below. At
    // 125 ms it is at half strength; 250 ms after reaching the range it is back at half.
    const float fadeIn = unit(age / kFadeInMs);
    const float fadeOut = unit((age - ringTimeToRange(*plan, ring)) / kFadeOutMs);
    const float strength = (1.0f - fadeOut) * fadeIn * wave.alpha;
    if (!(strength > 0.0f)) continue;
    const float speed = ringSpeed(*plan, ring);
    // The radius is at least 1, so a ring just started still has a size. It is not capped at the
    // range: the ring keeps growing while it fades out.
    fx::WaveFront front{centre, std::max(1.0f, age * speed / 1000.0f), speed, plan->range, age, strength, plan->seed};
    const Area circle = Area::circle(centre, front.radius);

    // Warnings look the same for every type; only the last ring goes on to the switch.
    if (ring < damaging) {
      const float warning = palette::warningIntensity() * strength;
      if (reduced) {
        // The colour's top byte is its alpha, scaled by the warning strength: 200 at 0.5 gives
        // 100. unit keeps a high intensity setting from pushing it above the theme's own alpha.
        const AreaStyle dashed{
            withAlpha(style.warning, static_cast<float>(style.warning >> 24) * unit(warning)), 0,
            palette::outlineWidth(kEdgeWidth), 0, 1};
        queueArea(circle, dashed, kAreaReach);
      } else {
        front.strength = warning;
        front.drawBand({48.0f, 16.0f, 55}, style.warning);
        front.drawBand({9.0f, 3.0f, 255}, style.warning);
      }
      continue;
    }

    switch (plan->type) {
      case Rings:
        if (reduced) {
          queueArea(circle,
                    {withAlpha(style.hazard, unit(strength) * 240.0f), 0, palette::outlineWidth(kEdgeWidth), 0, 0},
                    kAreaReach);
        } else {
          // The inner edge trails the front by 80 but stops at the centre: radius 50 gives a band
          // from 0 to 57, radius 200 one from 120 to 207.
          const Area band =
              Area::ringSector(centre, {1.0f, 0.0f}, std::max(0.0f, front.radius - 80.0f), front.radius + 7.0f, kPi);
          queueArea(band,
                    {withAlpha(style.hazard, unit(strength) * 255.0f), withAlpha(style.sheet, unit(strength) * 230.0f),
                     14.0f, 5, 0},
                    kAreaReach);
          front.drawGlow(style, 0.0f, 10.0f);
        }
        break;
      case Wall: front.drawRing(style); break;
      // Takes the low wave and any number that is neither Rings nor Wall, as judge does.
      default: front.drawWall(style); break;
    }
  }
}

void Shockwave::drawIcon() const { iconText(kShockwaveGlyph, palette::colour(palette::Hazard)); }

void Shockwave::drawEditor() {
  // The type is checked here too, since the clamp runs only at the end of the editor.
  ImGui::TextUnformatted(kTypeDescriptions[choiceOrFirst(values.type, static_cast<int>(std::size(kTypes)))]);
  editChoice("Type", values.type, kTypes);
  tooltip("What the shockwave looks like, and what keeps a life from it");
  editChoice("Theme", values.theme, kThemes);
  tooltip("Its colours, and the particles it throws, whatever its type");
  editTelegraph(values.timing, false);
  ImGui::SliderInt("Warning rings", &values.warning_rings, 0, 5, "%d");
  tooltip("How many harmless rings come before the damaging one, as far apart as the last is from it");
  ImGui::SliderFloat("Warning speed", &values.speed, 300.0f, 5000.0f, "%.0f a second");
  tooltip("How fast the warning rings spread out from the golem");
  ImGui::SliderFloat("Attack speed", &values.attack_speed, 300.0f, 5000.0f, "%.0f a second");
  tooltip("How fast the damaging one spreads out from the golem");
  ImGui::SliderFloat("Range", &values.range, 200.0f, 5000.0f, "%.0f");
  tooltip("How far from the golem the rings reach before they fade out, the damaging one hitting up to there");
  // ImGui lets a typed value leave a slider's range, so the settings are clamped after all the
  // widgets, before a wave can copy them.
  clampShockwaveSettings(values);
}

}  // namespace tsn::kitty_golem

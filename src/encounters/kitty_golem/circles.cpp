/*
 * Places circles by trial: each item draws one radius, then many positions, and keeps the position
 * with the widest gap to the circles of its own attack. The kind given at construction decides
 * what else must hold: a green's tries must pass the clearance test, while for other kinds the
 * winner must keep the set gap. A wave only takes its count at the start, and each placeItem call
 * then adds one area or none. Loading and editing share one clamp, which also depends on the kind.
 */
#include "encounters/kitty_golem/circles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <imgui.h>

#include "encounters/kitty_golem/attack_editor.h"

namespace tsn::kitty_golem {
namespace {

// Each try draws from the engine, so changing this also shifts the draws of whatever is placed
// afterwards.
constexpr int kTries = 30;
constexpr const char* kCircleGlyph = "\xEF\x84\x91";  // U+F111

}  // namespace

// Any kind but Green gets the second set of values, and what is not set here stays at the struct's
// initialisers, such as 75 circles.
Circles::Settings Circles::defaults(int kind) {
  Settings s;
  if (kind == Green) {
    s.timing.telegraph_ms = 4000;
    s.timing.stagger_ms = 0;
    s.timing.cooldown_ms = 8000;
    s.timing.dodgeable = false;
    s.timing.evadable = false;
    s.radius_min = 100.0f;
    s.radius_max = 100.0f;
    s.scatter = 300.0f;
    s.count = 2;
    return s;
  }
  s.timing.telegraph_ms = 3000;
  s.timing.stagger_ms = 1000;
  s.timing.cooldown_ms = 3000;
  return s;
}

// The strings are owned here because name() and typeKey() hand out pointers into them, which are
// good only while this object lives.
Circles::Circles(std::string name, std::string typeKey, int kind, Settings settings)
    : values(std::move(settings)), name_(std::move(name)), typeKey_(std::move(typeKey)), kind_(kind) {}

Json writeCirclesSettings(const Circles::Settings& s) {
  return {{"timing", writeTiming(s.timing)}, {"radius_min", s.radius_min}, {"radius_max", s.radius_max},
          {"scatter", s.scatter},            {"count", s.count},           {"gap", s.gap}};
}

bool readCirclesSettings(const Json& object, Circles::Settings& s) {
  return readTimingOf(object, s.timing) && strict::readFloat(object, "radius_min", s.radius_min) &&
         strict::readFloat(object, "radius_max", s.radius_max) && strict::readFloat(object, "scatter", s.scatter) &&
         strict::readInt(object, "count", s.count) && strict::readFloat(object, "gap", s.gap);
}

void clampCirclesSettings(Circles::Settings& s, int kind) {
  clampTiming(s.timing);
  if (kind == Attack::Green) s.timing.stagger_ms = 0;
  s.radius_min = std::clamp(s.radius_min, 20.0f, 1500.0f);
  // The smallest radius has to be clamped first, as it is the lower bound here; being at most
  // 1500, it cannot pass the upper one. A smallest of 200 with a largest of 50 gives 200 for both.
  s.radius_max = std::clamp(s.radius_max, s.radius_min, 1500.0f);
  s.scatter = std::clamp(s.scatter, 0.0f, 3000.0f);
  s.count = std::clamp(s.count, 1, 1000);
  s.gap = std::clamp(s.gap, -1500.0f, 1000.0f);
}

Json Circles::settingsToJson() const { return writeCirclesSettings(values); }

void Circles::settingsFromJson(const Json& value) {
  // A lambda, since the clamp needs this object's kind besides the settings.
  readKindSettings(value, values, &writeCirclesSettings, &readCirclesSettings,
                   [this](Settings& s) { clampCirclesSettings(s, kind_); });
}

void Circles::drawIcon() const { iconText(kCircleGlyph, markingStyle(kind_).colour); }

void Circles::drawEditor() {
  if (kind_ == Green) ImGui::TextUnformatted("Stand in one as it goes off, or lose a life.");
  editTelegraph(values.timing, kind_ != Green);
  ImGui::SliderInt("Circles per attack", &values.count, 1, 50, "%d");
  tooltip("How many in each attack");
  ImGui::SliderFloat("Smallest radius", &values.radius_min, 20.0f, 600.0f, "%.0f");
  tooltip("The smallest a circle can be");
  ImGui::SliderFloat("Largest radius", &values.radius_max, 20.0f, 600.0f, "%.0f");
  tooltip("The largest a circle can be");
  ImGui::SliderFloat("Scatter", &values.scatter, 0.0f, 1500.0f, "%.0f");
  tooltip("How far from the golem each circle can land");
  // Hidden for greens because placeItem ignores the gap for them.
  if (kind_ != Green) {
    ImGui::SliderFloat("Gap between circles", &values.gap, -200.0f, 400.0f, "%.0f");
    tooltip("The least gap between any two of them; below zero, how far they may overlap. One with no room is left "
            "out");
  }
  clampCirclesSettings(values, kind_);
}

void Circles::startWave(Wave& wave, const Placing&, std::mt19937&) { wave.count = values.count; }

void Circles::placeItem(Wave& wave, std::int32_t, const Placing& placing, std::mt19937& engine,
                        std::vector<Area>& areas) {
  // With radii of 20 to 120, a draw of 0.5 gives 70. All the tries share this radius, so they
  // differ only in position.
  const float radius = values.radius_min + uniformDraw(engine) * (values.radius_max - values.radius_min);
  // The attack's own waves, found once for all the tries: a list of a thousand
  // attacks has a thousand waves in flight to look through.
  std::array<const Wave*, 8> own{};
  std::size_t owned = 0;
  bool manyOwn = false;
  for (const Wave& other : placing.waves) {
    // Compared by object, so another attack of the same kind in the list does not count as its
    // own.
    if (other.attack.get() != this) continue;
    if (owned < own.size()) {
      own[owned++] = &other;
    } else {
      // A ninth wave does not fit the array. Measuring against the first eight alone could miss a
      // nearby circle, so the tries then go through gapToOwn.
      manyOwn = true;
    }
  }
  // Below any finite gap, so the first candidate is taken even when it overlaps; later ones must
  // beat it, and a tie keeps the earlier.
  float best = -std::numeric_limits<float>::infinity();
  std::optional<Area> chosen;
  for (int k = 0; k < kTries; ++k) {
    const float angle = angleDraw(engine);
    // The square root spreads the circles evenly over the disc instead of crowding its middle. A
    // draw of 0.25 lands at half the scatter, and the disc within that holds a quarter of the
    // area.
    const float distance = std::sqrt(uniformDraw(engine)) * values.scatter;
    const Area circle = Area::circle(
        placing.centre + glm::vec3(std::cos(angle), std::sin(angle), 0.0f) * distance, radius);
    const float gap = manyOwn ? placing.gapToOwn(circle, this)
                              : Placing::gapAmong(circle, std::span<const Wave* const>(own.data(), owned));
    // Tested after the position is drawn, so a rejected try uses up as many draws as an accepted
    // one.
    const bool candidate =
        !checksClearance() || placing.isClear(circle, kind_, static_cast<float>(wave.telegraph_ms));
    if (candidate && gap > best) {
      chosen = circle;
      best = gap;
    }
  }
  // Nothing is added here, so the wave ends up with fewer circles than its count. For reds, a best
  // gap of -5 fails a setting of 0 but passes one of -10.
  if (!chosen || (kind_ != Green && best < values.gap)) return;
  areas.push_back(*chosen);
}

}  // namespace tsn::kitty_golem

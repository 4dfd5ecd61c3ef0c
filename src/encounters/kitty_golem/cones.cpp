/*
 * Turns the fan's directions into ring sectors whose tips are at the arena centre. The fan sets up
 * the wave, and placeFan then calls coneArea for the directions it works out. Drawing the
 * telegraphs and writing them to the log are not overridden, so the base class's handling applies.
 */
#include "encounters/kitty_golem/cones.h"

#include <algorithm>
#include <numbers>

#include <imgui.h>

#include "encounters/kitty_golem/attack_editor.h"

namespace tsn::kitty_golem {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kIconSegments = 12;

}  // namespace

// Five cones turning on 36 degrees each cover half the circle, and the opposite copies cover the
// other half. At 25 degrees wide, neighbours are left 11 degrees apart.
Cones::Settings::Settings() {
  timing.telegraph_ms = 2000;
  timing.stagger_ms = 1500;
  timing.cooldown_ms = 5000;
  fan = {.count = 5, .direction = Fan::Sequence, .spread_degrees = 36.0f, .radial_count = 2};
}

Json writeConesSettings(const Cones::Settings& s) {
  return {{"timing", writeTiming(s.timing)},
          {"fan", writeFan(s.fan)},
          {"radius", s.radius},
          {"angle_degrees", s.angle_degrees}};
}

bool readConesSettings(const Json& object, Cones::Settings& s) {
  // A failed read ends the chain, leaving the fields after it as they were.
  return readTimingOf(object, s.timing) && readFanOf(object, s.fan) &&
         strict::readFloat(object, "radius", s.radius) && strict::readFloat(object, "angle_degrees", s.angle_degrees);
}

void clampConesSettings(Cones::Settings& s) {
  clampTiming(s.timing);
  clampFan(s.fan, Cones::kMostPerWave);
  s.radius = std::clamp(s.radius, 100.0f, 5000.0f);
  // At least 5 degrees, so a cone never closes to nothing, and at most a full disc.
  s.angle_degrees = std::clamp(s.angle_degrees, 5.0f, 360.0f);
}

Json Cones::settingsToJson() const { return writeConesSettings(values); }

void Cones::settingsFromJson(const Json& value) {
  readKindSettings(value, values, &writeConesSettings, &readConesSettings, &clampConesSettings);
}

void Cones::drawIcon() const {
  // A wedge opening downwards from the middle of the square's top edge.
  const IconSquare square = reserveIconSquare();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 tip{square.left + square.size / 2.0f, square.top};
  list->PathLineTo(tip);
  // Screen y grows downwards, so 60 to 120 degrees is a wedge centred on straight down. With the
  // square's size as radius, it is just as wide and as tall as the square.
  list->PathArcTo(tip, square.size, kPi / 3.0f, 2.0f * kPi / 3.0f, kIconSegments);
  // Closes the outline back to the tip and clears the path for the next shape.
  list->PathFillConvex(markingStyle(Harmful).colour);
}

void Cones::drawEditor() {
  editTelegraph(values.timing, true);
  editFan(values.fan, "Cones per attack", 10);
  ImGui::SliderFloat("Radius", &values.radius, 200.0f, 3000.0f, "%.0f");
  tooltip("How far each cone reaches");
  ImGui::SliderFloat("Angle", &values.angle_degrees, 10.0f, 360.0f, "%.0f degrees");
  tooltip("How wide each cone opens");
  // Applies the cones' own limit of 20 to the fan, which editFan leaves unclamped.
  clampConesSettings(values);
}

void Cones::startWave(Wave& wave, const Placing&, std::mt19937& engine) { values.fan.startWave(wave, engine); }

void Cones::placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                      std::vector<Area>& areas) {
  placeFan(values.fan, wave, index, placing, engine,
           [&](const glm::vec2& direction) { return coneArea(placing.centre, direction); }, areas);
}

Area Cones::coneArea(const glm::vec3& centre, const glm::vec2& direction) const {
  // The sector takes half the opening, in radians, hence 360 and not 180: 25 degrees gives about
  // 0.218, and 360 gives pi, a whole disc. The inner radius of 0 brings it to a point.
  return Area::ringSector(centre, direction, 0.0f, values.radius, values.angle_degrees * kPi / 360.0f);
}

}  // namespace tsn::kitty_golem

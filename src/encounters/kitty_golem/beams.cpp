/*
 * Turns the fan's directions into long rectangles from the arena centre, then draws and logs
 * shortened versions of them. A wave is started through the fan, its items are placed by placeFan
 * with beamArea as the shape, and the drawing and logging work from the placed areas, not from the
 * settings. Settings loaded from JSON and settings edited by hand both end in the same clamp.
 */
#include "encounters/kitty_golem/beams.h"

#include <algorithm>

#include <imgui.h>

#include "encounters/kitty_golem/attack_editor.h"
#include "framework/arcdps.h"

namespace tsn::kitty_golem {
namespace {

// The area event holds a half length as tenths in 16 bits.
constexpr float kLongestLoggedHalf = 6553.5f;
// The marking's edge profile for a beam.
constexpr std::int32_t kBeamProfile = 4;

}  // namespace

// The timing belongs to the base struct, so its defaults are set in the body. Three beams 45
// degrees apart, facing the player, point at -45, 0 and 45 degrees from them.
Beams::Settings::Settings() {
  timing.telegraph_ms = 2500;
  timing.stagger_ms = 0;
  timing.cooldown_ms = 6000;
  fan = {.count = 3, .direction = Fan::FacingYou, .spread_degrees = 45.0f, .radial_count = 1};
}

Json writeBeamsSettings(const Beams::Settings& s) {
  return {{"timing", writeTiming(s.timing)}, {"fan", writeFan(s.fan)}, {"width", s.width}};
}

bool readBeamsSettings(const Json& object, Beams::Settings& s) {
  // Stops at the first field that fails, so fields before it may already be changed and those
  // after it are not read.
  return readTimingOf(object, s.timing) && readFanOf(object, s.fan) && strict::readFloat(object, "width", s.width);
}

void clampBeamsSettings(Beams::Settings& s) {
  clampTiming(s.timing);
  clampFan(s.fan, Beams::kMostPerWave);
  // Wider than the editor's slider of 40 to 800, so a width of 1200 from a file is kept.
  s.width = std::clamp(s.width, 20.0f, 2000.0f);
}

Area loggedBeam(const Area& beam) {
  const glm::vec3 along{beam.direction, 0.0f};
  // The area is held by its middle, with a as half its length and b as half its width. A beam from
  // the centre has a = 50000, so stepping back 50000 gives the centre again; the logged one then
  // runs 13107 out from there at the same width.
  const glm::vec3 start = beam.position - along * beam.a;
  return Area::rectangle(start + along * kLongestLoggedHalf, beam.direction, 2.0f * kLongestLoggedHalf, 2.0f * beam.b);
}

Json Beams::settingsToJson() const { return writeBeamsSettings(values); }

void Beams::settingsFromJson(const Json& value) {
  readKindSettings(value, values, &writeBeamsSettings, &readBeamsSettings, &clampBeamsSettings);
}

void Beams::drawIcon() const {
  const IconSquare square = reserveIconSquare();
  const float half = 0.15f * square.size;
  const float middle = square.left + square.size / 2.0f;
  // The strip is 0.3 of the square's width: in a square of 20 it is 6 wide, from 7 to 13, at full
  // height.
  ImGui::GetWindowDrawList()->AddRectFilled({middle - half, square.top}, {middle + half, square.top + square.size},
                                            markingStyle(Harmful).colour);
}

void Beams::drawEditor() {
  editTelegraph(values.timing, true);
  editFan(values.fan, "Beams per attack", 10);
  ImGui::SliderFloat("Width", &values.width, 40.0f, 800.0f, "%.0f");
  tooltip("How wide each beam is");
  // Needed for the fan as well, since editFan does not clamp. The count may reach kMostPerWave,
  // 20, though its slider ends at 10.
  clampBeamsSettings(values);
}

void Beams::startWave(Wave& wave, const Placing&, std::mt19937& engine) { values.fan.startWave(wave, engine); }

void Beams::placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                      std::vector<Area>& areas) {
  placeFan(values.fan, wave, index, placing, engine,
           [&](const glm::vec2& direction) { return beamArea(placing.centre, direction); }, areas);
}

Area Beams::beamArea(const glm::vec3& centre, const glm::vec2& direction) const {
  // The middle lies half a length out, so that the near end sits on the centre: along (1, 0) from
  // the origin, the middle is at 50000 and the beam covers 0 to 100000.
  return Area::rectangle(centre + glm::vec3(direction, 0.0f) * (kLength / 2.0f), direction, kLength, values.width);
}

void Beams::drawTelegraphs(const Wave& wave, const glm::vec3& centre) const {
  const fx::TelegraphLook look = markingStyle(Harmful);
  for (const Item& item : wave.items) {
    const TelegraphPhase phase = telegraphPhase(wave, item);
    const float progress = phase.progress;
    const float remaining = 1.0f - phase.fadeOut;
    // The cube makes the fade-out drop quickly at first: halfway through it, the strength is down
    // to an eighth.
    const float strength = remaining * remaining * remaining * phase.fadeIn * wave.alpha;
    AreaStyle style = fx::telegraphStyle(look, progress >= 1.0f, strength);
    style.fourthValue = kBeamProfile;
    const glm::vec2 d = item.area.direction;
    // The width comes from the placed item, so editing the setting does not alter the beams
    // already in flight.
    Area drawn = Area::rectangle(centre + glm::vec3(d, 0.0f) * (kDrawnLength / 2.0f), d, kDrawnLength,
                                 2.0f * item.area.b);
    queueArea(drawn, style, kAreaReach);
    // Left out at 0, where the outline would have no width, and at 1, where it would lie on the
    // beam's own edges. At 0.5 a beam 180 wide has an outline 90 wide.
    if (progress > 0.0f && progress < 1.0f) {
      // An outline widening from the beam's middle line to its edges.
      drawn.b *= progress;
      style.fill = 0;
      queueArea(drawn, style, kAreaReach);
    }
  }
}

void Beams::writeToLog(const Wave& wave, std::span<const Item> placedNow, float, std::uint32_t mechanicId,
                       std::uint32_t golemId, const glm::vec3&) const {
  for (const Item& item : placedNow) {
    // Uses the telegraph time held by the wave, not the current setting, which may have been
    // edited since.
    arcdps::writeArea(mechanicId, golemId, loggedBeam(item.area), static_cast<std::uint32_t>(wave.telegraph_ms), 0,
                      0, 0.0f);
  }
}

}  // namespace tsn::kitty_golem

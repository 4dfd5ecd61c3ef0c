/*
 * Sends orbs flying straight across the arena from the golem, a ring or a line. startWave freezes
 * the settings, the centre and the player's position in an OrbPlan; placeItem then gives each orb
 * a start and a direction, and nothing more about its flight is stored. Where an orb is and when
 * it is done follow from its age through orbPosition and orbTravelTime, which judging, logging and
 * drawing share, so they agree on the path. Going off means launching here: before it an orb has a
 * negative age and cannot hit.
 */
#include "encounters/kitty_golem/orbs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <imgui.h>

#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "encounters/kitty_golem/attack_editor.h"
#include "encounters/mursaat_overseer/move_path.h"
#include "framework/arcdps.h"
#include "framework/fx.h"
#include "game/agents.h"

namespace tsn::kitty_golem {
namespace {

// Angles in this code are radians, counter-clockwise from +x, except the line's bearing, which
// runs clockwise from +y.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
// Serves the arrows' fade-in as well as both ends of an orb's flight.
constexpr float kFadeMs = 250.0f;

// The golem's first orbs show the way they will fly by an arrow on the ground
// from this far out to that far.
constexpr float kArrowFrom = 100.0f;
constexpr float kArrowTo = 300.0f;
constexpr mursaat_overseer::ArrowParams kArrow{40.0f, 110.0f, 0.0f};

// The order must match the emitter values, which index both this table and the descriptions.
constexpr const char* kEmitters[] = {"The golem", "A ring", "A line"};
constexpr const char* kEmitterDescriptions[] = {
    "Outwards, an arrow showing the way of the first of each",
    "Inwards, from anywhere round a ring about the golem, unannounced",
    "Across, from anywhere along a line to one side of the golem, unannounced",
};

// Half the angle an orb's way may take at random: any way from the golem,
// within 90 degrees of straight on from a ring or a line.
float randomReach(std::int32_t emitter) { return emitter == Orbs::FromGolem ? kPi : kPi / 2.0f; }

glm::vec2 directionOf(float angle) { return {std::cos(angle), std::sin(angle)}; }

// Time since launch in ms, negative while the orb still waits.
float ageOf(const Wave& wave, const Item& item) { return -wave.timeToGoOff(item); }

}  // namespace

Orbs::Settings::Settings() {
  timing.telegraph_ms = 1000;
  timing.stagger_ms = 5000;
  timing.cooldown_ms = 8000;
  // 24 placements with 4 copies each make 96 orbs in a wave.
  fan = {.count = 24, .direction = Fan::Sequence, .spread_degrees = 10.0f, .radial_count = 4};
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

Json writeOrbsSettings(const Orbs::Settings& s) {
  return {{"timing", writeTiming(s.timing)},
          {"fan", writeFan(s.fan)},
          {"emitter", s.emitter},
          {"angle_variation_degrees", s.angle_variation_degrees},
          {"range", s.range},
          {"emitter_distance", s.emitter_distance},
          {"line_bearing_degrees", s.line_bearing_degrees},
          {"line_width", s.line_width},
          {"speed", s.speed},
          {"radius", s.radius},
          {"height", s.height}};
}

// Stops at the first member that cannot be read, and s may then be partly changed. The keys must
// stay the same as in writeOrbsSettings.
bool readOrbsSettings(const Json& object, Orbs::Settings& s) {
  return readTimingOf(object, s.timing) && readFanOf(object, s.fan) &&
         strict::readEnum(object, "emitter", s.emitter) &&
         strict::readFloat(object, "angle_variation_degrees", s.angle_variation_degrees) &&
         strict::readFloat(object, "range", s.range) &&
         strict::readFloat(object, "emitter_distance", s.emitter_distance) &&
         strict::readFloat(object, "line_bearing_degrees", s.line_bearing_degrees) &&
         strict::readFloat(object, "line_width", s.line_width) && strict::readFloat(object, "speed", s.speed) &&
         strict::readFloat(object, "radius", s.radius) && strict::readFloat(object, "height", s.height);
}

void clampOrbsSettings(Orbs::Settings& s) {
  clampTiming(s.timing);
  clampFan(s.fan, Orbs::kMostPerWave);
  // Keeps the emitter inside the three entries of the editor's tables.
  s.emitter = std::clamp(s.emitter, 0, 2);
  s.angle_variation_degrees = std::clamp(s.angle_variation_degrees, 0.0f, 180.0f);
  s.range = std::clamp(s.range, 100.0f, 10000.0f);
  s.emitter_distance = std::clamp(s.emitter_distance, 100.0f, 10000.0f);
  s.line_bearing_degrees = std::clamp(s.line_bearing_degrees, -360.0f, 360.0f);
  s.line_width = std::clamp(s.line_width, 0.0f, 20000.0f);
  // The lower bound also keeps orbTravelTime from dividing by zero.
  s.speed = std::clamp(s.speed, 50.0f, 10000.0f);
  s.radius = std::clamp(s.radius, 5.0f, 500.0f);
  s.height = std::clamp(s.height, 0.0f, 1000.0f);
}

Json Orbs::settingsToJson() const { return writeOrbsSettings(values); }

void Orbs::settingsFromJson(const Json& value) {
  readKindSettings(value, values, &writeOrbsSettings, &readOrbsSettings, &clampOrbsSettings);
}

// ---------------------------------------------------------------------------
// Flight
// ---------------------------------------------------------------------------

float orbTravelTime(const Item& item, const OrbPlan& plan) {
  const Orbs::Settings& s = plan.settings;
  // An orb flies until it leaves a circle of this radius about the centre. For a line the circle
  // passes through its ends, so each start lies within it: a distance of 300 and a width of 800
  // give hypot(300, 400) = 500.
  const float reach = s.emitter == Orbs::FromGolem  ? s.range
                      : s.emitter == Orbs::FromRing ? s.emitter_distance
                                                    : std::hypot(s.emitter_distance, s.line_width / 2.0f);
  const glm::vec2 p{item.area.position.x - plan.centre.x, item.area.position.y - plan.centre.y};
  const glm::vec2 u = item.area.direction;
  const float d = glm::dot(p, u);
  // Solves |p + t * u| = reach for the later crossing, with u of length 1. From the golem p is 0,
  // so the distance is the range: 1200 at speed 300 takes 4000 ms. From a ring of 600 straight
  // inwards d is -600, giving 600 + 600 = 1200, right across.
  const float s2 = d * d - (glm::dot(p, p) - reach * reach);
  // A path that misses the circle ends at its point nearest the centre. An orb turned outwards on
  // the ring gets a distance of 0 and so never shows or hits.
  const float distance = s2 >= 0.0f ? std::sqrt(s2) - d : -d;
  return std::max(distance, 0.0f) * 1000.0f / s.speed;
}

// The speed is per second and the age in ms. The direction has no vertical part, so the result
// stays at the start's height; callers add the flying height themselves.
glm::vec3 orbPosition(const Item& item, const OrbPlan& plan, float ageMs) {
  return item.area.position + glm::vec3(item.area.direction, 0.0f) * (plan.settings.speed * ageMs / 1000.0f);
}

void Orbs::startWave(Wave& wave, const Placing& placing, std::mt19937& engine) {
  // Counts placements, not orbs: placeItem adds radial_count orbs for each.
  wave.count = values.fan.count;
  const float reach = randomReach(values.emitter);
  // The whole settings go into the plan, so editing the attack leaves this wave's flight as it
  // was. The last value is one random turn shared by the wave: from the golem, a draw of 0.75
  // gives 0.5 * 180 = 90 degrees.
  wave.plan = OrbPlan{values, placing.centre, placing.player, (2.0f * uniformDraw(engine) - 1.0f) * reach};
}

void Orbs::placeItem(Wave& wave, std::int32_t index, const Placing&, std::mt19937& engine,
                     std::vector<Area>& areas) {
  // The pointer form of any_cast gives null for a plan of another type, and then nothing is
  // placed.
  const OrbPlan* plan = std::any_cast<OrbPlan>(&wave.plan);
  if (plan == nullptr) return;
  const Orbs::Settings& s = plan->settings;
  const glm::vec3 centre = plan->centre;

  glm::vec3 start = centre;
  float base = 0.0f;
  if (s.emitter == FromRing) {
    const float theta = angleDraw(engine);
    start = centre + glm::vec3(directionOf(theta), 0.0f) * s.emitter_distance;
    // Half a turn from the outward angle, so the orb heads for the centre.
    base = theta + kPi;
  } else if (s.emitter == FromLine) {
    // A bearing of 0 puts the line on the +y side and 90 degrees on the +x side. At 90 the orbs
    // start at x + emitter_distance, are spread along y, and have a base of half a turn, straight
    // back across.
    const float b = s.line_bearing_degrees * kDegree;
    const float along = (uniformDraw(engine) - 0.5f) * s.line_width;
    start = centre + glm::vec3(std::sin(b), std::cos(b), 0.0f) * s.emitter_distance +
            glm::vec3(std::cos(b), -std::sin(b), 0.0f) * along;
    base = std::atan2(-std::cos(b), -std::sin(b));
  }

  const float spread = s.fan.spread_degrees * kDegree;
  const float i = static_cast<float>(index);
  float flight = base;
  if (s.fan.direction == Fan::FacingYou) {
    const glm::vec2 toPlayer{plan->player.x - start.x, plan->player.y - start.y};
    // Within one unit of the start there is no useful direction to the player, so the base is
    // used. The player's position is the one from the wave's start, so the fan does not follow
    // them.
    const float facing = glm::dot(toPlayer, toPlayer) >= 1.0f ? std::atan2(toPlayer.y, toPlayer.x) : base;
    // Centres the fan on the player: three orbs 10 degrees apart fly at -10, 0 and +10 degrees
    // from that direction.
    flight = (i - static_cast<float>(wave.count - 1) / 2.0f) * spread + facing;
  } else if (s.fan.direction == Fan::Random) {
    flight = (2.0f * uniformDraw(engine) - 1.0f) * randomReach(s.emitter) + base;
  } else {
    // Each index turns one spread further from the wave's shared start angle. On a ring or line
    // the base belongs to that orb's own start.
    flight = base + plan->startAngle + i * spread;
  }
  // Drawn once per index, outside the loop below, so the copies share it and stay evenly turned. A
  // setting of 20 and a draw of 0.75 give +10 degrees.
  const float variation = (2.0f * uniformDraw(engine) - 1.0f) * s.angle_variation_degrees * kDegree;

  // At least one copy, which also keeps the division for phi valid.
  const int copies = std::max(s.fan.radial_count, 1);
  for (int k = 0; k < copies; ++k) {
    const float phi = static_cast<float>(k) * 2.0f * kPi / static_cast<float>(copies);
    const glm::vec2 offset{start.x - centre.x, start.y - centre.y};
    // Start and direction are turned by the same angle about the centre, so each copy flies the
    // same path rotated: four copies stand at 0, 90, 180 and 270 degrees.
    const glm::vec2 turned{offset.x * std::cos(phi) - offset.y * std::sin(phi),
                           offset.x * std::sin(phi) + offset.y * std::cos(phi)};
    Area orb = Area::circle({centre.x + turned.x, centre.y + turned.y, centre.z}, s.radius);
    orb.direction = directionOf(flight + variation + phi);
    areas.push_back(orb);
  }
}

// ---------------------------------------------------------------------------
// Judging and the log
// ---------------------------------------------------------------------------

std::optional<std::string> Orbs::judge(Wave& wave, float dtMs, const game::Character* own, bool, bool avoided,
                                       const glm::vec3&) {
  const OrbPlan* plan = std::any_cast<OrbPlan>(&wave.plan);
  if (plan == nullptr || own == nullptr || !agents::hasAgent(own)) return std::nullopt;
  const glm::vec3 player = agents::agentPosition(own);
  // Hits are judged on the ground plane alone, so neither the orb's height nor the player being
  // off the ground matters.
  const float reach = plan->settings.radius + kTouchMargin;
  bool hit = false;
  // The index moves on only when the orb stays, because erasing brings the next one into the same
  // place.
  for (std::size_t i = 0; i < wave.items.size();) {
    Item& item = wave.items[i];
    const float age = ageOf(wave, item);
    const float travel = orbTravelTime(item, *plan);
    // Judged along the whole way it flew this frame, however fast.
    if (item.harmless || !(age > 0.0f) || !(travel > age - dtMs)) {
      ++i;
      continue;
    }
    // At speed 3000 a frame of 50 ms covers 150 units, enough to jump past a player if only the
    // end point were tested.
    const glm::vec3 from = orbPosition(item, *plan, std::clamp(age - dtMs, 0.0f, travel));
    const glm::vec3 to = orbPosition(item, *plan, std::min(travel, age));
    const glm::vec2 way{to.x - from.x, to.y - from.y};
    const glm::vec2 toPlayer{player.x - from.x, player.y - from.y};
    const float length2 = glm::dot(way, way);
    // The nearest point of the stretch, held between its ends. A stretch of no length is tested as
    // a point.
    const float along = length2 > 0.0f ? std::clamp(glm::dot(toPlayer, way) / length2, 0.0f, 1.0f) : 0.0f;
    const glm::vec2 nearest = toPlayer - way * along;
    if (glm::dot(nearest, nearest) > reach * reach) {
      ++i;
      continue;
    }
    hit = true;
    // An avoided orb flies on but cannot hit again, whereas one that hits is removed. Several orbs
    // touching in the same frame still give one reason, so they cost one life at most.
    item.harmless = avoided;
    if (avoided) {
      ++i;
    } else {
      wave.items.erase(wave.items.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (!hit) return std::nullopt;
  return std::string("hit by an orb");
}

bool Orbs::isWaveOver(const Wave& wave) const {
  // Uses the placed count, since hits shrink the item list. If all orbs were erased, the check
  // below holds for the empty list and the wave is over.
  if (wave.placed < wave.count) return false;
  const OrbPlan* plan = std::any_cast<OrbPlan>(&wave.plan);
  if (plan == nullptr) return true;
  return std::all_of(wave.items.begin(), wave.items.end(),
                     [&](const Item& item) { return ageOf(wave, item) >= orbTravelTime(item, *plan); });
}

void Orbs::writeToLog(const Wave& wave, std::span<const Item>, float dtMs, std::uint32_t mechanicId,
                      std::uint32_t golemId, const glm::vec3&) const {
  const OrbPlan* plan = std::any_cast<OrbPlan>(&wave.plan);
  if (plan == nullptr) return;
  const Orbs::Settings& s = plan->settings;
  for (const Item& item : wave.items) {
    const float t = wave.timeToGoOff(item);
    // True in just the frame of the launch, so each orb is logged once. With 16 ms frames a t
    // going from 10 to -6 is caught at -6 and logged as 6 ms old. The lower end is excluded so
    // that two frames cannot both take it.
    if (!(-dtMs < t && t <= 0.0f)) continue;
    // Up is negative z, so the height is subtracted.
    const glm::vec3 lift{0.0f, 0.0f, -s.height};
    const glm::vec3 start = item.area.position + lift;
    const glm::vec3 exit = orbPosition(item, *plan, orbTravelTime(item, *plan)) + lift;
    arcdps::writeSegment(mechanicId, golemId, start, exit, s.speed, s.radius, 0, -t);
  }
}

// ---------------------------------------------------------------------------
// Drawing and the editor
// ---------------------------------------------------------------------------

void Orbs::drawTelegraphs(const Wave& wave, const glm::vec3&) const {
  const OrbPlan* plan = std::any_cast<OrbPlan>(&wave.plan);
  if (plan == nullptr) return;
  const Orbs::Settings& s = plan->settings;

  if (s.emitter == FromGolem) {
    // Only the first orbs of the wave, appearing at once, show their way, all
    // their arrows one marking.
    const AreaStyle style =
        fx::telegraphStyle(markingStyle(Harmful), false, std::min(1.0f, wave.elapsedMs / kFadeMs) * wave.alpha);
    // Cleared and refilled on each draw, which keeps the room already allocated.
    arrows_.clear();
    for (const Item& item : wave.items) {
      // Once an orb launches its arrow goes, and the orb itself is drawn from then on.
      if (item.appearMs != 0.0f || !(wave.timeToGoOff(item) > 0.0f)) continue;
      const glm::vec3 along{item.area.direction, 0.0f};
      mursaat_overseer::MovePath path;
      path.start = item.area.position + along * kArrowFrom;
      path.end = item.area.position + along * kArrowTo;
      mursaat_overseer::appendPathAreas(path, kArrow, style.width, false, arrows_);
    }
    if (!arrows_.empty()) queueAreaUnion(arrows_, style, kAreaReach);
  }

  instances_.clear();
  const std::uint32_t hazard = palette::colour(palette::Hazard);
  for (const Item& item : wave.items) {
    const float age = ageOf(wave, item);
    const float travel = orbTravelTime(item, *plan);
    if (!(age >= 0.0f && age < travel)) continue;
    // Fades in after the launch and out before the end: with 100 ms left of the flight the factor
    // is 100 / 250 = 0.4. A flight shorter than 500 ms has both at once and does not reach full
    // strength.
    const float c = std::min(1.0f, (travel - age) / kFadeMs) * std::min(1.0f, age / kFadeMs) * wave.alpha;
    glm::vec3 at = orbPosition(item, *plan, age);
    // Places the model one radius below the flying height: height 100 and radius 30 put this point
    // 70 above the floor.
    at.z = item.area.position.z - (s.height - s.radius);
    graphics::ModelInstance instance{};
    const glm::mat4 placement = graphics::modelMatrix(at, {1.0f, 0.0f}, 2.0f * s.radius);
    // glm stores the matrix as 16 contiguous floats, column by column, so it is copied whole.
    std::memcpy(instance.placement, &placement[0][0], sizeof instance.placement);
    // The top byte is the palette colour's own alpha, so the fade scales it instead of replacing
    // it.
    instance.colour = withAlpha(hazard, static_cast<float>(hazard >> 24) * c);
    instance.rimColour = withAlpha(0x00000000u, c * 255.0f);
    instances_.push_back(instance);
  }
  if (!instances_.empty()) graphics::drawModels(fx::orbMesh(), instances_, 0, nullptr);
}

void Orbs::drawIcon() const {
  // Three orbs on a diagonal rising to the right.
  const IconSquare square = reserveIconSquare();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const std::uint32_t colour = palette::colour(palette::Hazard);
  // Screen y grows downwards, hence 1 - c for a rising diagonal. In a square of 30 the middles lie
  // at 5, 15 and 25 with a radius of 4.8, so the circles do not touch.
  for (const float c : {1.0f / 6.0f, 0.5f, 5.0f / 6.0f}) {
    list->AddCircleFilled({square.left + c * square.size, square.top + (1.0f - c) * square.size},
                          0.16f * square.size, colour);
  }
}

void Orbs::drawEditor() {
  ImGui::TextUnformatted("Orbs fly across the arena. Keep out of their way, or dodge through them.");
  editTelegraph(values.timing, true);
  editFan(values.fan, "Orbs per attack", 100);
  ImGui::SliderFloat("Angle variation", &values.angle_variation_degrees, 0.0f, 90.0f, "%.0f degrees");
  tooltip("Each orb turned at random up to this far either side of where it would fly");
  // The choice is drawn before the sliders below, so they already fit the emitter just picked.
  tooltip(kEmitterDescriptions[editChoice("Fired from", values.emitter, kEmitters)]);
  if (values.emitter == FromGolem) {
    ImGui::SliderFloat("Range", &values.range, 200.0f, 3000.0f, "%.0f");
    tooltip("How far from the golem an orb flies");
  } else {
    const bool ring = values.emitter == FromRing;
    // Ring and line share this one value under different labels, so switching between them keeps
    // the distance.
    ImGui::SliderFloat(ring ? "Ring radius" : "Line distance", &values.emitter_distance, 200.0f, 3000.0f, "%.0f");
    tooltip(ring ? "How far the ring is from the golem" : "How far the line is from the golem");
  }
  if (values.emitter == FromLine) {
    ImGui::SliderFloat("Line bearing", &values.line_bearing_degrees, -180.0f, 180.0f, "%.0f degrees");
    tooltip("Which way from the golem the line stands, clockwise from north");
    ImGui::SliderFloat("Line width", &values.line_width, 100.0f, 5000.0f, "%.0f");
    tooltip("How long the line is");
  }
  ImGui::SliderFloat("Speed", &values.speed, 100.0f, 3000.0f, "%.0f a second");
  tooltip("How fast each orb flies");
  ImGui::SliderFloat("Orb radius", &values.radius, 10.0f, 200.0f, "%.0f");
  tooltip("How big each orb is");
  ImGui::SliderFloat("Height", &values.height, 0.0f, 300.0f, "%.0f");
  tooltip("How high over the floor an orb's middle flies. Hits ignore it");
  // ImGui sliders accept typed values beyond their ends, so the result is clamped. These limits
  // are wider than the sliders': a typed speed of 5000 stays, while 20000 becomes 10000.
  clampOrbsSettings(values);
}

}  // namespace tsn::kitty_golem

/*
 * Runs the stars from their start to their strike, and keeps circles round the hazardous
 * characters. A start becomes a star either when a landing on its level gives it a direction or
 * when its wait runs out; both ways put it on the floor and count its age from when it left. After
 * that the ages drive everything: advance raises them, due hands out the strikes and draw reads
 * them. The hazard zones stand where the last rebuild found their characters.
 */
#include "encounters/deimos/stars.h"

#include <algorithm>
#include <cmath>

#include "drawing/palette.h"
#include "framework/fx.h"
#include "game/agents.h"

namespace tsn::deimos {

float distance2d(const glm::vec3& a, const glm::vec3& b) { return std::sqrt(squaredDistance2d(a, b)); }

glm::vec2 directionTo(const glm::vec3& from, const glm::vec3& to) {
  const glm::vec2 d{to.x - from.x, to.y - from.y};
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  // Points closer than 0.001, or a length that is not a number, give (1, 0) instead of a division
  // by almost nothing.
  if (!(length >= 0.001f)) return {1.0f, 0.0f};
  return d / length;
}

Area Star::area() const { return Area::star(position, direction, kStarOuter, kStarInner); }

void Stars::add(const glm::vec3& position, const glm::vec2& direction, float delayMs) {
  stars.push_back({position, direction, -delayMs, false});
}

void Stars::advance(float dtMs) {
  for (Star& star : stars) star.age += dtMs;
  // Age alone does not remove a star: after a long frame it stays until due has handed out its
  // strike.
  std::erase_if(stars, [](const Star& star) { return star.emitted && star.age >= kStarGoneMs; });
}

std::vector<Area> Stars::due() {
  std::vector<Area> areas;
  for (Star& star : stars) {
    if (star.emitted || !(star.age >= kStarStrikesMs)) continue;
    star.emitted = true;
    areas.push_back(star.area());
  }
  return areas;
}

void Stars::draw() const {
  const fx::TelegraphLook look{palette::colour(palette::Danger), 24, 180, 4.0f, 0};
  for (const Star& star : stars) {
    if (!(star.age >= 0.0f)) continue;
    const float progress = std::clamp(star.age / kStarStrikesMs, 0.0f, 1.0f);
    // The fade runs from the strike to the removal age: 0 at 2000 ms, 0.5 at 2250.
    const float fade = std::clamp((star.age - kStarStrikesMs) / (kStarGoneMs - kStarStrikesMs), 0.0f, 1.0f);
    fx::drawTelegraph(star.area(), progress, fade, look, 1.0f);
  }
}

namespace {

void becomeStar(const StarStart& start, const glm::vec2& direction, float nowMs, Stars& stars) {
  const glm::vec3 from{start.x, start.y, start.z};
  // A negative delay is age already gained: a start that left 40 ms ago passes -40 and its star
  // begins at age 40.
  stars.add(onFloor(from, levelOf(from)), direction, -(nowMs - start.atMs));
}

}  // namespace

bool pairStarStart(std::vector<StarStart>& starts, const glm::vec3& landing, float nowMs, Stars& stars) {
  const Level level = levelOf(landing);
  const auto start = std::find_if(starts.begin(), starts.end(), [&](const StarStart& s) {
    return levelOf({s.x, s.y, s.z}) == level;
  });
  if (start == starts.end()) return false;
  becomeStar(*start, directionTo({start->x, start->y, start->z}, landing), nowMs, stars);
  // Erased last, because the new star is built from this very element.
  starts.erase(start);
  return true;
}

void expireStarStarts(std::vector<StarStart>& starts, float nowMs, Stars& stars) {
  std::erase_if(starts, [&](const StarStart& start) {
    if (!(nowMs - start.atMs >= kStarStartWaitMs)) return false;
    becomeStar(start, {1.0f, 0.0f}, nowMs, stars);
    return true;
  });
}

void HazardZones::rebuild() {
  zones.clear();
  agents::visitNpcCharacters([&](const game::Character* npc) {
    const std::uint32_t species = agents::speciesOf(npc);
    if (species != kWideHazardSpecies && species != kNarrowHazardSpecies) return true;
    if (agents::isDead(npc)) return true;
    zones.push_back(Area::circle(agents::agentPosition(npc), species == kWideHazardSpecies ? 150.0f : 50.0f));
    return true;
  });
}

bool HazardZones::contains(const game::Character* character) const {
  return std::any_of(zones.begin(), zones.end(), [&](const Area& zone) { return zone.touches(character); });
}

void HazardZones::draw() const {
  const AreaStyle style = applyPalette(AreaStyle{.edge = 0xaa3caadcu, .fill = 0, .width = 4.0f}, 1.0f);
  for (const Area& zone : zones) queueArea(zone, style, kAreaReach);
}

}  // namespace tsn::deimos

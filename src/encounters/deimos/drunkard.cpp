/*
 * Builds a ring maze from a random engine, turns it with the clock, tests players against its
 * walls and exits, and draws it. takeGreen stores the players and engine that pour later turns
 * into rings, exits and the set of players within. After that, advance drives the rise and the
 * fade, while hits and drawGround both take their walls from wallsAt, so what is seen is what is
 * tested at the same time. reachExits removes players from within, which changes their halo and
 * our own view of the walls. fall lets the maze sink while stands remains true; reset ends it.
 */
#include "encounters/deimos/drunkard.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "encounters/deimos/levels.h"
#include "framework/agreed_maths.h"
#include "framework/fx.h"
#include "framework/greens.h"
#include "game/agents.h"
#include "game/player_positions.h"

namespace tsn::deimos {
namespace {

constexpr float kTurn = 6.2831855f;
constexpr float kRingInner = 200.0f;
constexpr float kRingWidth = 175.0f;
constexpr float kArcOfGap = 200.0f;
constexpr float kReach = 120.0f;
constexpr float kHaloTurnMs = 4000.0f;
constexpr float kHaloTilt = 0.87266463f;
constexpr float kHaloAcross = 18.0f;
constexpr float kHaloAlong = 45.0f;
constexpr float kHaloAboveHead = 45.0f;

std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) { return (colour & 0x00ffffffu) | (alpha << 24); }

glm::vec2 towards(float angle) {
  return {static_cast<float>(agreed::cos(angle)), static_cast<float>(agreed::sin(angle))};
}

}  // namespace

// Walks the characters until the id matches. The pointer is borrowed, and the callers here look it
// up afresh instead of keeping it.
const game::Character* playerCharacter(std::uint32_t id) {
  const game::Character* found = nullptr;
  agents::visitPlayerCharactersWithAgent([&](const game::Character* player) {
    if (agents::agentId(player) != id) return true;
    found = player;
    return false;
  });
  return found;
}

// Takes exactly one engine output. The standard distributions may differ between library
// implementations; this arithmetic on the raw output does not depend on them.
float mazeUniform(std::mt19937& engine) { return static_cast<float>(engine()) * 0x1p-32f; }

std::vector<float> splitAngle(float total, int count, float minimum, std::mt19937& engine) {
  std::vector<float> parts;
  if (count <= 0) return parts;
  parts.reserve(static_cast<std::size_t>(count));
  float sum = 0.0f;
  for (int j = 0; j < count; ++j) {
    // Weights from 0.6 to 1.4, so no part's share of the spread is more than 7/3 of another's.
    parts.push_back(0.6f + 0.8f * mazeUniform(engine));
    sum += parts.back();
  }
  // Sets the minimum aside for each part and shares the rest by weight. Total 4, two parts,
  // minimum 0.5, weights 0.6 and 1.4: the spread of 3 splits into 0.9 and 2.1, giving 1.4 and 2.6.
  // A total below count times minimum would break the lower bound.
  const float spread = total - static_cast<float>(count) * minimum;
  for (float& part : parts) part = spread * part / sum + minimum;
  return parts;
}

// The order of the draws is part of the result: adding, dropping or swapping one changes
// everything built after it. With no players the exit loop does not run, so nothing is divided by
// zero.
Maze Drunkard::buildMaze(std::mt19937& engine, int players) {
  Maze maze;
  const float dir = mazeUniform(engine) < 0.5f ? 1.0f : -1.0f;
  for (int i = 0; i < kMazeRings; ++i) {
    MazeRing& ring = maze.rings[static_cast<std::size_t>(i)];
    // The rings touch: 200 to 375, then on up to 900. Exits begin at 1000 - 80 = 920, just clear
    // of the last ring.
    ring.inner = kRingInner + kRingWidth * static_cast<float>(i);
    ring.outer = kRingInner + kRingWidth * static_cast<float>(i + 1);
    const float mid = (ring.inner + ring.outer) / 2.0f;
    const float open = (0.5f - 0.15f * mazeUniform(engine)) * kTurn;
    const int most = mazeUniform(engine) >= 0.5f ? 3 : 2;
    // The angle that spans 200 units of arc at the ring's middle: 0.696 radians at radius 287.5,
    // but 0.246 at 812.5.
    const float gap = kArcOfGap / mid;
    const int k = static_cast<int>(open / gap);
    // At least 35 percent of the ring is open, 2.2 radians, which holds three gaps even in the
    // innermost ring. With these constants the upper bound therefore decides the count.
    const int count = std::clamp(k, 1, most);
    const std::vector<float> walls = splitAngle(kTurn - open, count, 0.0f, engine);
    const std::vector<float> openings = splitAngle(open, count, gap, engine);
    float a = mazeUniform(engine) * kTurn;
    for (int j = 0; j < count; ++j) {
      const auto at = static_cast<std::size_t>(j);
      ring.walls.push_back({a, walls[at]});
      // Walls and openings alternate and together fill one full turn, so the last opening ends
      // where the first wall starts.
      a += openings[at] + walls[at];
    }
    const float s = (i % 2 == 0) ? dir : -dir;
    // About 80 units a second at the middle radius, varied by a quarter either way, then turned
    // into radians per ms. A middle draw in the first ring gives 80 / 287.5 / 1000 = 0.000278.
    // Neighbouring rings turn opposite ways.
    ring.speed = ((2.0f * mazeUniform(engine) - 1.0f) * 0.25f + 1.0f) * 80.0f * s / mid / 1000.0f;
  }
  const float spin = mazeUniform(engine) * kTurn;
  for (int j = 0; j < players; ++j) {
    // Exits are evenly spaced with one shared random offset: four players put them a quarter turn
    // apart.
    const float b = static_cast<float>(j) * kTurn / static_cast<float>(players) + spin;
    maze.exits.push_back(kExitDistance * towards(b));
  }
  return maze;
}

// The engine is kept by value, so later draws from the caller's engine do not alter the maze.
void Drunkard::takeGreen(std::vector<std::int32_t> ids, std::mt19937 engine) {
  log::debugFormat("Deimos: the Drunkard's green takes {} players", ids.size());
  preparedPlayers.clear();
  for (const std::int32_t id : ids) preparedPlayers.push_back(static_cast<std::uint32_t>(id));
  preparedEngine = engine;
  prepared = true;
}

void Drunkard::pour(const glm::vec3& at, std::uint32_t ownId) {
  std::vector<std::uint32_t> players;
  std::mt19937 engine;
  if (prepared) {
    players = preparedPlayers;
    // Works on a copy, so preparedEngine keeps its state and a second pour would build the same
    // maze.
    engine = preparedEngine;
  } else {
    engine.seed(std::random_device{}());
    log::warn("Deimos: the Drunkard pours with nothing prepared, for us alone");
  }
  // An own id of 0 means none. We are added when the green left us out, which also adds an exit to
  // the maze.
  if (ownId != 0 && std::find(players.begin(), players.end(), ownId) == players.end()) players.push_back(ownId);
  takeMaze(buildMaze(engine, static_cast<int>(players.size())));
  centre = at;
  stands = true;
  falling = false;
  within = std::set<std::uint32_t>(players.begin(), players.end());
  exitsTaken.clear();
  log::debugFormat("Deimos: the Drunkard's maze stands, for {} players", players.size());
}

void Drunkard::takeMaze(Maze built) {
  rings = std::move(built.rings);
  exits = std::move(built.exits);
}

// The rise moves in steps of dt, 16 ms being 0.032 of the way up. The outside fade builds up
// gradually but drops to 0 at once when we are inside or no maze stands.
void Drunkard::advance(float dtMs, std::uint32_t ownId) {
  const bool in = inside(ownId);
  if (stands && !falling) {
    rise = std::min(rise + dtMs / kMazeRisesMs, 1.0f);
  } else {
    rise = std::max(rise - dtMs / kMazeSinksMs, 0.0f);
  }
  outsideFade = stands && !in ? std::min(outsideFade + dtMs / kOutsideFadeMs, 1.0f) : 0.0f;
}

MazeWalls Drunkard::wallsAt(float nowMs) const {
  MazeWalls out;
  for (const MazeRing& ring : rings) {
    for (const MazeWall& wall : ring.walls) {
      // takeMaze accepts any number of walls, so this stops before the fixed array runs over.
      if (out.count == out.at.size()) return out;
      // A wall's start is its edge, while the sector wants its middle direction and half its
      // width. Start 1.0 and width 0.5, after 1000 ms at 0.000278, point to 1.528.
      const float angle = wall.start + wall.width / 2.0f + nowMs * ring.speed;
      out.at[out.count++] = Area::ringSector(centre, towards(angle), ring.inner, ring.outer, wall.width / 2.0f);
    }
  }
  return out;
}

bool Drunkard::hits(const game::Character* character, float nowMs) const {
  // advance caps the rise at exactly 1, so the comparison is reached.
  if (!stands || falling || !(rise >= 1.0f) || character == nullptr) return false;
  if (levelOf(agents::agentPosition(character)) != levelOf(centre)) return false;
  const MazeWalls walls = wallsAt(nowMs);
  return std::any_of(walls.begin(), walls.end(), [&](const Area& wall) { return wall.touches(character); });
}

// The set is ordered, so of two players on one exit the lower id takes it, and the other must find
// another. The result is true just in the call that removes us from within.
bool Drunkard::reachExits(std::uint32_t ownId) {
  bool ours = false;
  for (auto player = within.begin(); player != within.end() && stands && !falling;) {
    const game::Character* character = playerCharacter(*player);
    // Skipped players stay in the set and can still take an exit on a later call.
    if (character == nullptr || agents::isDead(character) ||
        levelOf(agents::agentPosition(character)) != levelOf(centre)) {
      ++player;
      continue;
    }
    bool left = false;
    for (std::size_t i = 0; i < exits.size(); ++i) {
      const int index = static_cast<int>(i);
      if (exitsTaken.count(index) != 0) continue;
      const glm::vec3 at{centre.x + exits[i].x, centre.y + exits[i].y, centre.z};
      if (!Area::circle(at, kExitRadius).touches(character)) continue;
      exitsTaken.insert(index);
      log::debugFormat("Deimos: {} reached an exit of the maze", *player);
      if (*player == ownId) ours = true;
      left = true;
      break;
    }
    // erase returns the following element; advancing the erased iterator would be invalid.
    player = left ? within.erase(player) : std::next(player);
  }
  return ours;
}

// Emptying within makes everyone count as outside, so the walls fade to outlines while they sink.
// stands is left true, or drawGround would stop at once.
void Drunkard::fall() {
  if (stands && !falling) log::debug("Deimos: the Drunkard's maze falls");
  falling = true;
  within.clear();
}

void Drunkard::reset() {
  for (MazeRing& ring : rings) ring = MazeRing{};
  exits.clear();
  stands = false;
  falling = false;
  within.clear();
  exitsTaken.clear();
  rise = 0.0f;
  outsideFade = 0.0f;
  if (prepared) {
    preparedPlayers.clear();
    prepared = false;
  }
}

void Drunkard::drawGround(float nowMs) const {
  if (!stands || !(rise > 0.0f)) return;
  const std::uint32_t danger = palette::colour(palette::Danger);
  const AreaStyle solid = applyPalette({.edge = withAlpha(danger, 0xE6), .fill = withAlpha(danger, 0x6E), .width = 4.0f},
                                       (1.0f - outsideFade) * rise);
  const AreaStyle outline =
      applyPalette({.edge = withAlpha(danger, 0x6E), .fill = 0, .width = 30.0f, .fourthValue = 2}, outsideFade * rise);
  for (const Area& wall : wallsAt(nowMs)) {
    // The two styles cross-fade: with outsideFade at 0.25 and the maze fully up, solid has weight
    // 0.75 and outline 0.25. A style with no weight is not queued.
    if (outsideFade < 1.0f) queueArea(wall, solid, kReach);
    if (outsideFade > 0.0f) queueArea(wall, outline, kReach);
  }
  if (falling) return;
  for (std::size_t i = 0; i < exits.size(); ++i) {
    if (exitsTaken.count(static_cast<int>(i)) != 0) continue;
    greens::drawGreen({{centre.x + exits[i].x, centre.y + exits[i].y, centre.z}, kExitRadius, 1}, 1.0f);
  }
}

void Drunkard::drawHalos(float nowMs) const {
  if (!stands) return;
  // Reducing the time first keeps the angle small: 5000 ms leaves 1000, a quarter turn.
  const float spin = std::fmod(nowMs, kHaloTurnMs) * kTurn / kHaloTurnMs;
  for (const std::uint32_t id : within) {
    const game::Character* character = playerCharacter(id);
    if (character == nullptr || agents::isDead(character)) continue;
    const std::optional<glm::vec3> head = player_positions::headPosition(character);
    if (!head) continue;
    // z grows downward: the ring's mesh stands from 0 up to -1.
    glm::mat4 placement = glm::translate(glm::mat4(1.0f), *head + glm::vec3{0.0f, 0.0f, -kHaloAboveHead});
    // The steps act on the mesh from last to first: it is scaled to 45 long, shifted by half of
    // that so its middle is at the origin, tilted about that middle, spun about the vertical, then
    // placed above the head.
    placement = glm::rotate(placement, spin, glm::vec3{0.0f, 0.0f, 1.0f});
    placement = glm::rotate(placement, kHaloTilt, glm::vec3{1.0f, 0.0f, 0.0f});
    placement = glm::translate(placement, glm::vec3{0.0f, 0.0f, kHaloAlong / 2.0f});
    placement = glm::scale(placement, glm::vec3{kHaloAcross, kHaloAcross, kHaloAlong});
    graphics::drawModel(fx::ringMesh(), placement, 0xeb235a96u, 0xdc82c8ffu, 0);
  }
}

}  // namespace tsn::deimos

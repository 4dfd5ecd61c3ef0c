#pragma once
// The Drunkard's maze: four rotating rings with openings round the realm's
// centre, and one exit per player on a circle outside them. Every copy builds
// the same maze from the engine the Drunkard's green hands over with the
// squad's roll, drawing in one fixed order; the rings turn with the fight clock,
// so the walls stand alike everywhere. While the Drunkard holds us the walls
// cost a life on touch, and reaching a free exit gives our keys back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "framework/area.h"

namespace tsn::game {
struct Character;
}

namespace tsn::deimos {

inline constexpr int kMazeRings = 4;
inline constexpr int kMostWallsInRing = 3;
inline constexpr float kExitRadius = 80.0f;
inline constexpr float kExitDistance = 1000.0f;
inline constexpr float kMazeRisesMs = 500.0f;
inline constexpr float kMazeSinksMs = 1000.0f;
inline constexpr float kOutsideFadeMs = 1000.0f;

struct MazeWall {
  float start = 0.0f;  // radians, from +x toward +y
  float width = 0.0f;  // radians
};

struct MazeRing {
  float inner = 0.0f;
  float outer = 0.0f;
  float speed = 0.0f;  // radians per ms, signed
  std::vector<MazeWall> walls;
};

struct Maze {
  std::array<MazeRing, kMazeRings> rings;
  std::vector<glm::vec2> exits;  // offsets from the centre
};

// The walls of one moment: at most three a ring, kept in place.
struct MazeWalls {
  std::array<Area, kMazeRings * kMostWallsInRing> at{};
  std::size_t count = 0;
  const Area* begin() const { return at.data(); }
  const Area* end() const { return at.data() + count; }
  std::size_t size() const { return count; }
};

// The player character with that agent id, walked in place; none without one.
const game::Character* playerCharacter(std::uint32_t id);
// The engine's next output as a float times 2^-32: it can round to 1.
float mazeUniform(std::mt19937& engine);
// The total split into count parts of at least the minimum each, their shares
// drawn one after the other.
std::vector<float> splitAngle(float total, int count, float minimum, std::mt19937& engine);

class Drunkard {
 public:
  // The players standing in its green, lowest first, and the engine of the
  // squad's roll; a later green replaces them.
  void takeGreen(std::vector<std::int32_t> ids, std::mt19937 engine);
  // The maze stands for the prepared players and us; without a preparation for
  // us alone, from a random seed.
  void pour(const glm::vec3& centre, std::uint32_t ownId);
  static Maze buildMaze(std::mt19937& engine, int players);
  void takeMaze(Maze built);
  void advance(float dtMs, std::uint32_t ownId);
  MazeWalls wallsAt(float nowMs) const;
  // The walls touch the character, once the maze has fully risen and while it
  // does not fall.
  bool hits(const game::Character* character, float nowMs) const;
  // Every player still inside who stands on a free exit takes it; true when we did.
  bool reachExits(std::uint32_t ownId);
  void fall();
  void reset();
  void drawGround(float nowMs) const;
  void drawHalos(float nowMs) const;
  bool inside(std::uint32_t id) const { return stands && within.count(id) != 0; }

  std::array<MazeRing, kMazeRings> rings;
  std::vector<glm::vec2> exits;
  glm::vec3 centre{0.0f};
  bool stands = false;
  bool falling = false;
  std::set<std::uint32_t> within;  // the players still inside, by id
  std::set<int> exitsTaken;
  float rise = 0.0f;
  float outsideFade = 0.0f;
  std::vector<std::uint32_t> preparedPlayers;
  std::mt19937 preparedEngine;
  bool prepared = false;
};

}  // namespace tsn::deimos

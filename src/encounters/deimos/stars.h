#pragma once
// Two dangers judged against our own character: the stars, four-pointed stars
// that strike 2000 ms after they show, and the hazard zones round two kinds of
// the game's characters, which disturb our input while we stand in them.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "encounters/deimos/levels.h"
#include "framework/area.h"

namespace tsn::game {
struct Character;
}

namespace tsn::deimos {

inline constexpr float kStarStrikesMs = 2000.0f;
inline constexpr float kStarGoneMs = 2500.0f;
inline constexpr float kStarOuter = 200.0f;
inline constexpr float kStarInner = 50.0f;

struct Star {
  glm::vec3 position{0.0f};
  glm::vec2 direction{1.0f, 0.0f};  // unit, on the ground plane
  float age = 0.0f;                 // ms; negative while it has not shown yet
  bool emitted = false;

  Area area() const;
};

class Stars {
 public:
  void add(const glm::vec3& position, const glm::vec2& direction, float delayMs);
  // Every age rises; the stars that struck and had their time go.
  void advance(float dtMs);
  // The stars that strike now, each once.
  std::vector<Area> due();
  void draw() const;
  void clear() { stars.clear(); }

  std::vector<Star> stars;
};

// A star the game sent off, waiting for its landing to give it a direction.
struct StarStart {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float atMs = 0.0f;  // the fight clock when it left
};

inline constexpr float kStarStartWaitMs = 100.0f;

// The first start on the landing's level becomes a star aimed at the landing,
// aged from when it left, and is removed; false when no start is on that level.
bool pairStarStart(std::vector<StarStart>& starts, const glm::vec3& landing, float nowMs, Stars& stars);
// The starts that waited 100 ms or more become stars alone, facing (1, 0).
void expireStarStarts(std::vector<StarStart>& starts, float nowMs, Stars& stars);

inline constexpr std::uint32_t kWideHazardSpecies = 17233;
inline constexpr std::uint32_t kNarrowHazardSpecies = 17213;

class HazardZones {
 public:
  // Emptied, then a circle round every living character of either species.
  void rebuild();
  bool contains(const game::Character* character) const;
  void draw() const;

  std::vector<Area> zones;
};

}  // namespace tsn::deimos

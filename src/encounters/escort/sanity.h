#pragma once
// The player's sanity: what drains it (the fog, the wall, hazards), what
// restores it (a burning lamp close by), the shelter that keeps a player by a
// lamp from going under, and the heartbeat that speeds up as it runs low. Free
// functions over plain data; times in ms, rates a second.

#include <span>

#include <glm/vec3.hpp>

#include "encounters/escort/lamps.h"
#include "encounters/escort/wall_of_fog.h"

namespace tsn::escort {

// The lamps in shelter reach of the player at now.
struct Shelter {
  float brightest = 0;  // the brightest lamp in reach
  float gain = 0;       // the largest brightness times its kind's sanity gain
  // A lamp in reach burns or holds a lighting, or the player stands lighting one:
  // sanity then never drops below 0.05, nor below what it already was.
  bool sheltered = false;
};
Shelter shelterAt(std::span<const Lamp> lamps, const glm::vec3& player, float now);

// Whether the player touches the circle around any hazard.
bool onHazard(std::span<const glm::vec3> hazards, const glm::vec3& player);
inline constexpr float kHazardRadius = 240.0f;

struct SanityInputs {
  glm::vec3 player{};
  WallPose wall;  // its z plays no part
  float wallFade = 0;
  Shelter shelter;
  bool onHazard = false;
  float sanity = 1;
};
struct SanityRate {
  float rate = 0;    // a second
  float wall = 0;    // 0..1, how deep inside the wall the player stands
  float lowest = 0;  // sanity is kept at or above it
};
SanityRate sanityRate(const SanityInputs& in);

// Sanity after dt at the rate, within its lowest and 1.
float nextSanity(float sanity, const SanityRate& rate, float dt);

// The life's loss when sanity reaches 0.
inline constexpr const char* kSwallowedByTheWall = "The fog swallowed you.";
inline constexpr const char* kTakenByTheFog = "The fog took your mind.";
const char* lostReason(float wall);

// The heartbeat's phase, 0..1, after dt: from half a beat to three beats a
// second as sanity falls from 0.5 to 0; still when stopped or at 0.5 or more.
float heartbeat(float phase, float sanity, bool stopped, float dt);

}  // namespace tsn::escort

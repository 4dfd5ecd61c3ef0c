#pragma once
// The fight's two levels: the arena, and the realm high above it, told apart
// everywhere by height alone (z grows downward). Mechanics touch only players on
// their own level; a position the reports give only on the ground plane is put
// on its level's floor.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tsn::deimos {

enum class Level : int { Arena = 0, Realm = 1 };

// Above this height (a z below it) lies the realm.
inline constexpr float kRealmBelowZ = -9046.5f;
inline constexpr float kArenaFloorZ = -4010.0f;
inline constexpr float kRealmFloorZ = -14083.0f;
inline constexpr glm::vec3 kArenaCentre{-8412.0f, 3089.0f, kArenaFloorZ};
inline constexpr glm::vec3 kRealmCentre{-8093.0f, 4177.0f, kRealmFloorZ};

inline bool inRealm(const glm::vec3& position) { return position.z < kRealmBelowZ; }
inline Level levelOf(const glm::vec3& position) { return inRealm(position) ? Level::Realm : Level::Arena; }
inline float floorOf(Level level) { return level == Level::Realm ? kRealmFloorZ : kArenaFloorZ; }
// The point on the ground plane, on the floor of that level.
inline glm::vec3 onFloor(const glm::vec3& position, Level level) { return {position.x, position.y, floorOf(level)}; }

// Distance on the ground plane.
float distance2d(const glm::vec3& a, const glm::vec3& b);
// The unit ground direction from one point to the other; (1, 0) when they are
// closer than 0.001.
glm::vec2 directionTo(const glm::vec3& from, const glm::vec3& to);

}  // namespace tsn::deimos

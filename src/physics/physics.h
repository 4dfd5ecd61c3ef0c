#pragma once
// A small rigid-body world for the things the game itself does not move: chess
// pieces that slide to their squares and are flung off the board, dice that are
// thrown and tumble to rest. Callers speak the game's units (inches, z down);
// Bullet below works in metres on the same axes.
//
// The world fails safe. Every call into Bullet runs inside the fault guard
// (physics/bullet.h); the first fault stops the world for good, and a stopped
// world answers every call harmlessly, so pieces simply stand where they are put.
// One thread at a time uses a world; worlds share nothing but Bullet's callbacks.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class btDiscreteDynamicsWorld;

namespace tsn::pack_format {
struct Mesh;
}

namespace tsn {

class Physics {
 public:
  // A body steered towards its target each step; the caller rebuilds the list
  // every frame. Without a mesh it is an upright cylinder of the radius, `size`
  // high; with one, the mesh's positions times `size`.
  struct Follower {
    std::uint32_t key;  // the caller's stable name for it
    const pack_format::Mesh* mesh;
    float size;
    glm::vec3 target;       // its base point, inches
    glm::vec2 facing;       // ground direction it faces when made
    float mass;             // kilograms
    std::uint8_t standing;  // set: pushes other standing followers; clear: passes through them
    float radius;           // inches, without a mesh
  };

  // Gravity pulls along +z (down) in inches/s²; a thrown body deeper than the
  // leave-play depth is gone. The follower limits (inches/s and inches/s²) are
  // taken only when both are finite and not negative, else both stay 0 and
  // followers never move by themselves. Starts stopped, silently, when Bullet is
  // not set up.
  Physics(float gravity, float leavePlayDepth, float followerMaxSpeed = 0.0f,
          float followerMaxAcceleration = 0.0f);
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  // Static geometry: lives as long as the world.
  void addBox(const glm::vec3& centre, const glm::vec3& halfSizes);
  void addMesh(const pack_format::Mesh& mesh, const glm::vec3& position);

  // Free bodies: their id, or none when refused (bad numbers, a full world).
  // The rotation is a quaternion (x, y, z, w); spins are radians per second.
  std::optional<std::uint32_t> throwCube(float edge, const glm::vec3& position, const glm::vec4& rotation,
                                         const glm::vec3& velocity, const glm::vec3& spin);
  std::optional<std::uint32_t> throwMesh(const pack_format::Mesh& mesh, float size, const glm::vec3& position,
                                         const glm::vec2& facing, const glm::vec3& velocity,
                                         const glm::vec3& spin);
  // Sets a thrown body's velocity and spin and wakes it.
  void kick(std::uint32_t body, const glm::vec3& velocity, const glm::vec3& spin);
  void removeBody(std::uint32_t body);
  // Takes the follower's body out; a caller that wants it flung throws a mesh in its place.
  void releaseFollower(std::uint32_t key);
  // Every thrown body and follower out; the static geometry stays.
  void clear();

  // Advances by the milliseconds (at most 1/15 s, in sub-steps of at most 1/60 s),
  // steering each follower; followers missing from the list lose their bodies.
  void step(float milliseconds, std::span<const Follower> followers);

  // As of the last step: a follower's base point, inches.
  std::optional<glm::vec3> bodyPosition(std::uint32_t key) const;
  // As of the last step: a thrown body's drawing transform (rotation times its
  // size, then its position in inches), column-major.
  std::optional<glm::mat4> bodyTransform(std::uint32_t body) const;

  // Logs why and stops for good; the world is abandoned, not destroyed, since
  // what it holds can no longer be trusted.
  void stop(std::string_view reason);
  bool stopped() const { return stopped_; }
  float followerMaxSpeed() const { return followerMaxSpeed_; }
  float followerMaxAcceleration() const { return followerMaxAcceleration_; }

  // The Bullet world below, null once stopped: for the tests and the benchmark,
  // which watch its sub-steps through its tick callback.
  btDiscreteDynamicsWorld* bulletWorld();

  // Bullet's world and what this one keeps beside it; only physics.cpp sees inside.
  struct World;

 private:
  World* world_ = nullptr;
  bool stopped_ = false;
  float followerMaxSpeed_ = 0.0f;
  float followerMaxAcceleration_ = 0.0f;
};

}  // namespace tsn

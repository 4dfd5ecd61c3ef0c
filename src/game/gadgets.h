#pragma once
// The game's gadgets (doors, statues, switches, spikes). The game's objects may
// only be touched on its own thread, so a game-tick callback takes a snapshot of
// every gadget in view and carries out the moves the render thread queued.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/log.h"

namespace tsn::gadgets {

struct GadgetSnapshot {
  std::uint32_t agentId = 0;
  std::uint16_t stateSum = 0;
  std::int32_t stateValue = 0;
  glm::vec3 position{0.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w; identity unless keyframed
  // The movement object's word at 0x158, which the encounters compare as the
  // gadget's state; 0 without a movement object or when it could not be read.
  std::uint64_t movementState = 0;
};

struct MoveRequest {
  std::uint32_t agentId = 0;
  glm::vec3 target{0.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
  bool hasRotation = false;
  std::int32_t durationMs = 0;
};

// Subscribes the tick (and the game's withdraw event) when the game's agent
// views and event dispatch can be reached; says on `error` why not otherwise.
void start(log::LogFunction info, log::LogFunction error);
// Withdraws the subscriptions and drops the snapshots and pending moves.
void stop();

// A copy of the last published snapshots.
std::vector<GadgetSnapshot> snapshots();
// The same into a list of the caller's, its room kept: for a caller asking every frame.
void snapshots(std::vector<GadgetSnapshot>& out);
// Queues a move, replacing any pending one of the same gadget; a later game tick
// applies it. Without a rotation the gadget keeps its own.
void requestMove(std::uint32_t agentId, glm::vec3 position, std::optional<glm::vec4> rotation,
                 std::int32_t durationMs);

// The game-tick callback (on the game's thread); public for the tests.
std::uint64_t tick();

}  // namespace tsn::gadgets

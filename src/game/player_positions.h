#pragma once
// The players' head positions. The game computes them on its own thread, so a
// game-tick callback collects them once per tick and publishes them as one list;
// the render thread looks characters up in the last published list.

#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "core/log.h"

namespace tsn::game {
struct Character;
}

namespace tsn::player_positions {

struct HeadPosition {
  std::uint32_t agentId = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Subscribes the tick (and the game's withdraw event) when the game's agent
// views and event dispatch can be reached; says on `error` why not otherwise.
void start(log::LogFunction info, log::LogFunction error);
// Withdraws the subscriptions and empties the published list.
void stop();

// The character's head in the last published list, or none.
std::optional<glm::vec3> headPosition(const game::Character* character);

// The game-tick callback (on the game's thread); public for the tests.
std::uint64_t tick();

}  // namespace tsn::player_positions

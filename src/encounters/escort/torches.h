#pragma once
// The two dead torches near the road's end: standing a second at one shows that
// it does not work, and only again once the player has left it.

#include <array>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/escort/floating_texts.h"

namespace tsn::escort {

struct Torch {
  float standing = 0;          // ms
  float standingProgress = 0;  // 0..1
  float nearness = 0;          // 0..1
  bool done = false;
};

inline constexpr std::array<glm::vec3, 2> kTorches{{{-3341, 15486, -5302}, {-4275, 15480, -5301}}};
inline constexpr const char* kDeadTorchText = "This torch doesn't seem to work";

// One frame at the torch standing at position; a second's standing puts its
// text above it.
void standAtTorch(Torch& torch, const glm::vec3& position, bool canLight, const glm::vec3& player, float dt,
                  std::vector<FloatingText>& texts);

}  // namespace tsn::escort

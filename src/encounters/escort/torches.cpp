/*
 * Runs one frame of a torch: standing time builds while the player is near, and a full stand adds
 * the text once. The Torch has to be kept between frames.
 */
#include "encounters/escort/torches.h"

#include <algorithm>
#include <cmath>

#include "encounters/escort/lamps.h"

namespace tsn::escort {
namespace {

constexpr float kReach = 160.0f;
constexpr float kRadius = 100.0f;
constexpr float kNearnessMs = 250.0f;
constexpr float kTextAbove = 80.0f;

}  // namespace

void standAtTorch(Torch& torch, const glm::vec3& position, bool canLight, const glm::vec3& player, float dt,
                  std::vector<FloatingText>& texts) {
  const bool near = canLight && withinReach(player, position, kReach, kRadius);
  if (near && !torch.done) {
    torch.standing += dt;
    torch.standingProgress = std::min(torch.standing / kStandingToLightMs, 1.0f);
    torch.nearness = std::min(torch.nearness + dt / kNearnessMs, 1.0f);
  } else {
    // done holds until the player leaves or canLight drops, which blocks a repeat; meanwhile
    // nearness sinks even beside the torch.
    torch.done = torch.done && near;
    torch.standing = 0.0f;
    torch.nearness = std::max(torch.nearness - dt / kNearnessMs, 0.0f);
  }
  if (torch.standing < kStandingToLightMs) return;
  torch.standing = 0.0f;
  torch.done = true;
  // z points down, so subtracting raises the text.
  addText(texts, position - glm::vec3(0, 0, kTextAbove), kDeadTorchText);
}

}  // namespace tsn::escort

#pragma once
// Short-lived texts that stand in the world for three seconds.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace tsn::escort {

struct FloatingText {
  glm::vec3 position{};
  std::string text;
  float age = 0;  // ms
};

inline constexpr float kFloatingTextMs = 3000.0f;

void addText(std::vector<FloatingText>& texts, const glm::vec3& position, std::string text);
// Ages every text by dt and drops those 3 s old or older, the others kept in order.
void ageTexts(std::vector<FloatingText>& texts, float dt);
void clearTexts(std::vector<FloatingText>& texts);

}  // namespace tsn::escort

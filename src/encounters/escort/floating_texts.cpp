/*
 * Keeps floating texts in a vector the caller owns: each is added at age 0, aged in milliseconds,
 * and removed by the ageing call that reaches the limit.
 */
#include "encounters/escort/floating_texts.h"

#include <algorithm>

namespace tsn::escort {

void addText(std::vector<FloatingText>& texts, const glm::vec3& position, std::string text) {
  texts.push_back(FloatingText{position, std::move(text), 0.0f});
}

void ageTexts(std::vector<FloatingText>& texts, float dt) {
  for (FloatingText& text : texts) text.age += dt;
  std::erase_if(texts, [](const FloatingText& text) { return text.age >= kFloatingTextMs; });
}

void clearTexts(std::vector<FloatingText>& texts) { texts.clear(); }

}  // namespace tsn::escort

// The dead torches and the texts they leave in the world: shown once a second's
// standing, again only after the player left, and gone after three seconds.
#include "encounters/escort/torches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tsn::escort::FloatingText;
using tsn::escort::Torch;

// Standing time adds up frame by frame, so ten frames of 100 ms just reach the second. One frame
// away clears both the time gathered and the mark that the text was shown, which is why 9, 1 and 9
// frames give nothing.
TEST(EscortTorches, ASecondAtADeadTorchSaysSoOnceUntilThePlayerLeaves) {
  const glm::vec3 torch = tsn::escort::kTorches[0];
  const glm::vec3 at = torch + glm::vec3(60, 0, 100);
  const glm::vec3 away = torch + glm::vec3(200, 0, 0);
  struct Step {
    glm::vec3 player;
    bool canLight;
    int frames;  // of 100 ms
  };
  struct Row {
    std::string name;
    std::vector<Step> steps;
    std::size_t texts;
  };
  const Row rows[] = {
      {"a second's standing", {{at, true, 10}}, 1},
      {"staying on", {{at, true, 25}}, 1},
      {"leaving and coming back", {{at, true, 10}, {away, true, 1}, {at, true, 10}}, 2},
      {"too high above it", {{torch - glm::vec3(0, 0, 161), true, 20}}, 0},
      {"unable to light", {{at, false, 20}}, 0},
      {"stepping out at 900 ms starts again", {{at, true, 9}, {away, true, 1}, {at, true, 9}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // State and texts start empty for each row but last through all its steps. Nothing ages the
    // texts here, so the count is of every text ever added.
    Torch state;
    std::vector<FloatingText> texts;
    for (const Step& step : row.steps) {
      for (int i = 0; i < step.frames; ++i) tsn::escort::standAtTorch(state, torch, step.canLight, step.player, 100, texts);
    }
    ASSERT_EQ(texts.size(), row.texts);
    for (const FloatingText& text : texts) {
      EXPECT_EQ(text.text, "This torch doesn't seem to work");
      // Negative z is up, so the text hangs 80 above the torch, wherever the player stood.
      EXPECT_EQ(text.position, torch - glm::vec3(0, 0, 80));
    }
  }
}

// Each text carries its own age. The first reaches 1000 + 1999 = 2999 and stays, then goes at
// exactly 3000. The others were added a second later and stand at 2000 by then.
TEST(EscortFloatingTexts, EachGoesAfterThreeSecondsTheRestKeepTheirOrder) {
  std::vector<FloatingText> texts;
  tsn::escort::addText(texts, {0, 0, 0}, "first");
  tsn::escort::ageTexts(texts, 1000);
  tsn::escort::addText(texts, {0, 0, 0}, "second");
  tsn::escort::addText(texts, {0, 0, 0}, "third");
  tsn::escort::ageTexts(texts, 1999);
  ASSERT_EQ(texts.size(), 3u);
  tsn::escort::ageTexts(texts, 1);
  // Asserted, not just expected, because the lines below index both remaining texts.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "second");
  EXPECT_EQ(texts[1].text, "third");
  EXPECT_FLOAT_EQ(texts[0].age, 2000.0f);
  tsn::escort::clearTexts(texts);
  EXPECT_TRUE(texts.empty());
}

}  // namespace

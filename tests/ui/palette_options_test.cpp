// The "Accessibility and colours" section under headless Dear ImGui.
#include "ui/palette_options.h"

#include <gtest/gtest.h>

#include "drawing/palette.h"
#include "ui/headless_imgui.h"

namespace {

namespace palette = tsn::palette;

// Moves every value and colour off its default, presses the button by its id and expects the
// defaults back, with each entry's fallback as its colour.
TEST(PaletteOptions, TheResetButtonBringsBackEveryDefault) {
  tsn::testing::HeadlessImGui imgui;
  palette::resetToDefaults();
  palette::accessibility() = {true, true, true, 5, 6, 7, 250};
  for (palette::Entry& entry : palette::entries()) entry.colour = 0xFF010203u;

  // The window must have been drawn once before idIn can find it.
  imgui.frame([] { palette::drawOptions(); });
  ImGui::ActivateItemByID(
      tsn::testing::HeadlessImGui::idIn("colorblind", "Reset accessibility and colours"));
  // The press asked for above acts in this frame; the next one draws the restored values and must
  // leave them alone.
  imgui.frame([] { palette::drawOptions(); });
  imgui.frame([] { palette::drawOptions(); });

  const palette::Accessibility& values = palette::accessibility();
  EXPECT_FALSE(values.colourblindPatterns);
  EXPECT_FALSE(values.reducedFlashing);
  EXPECT_FALSE(values.safeDashes);
  EXPECT_EQ(values.fillPercent, 100);
  EXPECT_EQ(values.impactPercent, 100);
  EXPECT_EQ(values.warningPercent, 100);
  EXPECT_EQ(values.outlinePercent, 100);
  for (const palette::Entry& entry : palette::entries()) {
    SCOPED_TRACE(entry.key);
    EXPECT_EQ(entry.colour, entry.fallback);
  }
}

// Drawing alone does the clamping, without any input: 9000 comes down to 650 and 0 goes up to 25.
TEST(PaletteOptions, ValuesSetOutsideTheirRangesAreHeldWhenDrawn) {
  tsn::testing::HeadlessImGui imgui;
  palette::resetToDefaults();
  palette::accessibility().fillPercent = 9000;
  palette::accessibility().outlinePercent = 0;
  imgui.frame([] { palette::drawOptions(); });
  EXPECT_EQ(palette::accessibility().fillPercent, 650);
  EXPECT_EQ(palette::accessibility().outlinePercent, 25);
  // The palette is shared by the tests, so the altered values are not left behind.
  palette::resetToDefaults();
}

}  // namespace

/*
 * Draws the colour and accessibility controls, which edit the shared values in place through
 * references. The sliders come before clampValues, and the reset button comes last, so a reset
 * overrides any edit made in the same frame. The section's TreePop is reached only when
 * ui::section returned true.
 */
#include "ui/palette_options.h"

#include <imgui.h>

#include "drawing/palette.h"
#include "ui/widgets.h"

namespace tsn::palette {
namespace {

// The tooltip goes through "%s", so a percent sign in it is plain text, unlike in slider.
void checkbox(const char* label, bool& value, const char* tooltip) {
  ImGui::Checkbox(label, &value);
  ImGui::SetItemTooltip("%s", tooltip);
}

// The tooltips are formats of their own ("100%%" shows one sign), and ours.
void slider(const char* label, int& value, int low, int high, const char* tooltip) {
  // Only dragging is held to low and high here; a number typed after Ctrl+Click can lie outside
  // them, so clampValues has to follow the sliders.
  ImGui::SliderInt(label, &value, low, high, "%d%%");
  if (tooltip != nullptr) ImGui::SetItemTooltip(tooltip);
}

}  // namespace

void drawOptions() {
  if (!ui::section("colorblind", "\xEF\x94\xBF", "Accessibility and colours", ui::textColour())) {
    return;
  }
  Accessibility& values = accessibility();
  checkbox("Reduce flashing", values.reducedFlashing,
           "Suppresses impact brightening and damage flashes, steadies pulsing warnings,\n"
           "and simplifies shockwaves. Applies to addon effects in every encounter.");
  checkbox("Show patterns", values.colourblindPatterns,
           "Shapes told apart by colour are also dashed differently.");
  checkbox("Dashed required-area outlines", values.safeDashes,
           "Greens use dashed outlines. Other hazards can still hit within a green.");
  slider("Telegraph fill strength", values.fillPercent, 0, 650,
         "Relative to each mechanic's normal fill. 100%% keeps its default appearance.");
  slider("Impact intensity", values.impactPercent, 0, 100,
         "Strength of brief impact flashes. Sustained hazard fills use Telegraph fill strength.\n"
         "Reduce flashing also caps impact fills at the telegraph's fill strength.");
  slider("Shockwave warning intensity", values.warningPercent, 0, 100, nullptr);
  slider("Outline width", values.outlinePercent, 25, 300, nullptr);
  clampValues();

  if (ImGui::TreeNode("Mechanic colours")) {
    // Without alpha editing, editColour puts the old alpha back: an entry at alpha 0x80 stays at
    // 0x80 whatever colour is picked.
    for (Entry& entry : entries()) ui::editColour(entry.label, entry.colour, false);
    ImGui::TreePop();
  }
  if (ImGui::Button("Reset accessibility and colours")) resetToDefaults();
  ImGui::TreePop();
}

}  // namespace tsn::palette

#include "addon/options_panel.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "addon/definition.h"
#include "addon/graphics_release.h"
#include "addon/lifecycle.h"
#include "core/log.h"
#include "framework/encounter.h"
#include "framework/lives.h"
#include "ui/notices.h"
#include "ui/palette_options.h"
#include "ui/widgets.h"

namespace tsn::addon {

void drawOptionsPanel() {
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "options panel");
  if (isLoaded()) graphics_release::setUpOnce(&setUpGraphics);

  ImGui::Text("Tessarine, version %d.%d.0", kVersionMajor, kVersionMinor);
  // An inert load shows why here, and nothing else.
  const std::string errors = log::errorText();
  if (!errors.empty()) {
    ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1.0f), "\xEF\x81\xB1 Error:");
    ImGui::TextWrapped("%s", errors.c_str());
    ImGui::Separator();
  }
  if (!isLoaded()) return;
  if (Encounter* current = currentEncounter) {
    current->drawSettings();
  } else {
    drawSettingsWithoutEncounter();
  }
  if (ui::section("visual_shared", "\xEF\x81\xAE", "Visual settings - Shared", ui::textColour())) {
    ImGui::TextUnformatted("Announcement");
    notices::drawOptions();
    ImGui::Spacing();
    ImGui::TextUnformatted("Lives");
    lives_row::drawOptions();
    ImGui::TreePop();
  }
  palette::drawOptions();
}

}  // namespace tsn::addon

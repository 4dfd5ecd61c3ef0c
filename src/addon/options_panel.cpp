/*
 * Draws the addon's options page: the version and the logged errors always, the settings,
 * changelog and credits only when loaded. The collapsible sections are tree nodes whose drawers
 * return early while closed. What is pushed on the way, font, text wrap and tree node, has to be
 * popped in the reverse order.
 */
#include "addon/options_panel.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "addon/definition.h"
#include "addon/graphics_release.h"
#include "addon/lifecycle.h"
#include "core/log.h"
#include "core/text.h"
#include "drawing/fonts.h"
#include "framework/encounter.h"
#include "framework/lives.h"
#include "framework/staging.h"
#include "leaderboard/leaderboard.h"
#include "server/lobby.h"
#include "ui/notices.h"
#include "ui/palette_options.h"
#include "ui/perf_options.h"
#include "ui/widgets.h"

namespace tsn::addon {
namespace {

// "## " lines are versions, "- " lines their entries; nothing else is shown.
constexpr std::string_view kReleaseNotes = R"(# Changelog

## 0.30.0
- Old raid fights turned into harder versions with mechanics of their own, drawn into the game's 3D world and judged alike on every squad member's copy.
- Kitty Golem, a training fight whose attacks you build, save and share.
- Copy Tessarine.dll into the game's addons folder, where Nexus loads it; its settings live in addons/Tessarine/.
)";

struct Credit {
  const char* name;
  const char* holder;
  const char* licence;
};

// The fonts' holders as their licence files name them.
constexpr Credit kCredits[] = {
    {"PT Sans", "Copyright 2009 ParaType Ltd. All Rights Reserved.", "SIL Open Font License 1.1"},
    {"PT Serif", "Copyright 2009 ParaType Ltd. All Rights Reserved.", "SIL Open Font License 1.1"},
    {"Font Awesome Free", "Copyright (c) 2026 Fonticons, Inc. (https://fontawesome.com)",
     "SIL Open Font License 1.1"},
    {"Chess pieces, from Handmade wooden chess set (detailed, low poly)",
     "As named in the encounter pack's notice", "Creative Commons Attribution-NonCommercial 4.0"},
    {"The statues' heads, from the ICT Face Model Light (ICT-FaceKit)",
     "As named in the encounter pack's notice", "MIT License"},
};

void drawErrors() {
  const std::string errors = log::errorText();
  if (errors.empty()) return;
  ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1.0f), "\xEF\x81\xB1 Error:");
  // Goes through "%s" so that a percent sign in an error is printed, not read as a format.
  ImGui::TextWrapped("%s", errors.c_str());
  ImGui::Separator();
}

void drawSharedVisuals() {
  // A closed section returns before TreePop, which may run only for an open one.
  if (!ui::section("visual_shared", "\xEF\x81\xAE", "Visual settings - Shared", ui::textColour())) {
    return;
  }
  ImGui::TextUnformatted("Announcement");
  notices::drawOptions();
  ImGui::Spacing();
  ImGui::TextUnformatted("Lives");
  lives_row::drawOptions();
  ImGui::TreePop();
}

void drawReleaseNotes() {
  if (!ImGui::TreeNode("\xEF\x87\x9A Changelog")) return;
  std::string_view rest = kReleaseNotes;
  // Ends because takePiece cuts each line it returns off the front of rest.
  while (!rest.empty()) {
    const std::string_view line = text::takePiece(rest, '\n');
    if (line.starts_with("## ")) {
      // The view has no terminating zero at the line's end, so the end is passed as well. "##
      // 0.30.0" is shown as "0.30.0".
      ImGui::TextUnformatted(line.data() + 3, line.data() + line.size());
    } else if (line.starts_with("- ")) {
      ImGui::Bullet();
      // The precision stops the text at the line's end: a line of 40 characters prints 38,
      // starting after the "- ".
      ImGui::TextWrapped("%.*s", static_cast<int>(line.size() - 2), line.data() + 2);
    }
  }
  ImGui::TreePop();
}

void drawCredits() {
  if (!ImGui::TreeNode("\xEF\x9C\x8E Credits (may contain spoilers)")) return;
  for (const Credit& credit : kCredits) {
    ImGui::TextUnformatted(credit.name);
    ImGui::Indent();
    ImGui::TextUnformatted(credit.holder);
    ImGui::TextUnformatted(credit.licence);
    ImGui::Unindent();
  }
  ImGui::TreePop();
}

}  // namespace

void drawOptionsPanel() {
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "options panel");
  // Does nothing once the graphics are set up or released, so an options frame during an unload
  // does not create them again.
  if (isLoaded()) graphics_release::setUpOnce(&setUpGraphics);
  // Pushed for an inert load too, and popped on the one way out; a return added in between would
  // leave the font pushed.
  fonts::pushWindowFont();

  ImGui::Text("Tessarine, version %d.%d.0", kVersionMajor, kVersionMinor);
  // An inert load shows why here, and nothing else.
  drawErrors();
  if (isLoaded()) {
    ui::pushTextWrap();
    staging::drawEnabledOption();
    server::drawOptions();
    leaderboard::drawOptions();
    // Read once into a local, so the check and the call use the same encounter.
    if (Encounter* current = currentEncounter) {
      current->drawSettings();
    } else {
      drawSettingsWithoutEncounter();
    }
    drawSharedVisuals();
    palette::drawOptions();
    perf::drawOptions();
    drawReleaseNotes();
    drawCredits();
    ImGui::PopTextWrapPos();
  }
  fonts::popFont();
}

}  // namespace tsn::addon

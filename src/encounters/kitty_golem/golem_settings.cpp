/*
 * Ties the encounter's saved options to what shows on screen. Loading takes the fight from one
 * block and the on-screen values from another, current or older, then clamps them; saving writes
 * just the current layout. Drawing is split by moment: ground markings after the decals, the red
 * flash as the interface starts, the lives and timer before the windows. The option widgets change
 * the same fields that drawing reads, so an edit needs no apply step, and loading and editing both
 * end in the same clamp.
 */
#include "encounters/kitty_golem/golem_settings.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "drawing/camera.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "encounters/kitty_golem/attack_editor.h"
#include "encounters/kitty_golem/golem_json.h"
#include "framework/lives.h"

namespace tsn::kitty_golem {

void clampOnScreen(KittyGolem& golem) {
  golem.lifePx = std::clamp(golem.lifePx, kMinLifePx, kMaxLifePx);
  golem.flashPercent = std::clamp(golem.flashPercent, 0, kMaxFlashPercent);
}

// A frozen time wins over the running clock, so the line stands still while one is set. The last
// fight's text is consulted just when no fight is under way.
std::optional<std::string> timerText(const KittyGolem& golem) {
  if (golem.fightUnderWay()) {
    return golem.fightTimeText(golem.frozenFightMs ? *golem.frozenFightMs : golem.clock.elapsedMs());
  }
  if (golem.lastFightText) return "Last: " + *golem.lastFightText;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The encounter's slots
// ---------------------------------------------------------------------------

void KittyGolem::readVisualSettings(const Json& object) {
  if (const Json* fight = valueAt(object, "fight")) {
    // What the fight cannot take would be gone with the next save: the file is kept first.
    if (const Json* list = valueAt(*fight, "attacks"); list != nullptr && !list->is_array()) {
      settings::keepAside("Kitty Golem's \"attacks\" is no list");
    } else if (list != nullptr && list->size() > kMostAttacks) {
      settings::keepAside(fmt::format("Kitty Golem holds more than {} attacks", kMostAttacks));
    }
    readEncounter(*fight);
  }
  // The size key goes with the block it is read from: "heart_px" counts in the older block alone,
  // and the older block is not looked at once the current one exists.
  const char* sizeKey = "life_px";
  const Json* block = valueAt(object, "lives_on_screen");
  if (block == nullptr) {
    block = valueAt(object, "hearts_on_screen");
    sizeKey = "heart_px";
  }
  if (block != nullptr) {
    settings::readFloat(*block, sizeKey, lifePx);
    settings::readBool(*block, "show_timer", showTimer);
    settings::readInt(*block, "flash_percent", flashPercent);
  }
  clampOnScreen(*this);
}

void KittyGolem::writeVisualSettings(Json& object) {
  object["fight"] = writeEncounter();
  object["lives_on_screen"] = {{"flash_percent", flashPercent}, {"life_px", lifePx}, {"show_timer", showTimer}};
}

void KittyGolem::draw(int moment) {
  switch (moment) {
    case world_drawing::AfterDecals:
      for (const AttackEntry& entry : attacks) {
        // An entry may hold no attack and is then passed over. The waves below are drawn without
        // such a test, so a wave must have its attack set.
        if (entry.attack) entry.attack->drawExtra(kArenaCentre, entry.highlight);
      }
      for (const Wave& wave : waves) wave.attack->drawTelegraphs(wave, kArenaCentre);
      break;
    case world_drawing::UiStarted:
      lives.drawFlash(static_cast<float>(flashPercent) / 100.0f);
      break;
    case world_drawing::BeforeWindows: {
      const glm::vec2 centre = lives_row::position() * graphics::screenSize();
      lives.drawRow(centre, lifePx);
      if (!showTimer) break;
      if (const std::optional<std::string> text = timerText(*this)) {
        // The centre is the middle of the row, so half of lifePx comes before the gap: at 60 the
        // text goes 30 + 8 = 38 units below it.
        graphics::drawText(centre + glm::vec2(0.0f, lifePx * 0.5f + kTimerGap), text->c_str(), kTimerColour,
                           kTimerSize, kTimerFamily);
      }
      break;
    }
    default: break;
  }
}

void KittyGolem::drawVisualSettings() {
  const std::string hearts = std::string(kHeart) + kHeart + kHeart;
  iconText(hearts.c_str(), kHeartColour);
  ImGui::SameLine();
  ImGui::TextUnformatted("Lives on screen");
  ImGui::SliderFloat("Size", &lifePx, kMinLifePx, kMaxLifePx, "%.0f px");
  // Each tooltip is a format, so "%%" shows one percent sign.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("How wide each life is");
  ImGui::Checkbox("Show timer", &showTimer);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("The fight's time under the lives, and the last fight's once it is over");
  }
  ImGui::SliderInt("Red flash intensity", &flashPercent, 0, kMaxFlashPercent, "%d%%");
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "How strongly the screen flashes red as a life is lost. At 0%% it does not flash.\n"
        "Reduce flashing also disables this flash.");
  }
  // A value typed past a slider's ends stays within them.
  clampOnScreen(*this);
}

}  // namespace tsn::kitty_golem

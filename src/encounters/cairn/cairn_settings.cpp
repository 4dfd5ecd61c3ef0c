/*
 * Reads, bounds, writes and edits the settings the squad shares, and the player's own choice of
 * numerals. A read starts from the defaults, takes what fits and ends in clamp, as does an edit
 * that changed something, so both timers leave here within 3500 to 60000 ms. The JSON keys written
 * are the ones read back.
 */
#include "encounters/cairn/cairn_settings.h"

#include <algorithm>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "ui/widgets.h"

namespace tsn::cairn {

Settings Settings::read(const nlohmann::json& values) {
  Settings read;
  settings::readInt(values, "custom_green_trigger_ms", read.greenTimerMs);
  settings::readInt(values, "chain_trigger_ms", read.chainTimerMs);
  settings::readBool(values, "arabic_numerals_allowed", read.arabicNumeralsAllowed);
  read.clamp();
  return read;
}

void Settings::clamp() {
  greenTimerMs = std::clamp(greenTimerMs, kShortestTimerMs, kLongestTimerMs);
  chainTimerMs = std::clamp(chainTimerMs, kShortestTimerMs, kLongestTimerMs);
}

nlohmann::json settingsToJson(const Settings& settings) {
  return {{"arabic_numerals_allowed", settings.arabicNumeralsAllowed},
          {"chain_trigger_ms", settings.chainTimerMs},
          {"custom_green_trigger_ms", settings.greenTimerMs}};
}

bool editSettings(Settings& edited, bool editable) {
  ImGui::TextUnformatted("The game's Challenge Mote may be switched off; the fight works either way.");
  ui::beginDisabled(!editable);
  ImGui::SliderInt("Green timer", &edited.greenTimerMs, 5920, 12000, "%d ms");
  bool changed = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderInt("Chain timer", &edited.chainTimerMs, 5000, 12000, "%d ms");
  // The widget call stands left of the ||, here and below, since a true value on the left would
  // skip it.
  changed = ImGui::IsItemDeactivatedAfterEdit() || changed;
  changed = ImGui::Checkbox("Allow Arabic numerals", &edited.arabicNumeralsAllowed) || changed;
  ui::endDisabled();
  if (changed) edited.clamp();
  return changed;
}

void chooseNumerals(bool arabicAllowed, bool& arabicChosen) {
  ui::beginDisabled(!arabicAllowed);
  int choice = arabicAllowed && arabicChosen ? 1 : 0;
  ImGui::TextUnformatted("Numerals:");
  ImGui::SameLine();
  ImGui::RadioButton("Roman", &choice, 0);
  ImGui::SameLine();
  ImGui::RadioButton("Arabic", &choice, 1);
  ui::endDisabled();
  // With Arabic disallowed the stored choice is left alone, so it comes back when the squad allows
  // it again.
  if (arabicAllowed) arabicChosen = choice == 1;
}

}  // namespace tsn::cairn

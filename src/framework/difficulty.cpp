#include "framework/difficulty.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "framework/encounter.h"
#include "framework/lobby_calls.h"
#include "ui/widgets.h"

namespace tsn::difficulty {
namespace {

using Json = nlohmann::json;

constexpr const char* kBuiltIn = "tsn";
constexpr const char* kCustom = "custom";

struct State {
  bool custom = false;
  Encounter* lastEncounter = nullptr;
  std::uint32_t lastGeneration = 0;
  // Stands for a generation of -1, which no lobby counter ever equals: the next
  // sync applies whatever the generation.
  bool forced = true;
};
State state;

void applyValues(Encounter& encounter, const Json& values) {
  try {
    encounter.applyGameplaySettings(values);
  } catch (const std::exception& e) {
    log::errorFormat("The squad's settings for {} could not be applied, so its own stay in force: {}",
                     encounter.name(), e.what());
  }
  encounter.applyLives(values);
}

}  // namespace

void sync(Encounter* encounter) {
  const LobbyCalls& lobby = lobbyCalls();
  const std::uint32_t generation = lobby.settingsGeneration();
  if (!state.forced && encounter == state.lastEncounter && generation == state.lastGeneration) return;
  state.lastEncounter = encounter;
  state.lastGeneration = generation;
  state.forced = false;
  state.custom = false;
  if (encounter == nullptr || encounter->isSolo()) return;

  const std::optional<server::EncounterSettings> settings =
      lobby.commanderSettings(encounter->bossSpecies());
  // Anything but "tsn" is the commander's own choice; values that are no object
  // say nothing, so every setting falls back to the encounter's own.
  if (!settings || settings->difficulty == kBuiltIn) {
    applyValues(*encounter, Json::object());
    return;
  }
  state.custom = true;
  applyValues(*encounter, settings->values.is_object() ? settings->values : Json::object());
}

bool isCustom() { return state.custom; }

void drawSettings(Encounter* encounter) {
  if (encounter == nullptr || encounter->isSolo()) return;
  ImGui::TextUnformatted("Only the commander can edit these settings.");
  if (state.custom) ImGui::TextUnformatted("Runs with custom settings will not be ranked on the leaderboard.");

  const bool editable = lobbyCalls().isCommander();
  int choice = state.custom ? 1 : 0;
  ui::beginDisabled(!editable);
  ImGui::TextUnformatted("Difficulty:");
  ImGui::SameLine();
  ImGui::RadioButton("TSN", &choice, 0);
  ImGui::SameLine();
  ImGui::RadioButton("Custom", &choice, 1);
  ui::endDisabled();

  const bool previous = state.custom;
  state.custom = choice == 1;
  const bool changedGameplay = encounter->editGameplaySettings(editable);
  const bool changedLives = LivesSettings::edit(encounter->livesEdited, editable);
  // Editing any value is choosing the commander's own.
  if (changedGameplay || changedLives) {
    state.custom = true;
  } else if (state.custom == previous) {
    return;
  }

  Json values = Json::object();
  if (state.custom) {
    values = encounter->editedGameplaySettings();
    if (!values.is_object()) values = Json::object();
    encounter->livesEdited.write(values);
  }
  lobbyCalls().setSettings(encounter->bossSpecies(),
                           {state.custom ? kCustom : kBuiltIn, std::move(values)});
  // Applied here by the next frame's sync, as on every other copy.
  state.forced = true;
}

void forget() { state = State{}; }

}  // namespace tsn::difficulty

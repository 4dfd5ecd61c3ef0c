/*
 * Turns both settings records into JSON and back, and draws the panels that edit them. Reading
 * gameplay settings starts from a fresh default record, while reading visual settings writes over
 * the one it is called on; both end in a clamp, so odd input still leaves integers in range. The
 * gameplay panel tells its caller when an edit is finished, whereas the visual panel changes its
 * record in place and returns nothing.
 */
#include "encounters/mursaat_overseer/mursaat_overseer_settings.h"

#include <algorithm>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "ui/widgets.h"

namespace tsn::mursaat_overseer {
namespace {

// The flags are read as flags only: a number is no boolean.
void readFlag(const nlohmann::json& values, const char* key, bool& out) {
  if (!values.is_object()) return;
  const auto found = values.find(key);
  // The kind is tested first because get<bool>() throws on another kind; a 1 or "true" leaves the
  // default standing.
  if (found != values.end() && found->is_boolean()) out = found->get<bool>();
}

// An integer slider changes the record only when let go after an edit.
bool sliderReleased(const char* label, std::int32_t& value, int low, int high, const char* format) {
  // SliderInt writes into value while the drag goes on and its own result is dropped. The true
  // comes once, on the frame of letting go, so a drag from 4000 to 7000 is one change and not one
  // per step.
  ImGui::SliderInt(label, &value, low, high, format, ImGuiSliderFlags_AlwaysClamp);
  return ImGui::IsItemDeactivatedAfterEdit();
}

}  // namespace

GameplaySettings GameplaySettings::read(const nlohmann::json& values) {
  GameplaySettings read;
  settings::readInt(values, "players_turn_ms", read.playersTurnMs);
  settings::readInt(values, "enemy_turn_ms", read.enemyTurnMs);
  readFlag(values, "squares_shared", read.squaresShared);
  readFlag(values, "move_forced", read.moveForced);
  readFlag(values, "enemy_turn_move_fails", read.enemyTurnMoveFails);
  settings::readInt(values, "respawn_idle_turns", read.respawnIdleTurns);
  settings::readInt(values, "respawned_per_turn", read.respawnedPerTurn);
  readFlag(values, "pvp", read.pvp);
  read.clamp();
  return read;
}

void GameplaySettings::clamp() {
  // A turn of 100 ms becomes 3000 and one of 90000 becomes 60000. One of 20000 stays, though the
  // panel's slider ends at 12000.
  playersTurnMs = std::clamp(playersTurnMs, kShortestTurnMs, kLongestTurnMs);
  enemyTurnMs = std::clamp(enemyTurnMs, kShortestTurnMs, kLongestTurnMs);
  respawnIdleTurns = std::clamp(respawnIdleTurns, 0, 100);
  respawnedPerTurn = std::clamp(respawnedPerTurn, 0, 10);
}

nlohmann::json toJson(const GameplaySettings& settings) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object. The
  // keys must match those in GameplaySettings::read, which skips a key it does not know without a
  // word.
  return {{"enemy_turn_ms", settings.enemyTurnMs},
          {"enemy_turn_move_fails", settings.enemyTurnMoveFails},
          {"move_forced", settings.moveForced},
          {"players_turn_ms", settings.playersTurnMs},
          {"pvp", settings.pvp},
          {"respawn_idle_turns", settings.respawnIdleTurns},
          {"respawned_per_turn", settings.respawnedPerTurn},
          {"squares_shared", settings.squaresShared}};
}

bool editGameplaySettings(GameplaySettings& settings, bool editable) {
  bool changed = false;
  ui::beginDisabled(!editable);
  // The widget stands left of the ||, here and below, because the other way round a change already
  // seen would short-circuit the call and the widget would not be drawn that frame.
  changed = ImGui::Checkbox("PvP: a chess board for the squad to play on", &settings.pvp) || changed;
  ui::endDisabled();

  // This tests pvp after its checkbox has run, so a click greys out the turn rules in the same
  // frame. Their values stay in the record.
  ui::beginDisabled(!editable || settings.pvp);
  changed = sliderReleased("Player turn", settings.playersTurnMs, 4000, 12000, "%d ms") || changed;
  changed = sliderReleased("Enemy turn", settings.enemyTurnMs, 4000, 12000, "%d ms") || changed;
  changed = ImGui::Checkbox("Allow several pieces on one square", &settings.squaresShared) || changed;
  changed = ImGui::Checkbox("Force a move every player turn", &settings.moveForced) || changed;
  changed = ImGui::Checkbox("Forbid moving during the enemy turn", &settings.enemyTurnMoveFails) || changed;
  changed = sliderReleased("Turns before a captured enemy piece returns", settings.respawnIdleTurns, 0, 10, "%d") ||
            changed;
  changed = sliderReleased("Captured enemy pieces returning per turn", settings.respawnedPerTurn, 0, 10, "%d") ||
            changed;
  ui::endDisabled();

  if (changed) settings.clamp();
  return changed;
}

void VisualSettings::read(const nlohmann::json& object) {
  settings::readInt(object, "turn_column_px", turnColumnPx);
  settings::readFloat(object, "board_edge_opacity", boardEdgeOpacity);
  settings::readFloat(object, "board_inner_opacity", boardInnerOpacity);
  clamp();
}

// Sets three keys and leaves the object's others alone. A null becomes an object here; an array or
// a plain value makes operator[] throw.
void VisualSettings::write(nlohmann::json& object) const {
  object["turn_column_px"] = turnColumnPx;
  object["board_edge_opacity"] = static_cast<double>(boardEdgeOpacity);
  object["board_inner_opacity"] = static_cast<double>(boardInnerOpacity);
}

void VisualSettings::clamp() {
  turnColumnPx = std::clamp(turnColumnPx, 0, 100);
  boardEdgeOpacity = std::clamp(boardEdgeOpacity, 0.0f, 1.0f);
  boardInnerOpacity = std::clamp(boardInnerOpacity, 0.0f, 1.0f);
}

void drawVisualSettings(VisualSettings& settings) {
  // The format is picked before the slider runs, so dragging to 0 shows "Hidden" from the next
  // frame on.
  ImGui::SliderInt("Turn timer at the screen's sides", &settings.turnColumnPx, 0, 100,
                   settings.turnColumnPx > 0 ? "%d px" : "Hidden", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderFloat("Board squares: edge opacity", &settings.boardEdgeOpacity, 0.0f, 1.0f, "%.2f",
                     ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderFloat("Board squares: inner opacity", &settings.boardInnerOpacity, 0.0f, 1.0f, "%.2f",
                     ImGuiSliderFlags_AlwaysClamp);
  settings.clamp();
}

}  // namespace tsn::mursaat_overseer

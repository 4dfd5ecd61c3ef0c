#pragma once
// The Overseer's settings. Its gameplay settings change the rules for the whole
// squad (the commander sets them, the lobby hands them round, every copy judges
// by them); they are read tolerantly and clamped, never refused. Its visual
// settings are the player's own, under "mursaat_overseer" in settings.json.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace tsn::mursaat_overseer {

struct GameplaySettings {
  std::int32_t playersTurnMs = 4000;
  std::int32_t enemyTurnMs = 4000;  // the enemy's moves take 890 ms less
  bool squaresShared = true;
  bool moveForced = false;
  bool enemyTurnMoveFails = false;
  std::int32_t respawnIdleTurns = 1;
  std::int32_t respawnedPerTurn = 4;
  bool pvp = false;

  // The defaults, then each key of a fitting kind (an integer from a number or a
  // boolean, a flag only from a boolean), clamped.
  static GameplaySettings read(const nlohmann::json& values);
  void clamp();
  bool operator==(const GameplaySettings&) const = default;
};
inline constexpr std::int32_t kShortestTurnMs = 3000;
inline constexpr std::int32_t kLongestTurnMs = 60000;

// The eight keys, integers as integers and flags as booleans.
nlohmann::json toJson(const GameplaySettings& settings);

// The commander's panel over the edited record: true once a checkbox was clicked
// or a slider let go after an edit (dragging is not yet a change), the record
// then clamped. The sliders offer less than the clamps accept; a value from the
// squad beyond a slider's range stays as it is.
bool editGameplaySettings(GameplaySettings& settings, bool editable);

struct VisualSettings {
  std::int32_t turnColumnPx = 6;             // 0 hides the turn timer columns
  float boardEdgeOpacity = 60.0f / 255.0f;
  float boardInnerOpacity = 0.05f;

  // Over what is there: a missing key or one of another kind keeps its value.
  void read(const nlohmann::json& object);
  void write(nlohmann::json& object) const;
  void clamp();
  bool operator==(const VisualSettings&) const = default;
};
void drawVisualSettings(VisualSettings& settings);

}  // namespace tsn::mursaat_overseer

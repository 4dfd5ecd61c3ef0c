#pragma once
// Cairn's gameplay settings, which the squad's commander shares: the timers of
// the greens of the squad's own plans and of the chains, and whether Arabic
// numerals may be shown. Read tolerantly, the timers clamped, never refused.

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace tsn::cairn {

struct Settings {
  std::int32_t greenTimerMs = 5920;
  std::int32_t chainTimerMs = 5000;
  bool arabicNumeralsAllowed = false;

  // The defaults, then whatever the object holds of a fitting kind, clamped.
  static Settings read(const nlohmann::json& values);
  void clamp();
};
inline constexpr std::int32_t kShortestTimerMs = 3500;
inline constexpr std::int32_t kLongestTimerMs = 60000;

// {"arabic_numerals_allowed", "chain_trigger_ms", "custom_green_trigger_ms"}.
nlohmann::json settingsToJson(const Settings& settings);

// The commander's editor over the edited copy, inside a Dear ImGui frame; shown
// dimmed to everyone else. A slider counts only once it is let go after an edit,
// so that a drag sends the squad one change rather than one a frame. True when
// anything changed.
bool editSettings(Settings& edited, bool editable);
// The player's choice of numerals: shown as Roman, and kept, unless the squad's
// settings allow Arabic ones.
void chooseNumerals(bool arabicAllowed, bool& arabicChosen);

}  // namespace tsn::cairn

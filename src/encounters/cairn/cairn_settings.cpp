#include "encounters/cairn/cairn_settings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/settings.h"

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

}  // namespace tsn::cairn

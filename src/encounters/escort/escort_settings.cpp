/*
 * Turns the two settings structs into JSON and back, leaving a field as it was when its key is
 * absent. Gameplay values are read onto fresh defaults, while visual values are read onto the
 * struct the caller passes in. Numbers are brought into range as doubles and only then narrowed to
 * float.
 */
#include "encounters/escort/escort_settings.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

#include <fmt/format.h>

namespace tsn::escort {
namespace {

// Strict about type: a 1 or a "true" string leaves out untouched.
void readFlag(const nlohmann::json& values, const char* key, bool& out) {
  const auto found = values.find(key);
  if (found != values.end() && found->is_boolean()) out = found->get<bool>();
}

float clampedUnit(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// The float as the shortest decimal that reads back as it, so that 0.77 is
// saved as 0.77 and not as its float's every digit.
double shortest(float v) {
  const std::string text = fmt::format("{}", v);
  // Stays the result if parsing fails. Widening 0.77f directly would give about 0.76999998,
  // whereas parsing its text gives the double nearest 0.77.
  double out = v;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace

float keptTravelTime(double seconds) {
  // Must come before the clamp, which would let NaN through. Infinity also becomes the default 120
  // and not the upper bound.
  if (!std::isfinite(seconds)) return GameplaySettings{}.wall_travel_s;
  return static_cast<float>(std::clamp(seconds, static_cast<double>(kShortestTravelS),
                                       static_cast<double>(kLongestTravelS)));
}

GameplaySettings readGameplaySettings(const nlohmann::json& values) {
  GameplaySettings settings;
  if (!values.is_object()) return settings;
  readFlag(values, "wall_enabled", settings.wall_enabled);
  readFlag(values, "sanity_enabled", settings.sanity_enabled);
  // Clamped while a double: a peer's 1e300 made a float would be undefined.
  double travel = settings.wall_travel_s;
  if (const auto found = values.find("wall_travel_s"); found != values.end()) {
    if (found->is_number()) travel = found->get<double>();
    // A boolean counts as 1 or 0 seconds, and keptTravelTime raises both to 20.
    if (found->is_boolean()) travel = found->get<bool>() ? 1.0 : 0.0;
  }
  settings.wall_travel_s = keptTravelTime(travel);
  return settings;
}

nlohmann::json toJson(const GameplaySettings& settings) {
  return {{"wall_enabled", settings.wall_enabled},
          {"wall_travel_s", settings.wall_travel_s},
          {"sanity_enabled", settings.sanity_enabled}};
}

void readVisualSettings(const nlohmann::json& object, VisualSettings& settings) {
  if (!object.is_object()) return;
  if (const auto position = object.find("sanity_position"); position != object.end()) {
    // Both entries are checked before either is stored, so a half-valid pair cannot move the bar
    // along one axis.
    if (position->is_array() && position->size() == 2 && (*position)[0].is_number() && (*position)[1].is_number()) {
      settings.sanityX = clampedUnit((*position)[0].get<double>());
      settings.sanityY = clampedUnit((*position)[1].get<double>());
    }
  }
  readFlag(object, "even_fog", settings.evenFog);
}

// Sets only its own two keys and leaves the object's others in place.
void writeVisualSettings(const VisualSettings& settings, nlohmann::json& object) {
  object["sanity_position"] = {shortest(settings.sanityX), shortest(settings.sanityY)};
  object["even_fog"] = settings.evenFog;
}

}  // namespace tsn::escort

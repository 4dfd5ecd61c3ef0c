#pragma once
// The escort's settings: the gameplay values the squad's commander sets (the
// wall, its travel time, the sanity system) and the player's own look of it
// (where the sanity bar stands, patchy or even fog). Read tolerantly: a value
// of another type keeps its default, a travel time is kept within its range.

#include <nlohmann/json.hpp>

namespace tsn::escort {

struct GameplaySettings {
  bool wall_enabled = true;
  float wall_travel_s = 120;  // 20..900
  bool sanity_enabled = true;
  bool operator==(const GameplaySettings&) const = default;
};

inline constexpr float kShortestTravelS = 20;
inline constexpr float kLongestTravelS = 900;
// A travel time within its range; one that is not finite the default.
float keptTravelTime(double seconds);

// From the defaults, each key present overwriting its value.
GameplaySettings readGameplaySettings(const nlohmann::json& values);
nlohmann::json toJson(const GameplaySettings& settings);

struct VisualSettings {
  float sanityX = 0.5f, sanityY = 0.77f;  // the bar's centre, 0..1 of the screen
  bool evenFog = false;
  bool operator==(const VisualSettings&) const = default;
};
// Over what is already there: a "sanity_position" that is not two numbers is
// ignored.
void readVisualSettings(const nlohmann::json& object, VisualSettings& settings);
void writeVisualSettings(const VisualSettings& settings, nlohmann::json& object);

}  // namespace tsn::escort

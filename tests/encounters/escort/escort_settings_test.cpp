// The escort's settings as the commander hands them and the settings file keeps
// them: each value read, kept in range, or left at its default.
#include "encounters/escort/escort_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using nlohmann::json;
using tsn::escort::GameplaySettings;

// A number out of range is moved to the nearest limit, while a value of the wrong type leaves the
// default.
TEST(EscortSettings, GameplayValuesAreReadAndKeptInRange) {
  struct Row {
    std::string name;
    json values;
    GameplaySettings read;
  };
  // The travel time is kept between 20 and 900 s, so 5 becomes 20 and 2000 becomes 900. Text
  // leaves it at 120, and a 0 does not count as false.
  const Row rows[] = {
      {"nothing given", json::object(), {true, 120, true}},
      {"not an object", json::array({false}), {true, 120, true}},
      {"all given", {{"wall_enabled", false}, {"wall_travel_s", 300}, {"sanity_enabled", false}}, {false, 300, false}},
      {"too short a travel", {{"wall_travel_s", 5}}, {true, 20, true}},
      {"too long a travel", {{"wall_travel_s", 2000}}, {true, 900, true}},
      {"a huge travel", {{"wall_travel_s", 1e300}}, {true, 900, true}},
      {"travel as text", {{"wall_travel_s", "x"}}, {true, 120, true}},
      {"a flag as a number", {{"wall_enabled", 0}}, {true, 120, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GameplaySettings read = tsn::escort::readGameplaySettings(row.values);
    EXPECT_EQ(read, row.read);
    // Settings already in range must pass through writing and reading unchanged.
    EXPECT_EQ(tsn::escort::readGameplaySettings(tsn::escort::toJson(read)), read);
  }
  // Infinity gives the default, not the upper limit that 1e300 gets. NaN compares false with any
  // limit, so clamping alone would not catch it.
  EXPECT_FLOAT_EQ(tsn::escort::keptTravelTime(std::numeric_limits<double>::infinity()), 120.0f);
  EXPECT_FLOAT_EQ(tsn::escort::keptTravelTime(std::numeric_limits<double>::quiet_NaN()), 120.0f);
}

TEST(EscortSettings, TheBarsPlaceAndTheFogsLookComeBackAsTheyWereWritten) {
  struct Row {
    std::string name;
    json object;
    tsn::escort::VisualSettings read;
  };
  // The position is taken as a pair or not at all: with {0.1, "a"} even the good 0.1 is dropped.
  // In a good pair each number is clamped to 0 to 1 by itself, so -3 and 7 become 0 and 1.
  const Row rows[] = {
      {"defaults", json::object(), {0.5f, 0.77f, false}},
      {"moved and even", {{"sanity_position", {0.25, 0.5}}, {"even_fog", true}}, {0.25f, 0.5f, true}},
      {"off the screen, clamped", {{"sanity_position", {-3, 7}}}, {0, 1, false}},
      {"not two numbers", {{"sanity_position", {0.1, "a"}}}, {0.5f, 0.77f, false}},
      {"three numbers", {{"sanity_position", {0.1, 0.2, 0.3}}}, {0.5f, 0.77f, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reading fills in settings that already hold their defaults, so what the object lacks stays
    // as it was.
    tsn::escort::VisualSettings read;
    tsn::escort::readVisualSettings(row.object, read);
    EXPECT_EQ(read, row.read);
    json written = json::object();
    tsn::escort::writeVisualSettings(read, written);
    tsn::escort::VisualSettings again;
    tsn::escort::readVisualSettings(written, again);
    EXPECT_EQ(again, read);
  }
}

}  // namespace

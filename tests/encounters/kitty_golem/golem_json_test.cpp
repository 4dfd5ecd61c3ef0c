// A kind's settings read from JSON: merged over the settings in force key by
// key, each value kept only where the kind's strict reader takes it, numbers
// past a field's range saturated before the kind's clamp.
#include "encounters/kitty_golem/golem_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encounters/kitty_golem/golem_fixture.h"

namespace {

using tsn::kitty_golem::Fan;
using tsn::kitty_golem::Json;
using tsn::kitty_golem::Timing;
using tsn::testing::FakeAttack;

// A fanned kind's settings, as beams, cones and orbs have them.
struct FannedSettings {
  Timing timing;
  Fan fan;
};
Json writeFanned(const FannedSettings& s) {
  return {{"timing", tsn::kitty_golem::writeTiming(s.timing)}, {"fan", tsn::kitty_golem::writeFan(s.fan)}};
}
bool readFanned(const Json& object, FannedSettings& s) {
  return object.is_object() && object.contains("timing") && object.contains("fan") &&
         tsn::kitty_golem::readTiming(object["timing"], s.timing) && tsn::kitty_golem::readFan(object["fan"], s.fan);
}
FannedSettings readOver(const FannedSettings& before, const Json& value) {
  FannedSettings s = before;
  tsn::kitty_golem::readKindSettings(value, s, &writeFanned, &readFanned, [](FannedSettings& read) {
    tsn::kitty_golem::clampTiming(read.timing);
    tsn::kitty_golem::clampFan(read.fan, 20);
  });
  return s;
}

TEST(GolemJson, EachValueIsTakenWhereItReadsAndHeldInItsRange) {
  FannedSettings before;
  before.timing.telegraph_ms = 2500;
  before.timing.max_times = 3;
  before.fan.direction = Fan::Random;
  struct Case {
    const char* name;
    Json value;
    Json timing;  // what the timing becomes, over the before's
    Json fan;
  };
  const Case cases[] = {
      {"a telegraph of 1e300 saturates, then clamps", {{"timing", {{"telegraph_ms", 1e300}}}},
       {{"telegraph_ms", 30000}}, {}},
      {"max_times 4294967297 saturates, not wraps", {{"timing", {{"max_times", 4294967297ull}}}},
       {{"max_times", 1000}}, {}},
      {"max_times -1e300", {{"timing", {{"max_times", -1e300}}}}, {{"max_times", 0}}, {}},
      {"a fraction is truncated", {{"timing", {{"telegraph_ms", 2999.9}}}}, {{"telegraph_ms", 2999}}, {}},
      {"true for a number counts as 1", {{"timing", {{"telegraph_ms", true}}}}, {{"telegraph_ms", 100}}, {}},
      {"a string for a number keeps it", {{"timing", {{"telegraph_ms", "fast"}}}}, {}, {}},
      {"a number for a boolean keeps it", {{"timing", {{"enabled", 0}}}}, {}, {}},
      {"a boolean", {{"timing", {{"enabled", false}}}}, {{"enabled", false}}, {}},
      {"the health's end above its start from a file", {{"timing", {{"hp_start_percent", 40}, {"hp_end_percent", 60}}}},
       {{"hp_start_percent", 40}, {"hp_end_percent", 40}}, {}},
      {"a block that is no object keeps it all", {{"timing", "never"}}, {}, {}},
      {"a key of no field is ignored", {{"timing", {{"speed", 4}}}, {"colour", 1}}, {}, {}},
      {"true for the direction keeps it", {{"fan", {{"direction", true}}}}, {}, {}},
      {"a direction of 2.7 is 2", {{"fan", {{"direction", 2.7}}}}, {}, {{"direction", 2}}},
      {"a direction past the last is held", {{"fan", {{"direction", 9}}}}, {}, {{"direction", 2}}},
      {"a spread of true is 1 degree", {{"fan", {{"spread_degrees", true}}}}, {}, {{"spread_degrees", 1.0}}},
      {"a bad key beside good ones", {{"fan", {{"count", 4}, {"radial_count", "two"}}}}, {}, {{"count", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json expected = writeFanned(before);
    for (const auto& [key, value] : c.timing.items()) expected["timing"][key] = value;
    for (const auto& [key, value] : c.fan.items()) expected["fan"][key] = value;
    EXPECT_EQ(writeFanned(readOver(before, c.value)), expected);
  }
}

TEST(GolemJson, AValueThatIsNoObjectChangesNothingButTheClamp) {
  FannedSettings before;
  before.timing.telegraph_ms = 5;  // as a test might set it
  for (const Json& value : {Json(nullptr), Json(3), Json::array({1, 2}), Json("timing")}) {
    SCOPED_TRACE(value.dump());
    const FannedSettings read = readOver(before, value);
    EXPECT_EQ(read.timing.telegraph_ms, 100);
    EXPECT_EQ(writeFanned(read)["fan"], tsn::kitty_golem::writeFan(before.fan));
  }
}

TEST(GolemJson, AKindReadsItsOwnWritingBackUnchanged) {
  FakeAttack written;
  written.values.timing = {.enabled = false, .channel = -4, .telegraph_ms = 4321, .stagger_ms = 17,
                           .priority = 9, .aftercast_ms = -20, .cooldown_ms = 999, .start_cooldown_ms = 5000,
                           .max_times = 7, .hp_start_percent = 80, .hp_end_percent = 20, .dodgeable = false,
                           .evadable = false, .blockable = true, .aegis_blockable = true};
  written.values.radius = 123.5f;
  FakeAttack read;
  read.settingsFromJson(written.settingsToJson());
  EXPECT_EQ(read.settingsToJson(), written.settingsToJson());
}

TEST(GolemJson, TheMergeAsksTheReaderOfTheWholeForEachValue) {
  Json defaults = {{"a", 1}, {"inner", {{"b", 2}, {"c", 3}}}};
  std::vector<std::string> asked;
  // This reader takes anything but a "c" of 30.
  tsn::kitty_golem::mergeSettings(defaults, {{"inner", {{"c", 30}, {"b", 20}}}, {"a", 10}, {"z", 0}},
                                  [&](const Json& whole) {
                                    asked.push_back(whole.dump());
                                    return whole["inner"]["c"] != 30;
                                  });
  EXPECT_EQ(defaults, (Json{{"a", 10}, {"inner", {{"b", 20}, {"c", 3}}}}));
  EXPECT_THAT(asked, ::testing::ElementsAre(R"({"a":10,"inner":{"b":2,"c":3}})", R"({"a":10,"inner":{"b":20,"c":3}})",
                                            R"({"a":10,"inner":{"b":20,"c":30}})"));
}

TEST(GolemJson, StrictFieldsTakeOnlyTheirOwnTypes) {
  const Json object = {{"n", 2.5}, {"b", true}, {"s", "x"}, {"u", 4000000000u}};
  std::int32_t i = -1;
  float f = -1.0f;
  bool flag = false;
  std::string text;
  namespace strict = tsn::kitty_golem::strict;
  EXPECT_TRUE(strict::readInt(object, "n", i));
  EXPECT_EQ(i, 2);
  EXPECT_TRUE(strict::readInt(object, "u", i));
  EXPECT_EQ(i, 2147483647);
  EXPECT_TRUE(strict::readInt(object, "b", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(strict::readEnum(object, "b", i));
  EXPECT_TRUE(strict::readEnum(object, "n", i));
  EXPECT_FALSE(strict::readInt(object, "s", i));
  EXPECT_FALSE(strict::readInt(object, "missing", i));
  EXPECT_TRUE(strict::readFloat(object, "n", f));
  EXPECT_EQ(f, 2.5f);
  EXPECT_FALSE(strict::readFloat(object, "s", f));
  EXPECT_TRUE(strict::readBool(object, "b", flag));
  EXPECT_FALSE(strict::readBool(object, "n", flag));
  EXPECT_TRUE(strict::readText(object, "s", text));
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(strict::readText(object, "n", text));
  EXPECT_FALSE(strict::readInt(Json::array({1}), "n", i));
}

}  // namespace

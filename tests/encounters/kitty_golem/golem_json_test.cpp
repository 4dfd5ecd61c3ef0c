// A kind's settings read from JSON: merged over the settings in force key by
// key, each value kept only where the kind's strict reader takes it, numbers
// past a field's range saturated before the kind's clamp.
#include "encounters/kitty_golem/golem_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/golems_folder.h"
#include "fixtures/json_mutation.h"
#include "fixtures/settings_folder.h"

namespace {

using tsn::kitty_golem::Fan;
using tsn::kitty_golem::Json;
using tsn::kitty_golem::Timing;
using tsn::testing::FakeAttack;

// A fanned kind's settings, as beams, cones and orbs have them.
struct FannedSettings {
  // The two member names here don't reach the JSON by themselves. writeFanned and readFanned spell
  // out the keys "timing" and "fan", so a third block would have to be added to both.
  Timing timing;
  Fan fan;
};
// Serves both as the write callback handed to readKindSettings and as the way tests compare
// results. Comparing the JSON of a whole struct also catches a field that changed when it should
// have been left alone.
Json writeFanned(const FannedSettings& s) {
  return {{"timing", tsn::kitty_golem::writeTiming(s.timing)}, {"fan", tsn::kitty_golem::writeFan(s.fan)}};
}
// Strict on purpose: both blocks must be present and both must read, or the whole object is
// refused. The contains checks come first because indexing a const Json with a key it lacks is
// undefined behaviour, and && stops before that happens.
bool readFanned(const Json& object, FannedSettings& s) {
  return object.is_object() && object.contains("timing") && object.contains("fan") &&
         tsn::kitty_golem::readTiming(object["timing"], s.timing) && tsn::kitty_golem::readFan(object["fan"], s.fan);
}
// Runs the same path a real kind takes: the settings in force are written out, the value is merged
// over them through the strict reader, and the clamp runs on the result. Works on a copy, so one
// "before" serves every row of a table.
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
  // Differs from the default telegraph of 3000, so a row that should keep the value can tell
  // "kept" from "reset to the default".
  before.timing.telegraph_ms = 2500;
  before.timing.max_times = 3;
  before.fan.direction = Fan::Random;
  struct Case {
    const char* name;
    Json value;
    Json timing;  // what the timing becomes, over the before's
    Json fan;
  };
  // Saturating comes before clamping. 4294967297 is 2^32 + 1: wrapped to 32 bits it would be 1, a
  // plausible count that no clamp would catch, while saturated it becomes 2147483647 and is then
  // held at 1000. Likewise true reads as 1 for telegraph_ms, and the clamp lifts that to 100. For
  // the health pair it is the end that gives way, 60 coming down to the start's 40.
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
    // The expectation is the whole of the before's settings with the row's few keys laid on top,
    // so each row also checks that nothing else moved. A row's {} is a null Json, whose items()
    // yields nothing, and so means "no change".
    Json expected = writeFanned(before);
    for (const auto& [key, value] : c.timing.items()) expected["timing"][key] = value;
    for (const auto& [key, value] : c.fan.items()) expected["fan"][key] = value;
    EXPECT_EQ(writeFanned(readOver(before, c.value)), expected);
  }
}

// Null, a number, an array and a string each carry no keys to merge, yet the clamp still runs on
// the settings in force. That is why the telegraph of 5, below its range, comes out as 100
// although nothing was read.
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
  // Each timing value below differs from the default reds timing quoted further down, and lies
  // within its range. A key that was written but not read back would therefore show as a
  // difference.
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

// Pins how the merge works: one value at a time is put into the whole, the reader judges that
// whole, and a refused value is put back. Keys are visited in sorted order, not as given, so "a"
// is asked first, then inner "b", then inner "c". Values already taken stay for later questions,
// which is why 10 and 20 appear in the last one. "z" has no counterpart in the defaults and is
// never asked about.
TEST(GolemJson, TheMergeAsksTheReaderOfTheWholeForEachValue) {
  Json defaults = {{"a", 1}, {"inner", {{"b", 2}, {"c", 3}}}};
  std::vector<std::string> asked;
  // This reader takes anything but a "c" of 30.
  tsn::kitty_golem::mergeSettings(defaults, {{"inner", {{"c", 30}, {"b", 20}}}, {"a", 10}, {"z", 0}},
                                  [&](const Json& whole) {
                                    // Kept as text because the merge goes on changing the same
                                    // object after this call returns.
                                    asked.push_back(whole.dump());
                                    return whole["inner"]["c"] != 30;
                                  });
  EXPECT_EQ(defaults, (Json{{"a", 10}, {"inner", {{"b", 20}, {"c", 3}}}}));
  EXPECT_THAT(asked, ::testing::ElementsAre(R"({"a":10,"inner":{"b":2,"c":3}})", R"({"a":10,"inner":{"b":20,"c":3}})",
                                            R"({"a":10,"inner":{"b":20,"c":30}})"));
}

// Numbers are looser than the other types: readInt truncates a fraction (2.5 to 2), saturates
// 4000000000 to 2147483647 and counts true as 1. readEnum refuses the boolean, since true would
// otherwise silently pick choice 1, but takes a fraction. readBool takes no number and readText
// takes only text.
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
  // A wrong type and a missing key both give plain false. The merge needs that answer to know a
  // value must be put back.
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
  // Asking an array for a key must also give false and not throw, since files can hold any shape
  // where an object is expected.
  EXPECT_FALSE(strict::readInt(Json::array({1}), "n", i));
}

}  // namespace

// ---------------------------------------------------------------------------
// The encounter's document, over the kinds of this build
// ---------------------------------------------------------------------------

namespace {

using tsn::kitty_golem::Attack;
using tsn::kitty_golem::FightHeader;
using tsn::kitty_golem::KittyGolem;

// A kind's defaults as a document's element holds them.
Json defaultSettings(const char* type = "reds") { return tsn::kitty_golem::makeAttack(type)->settingsToJson(); }

// Gives each test a fresh golem on a fake host, with logging on, so that both what was read and
// what was logged can be checked. The host is shared by the whole process, hence the reset before
// each test and the log ended after it.
class EncounterJson : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    golem_ = std::make_unique<KittyGolem>();
    // Drops whatever making the golem logged, so that a test's first warnings() holds only what
    // its own reading caused.
    tsn::testing::fakeHost().lines.clear();
  }
  void TearDown() override { tsn::log::end(); }

  // Each call covers what was logged since the call before. The tables depend on this: they call
  // it once per row and compare the complete list, so a row that skipped the call would hand its
  // warnings to the next.
  static std::vector<std::string> warnings() { return tsn::testing::warningsSince(); }
  // Type keys in the order the list holds them, so a comparison checks order and count as well as
  // kinds.
  std::vector<std::string> types() const {
    std::vector<std::string> kept;
    for (const auto& entry : golem_->attacks) kept.emplace_back(entry.attack->typeKey());
    return kept;
  }

  std::unique_ptr<KittyGolem> golem_;
};

// A whole header and an empty list, for the rows that change one thing.
Json fullDocument(const Json& changes, std::initializer_list<const char*> dropped = {}) {
  Json document = tsn::kitty_golem::writeFightHeader(FightHeader{});
  document["attacks"] = Json::array();
  // Keys are dropped before the changes go in, so a key named in both ends up present with its
  // changed value. Rows for older documents use the pair to swap one key for another, such as
  // "lives" for "hearts".
  for (const char* key : dropped) document.erase(key);
  for (const auto& [key, value] : changes.items()) document[key] = value;
  return document;
}

// Changes replace whole top-level keys of the element and are not merged into it. A row that
// passes "settings" must therefore pass the complete settings, unless missing keys are what it
// tests.
Json redsElement(const Json& changes, std::initializer_list<const char*> dropped = {}) {
  Json element = {{"type", "reds"}, {"label", "first"}, {"settings", defaultSettings()}};
  for (const char* key : dropped) element.erase(key);
  for (const auto& [key, value] : changes.items()) element[key] = value;
  return element;
}

// The rule behind the table: a warning is due when what ends up in force differs from what the
// document said. A lives of 2.0 equals 2 and stays silent, while 2.7 is cut to 2 and true becomes
// 1, so both are reported. A missing key is reported with the value used in its place.
TEST_F(EncounterJson, EachDifferenceFromWhatIsInForceIsOneWarning) {
  Json noTiming = defaultSettings();
  noTiming.erase("timing");
  // A timing from before aegis_blockable existed: the key is absent and blockable is set. Reading
  // must recognise this form and stay silent, unlike a timing that is missing altogether.
  Json oldTiming = defaultSettings();
  oldTiming["timing"].erase("aegis_blockable");
  oldTiming["timing"]["blockable"] = true;
  const std::string title300(300, 't');
  struct Case {
    const char* name;
    Json document;
    Json header;  // over the default header
    std::vector<std::string> types;
    // Compared exactly, order included. Header keys come in sorted order, then the list, then each
    // element in turn with its own keys sorted, which is why gap precedes radius_max below.
    std::vector<std::string> warnings;
  };
  // The kinds a golem gets when the document has no usable list. An empty array is a usable list
  // and gives no attacks; a missing list or one that is no array gives these.
  const std::vector<std::string> defaults = {"reds", "cones", "beams", "greens", "grid", "shockwave", "orbs"};
  Json wrongType = defaultSettings();
  wrongType["radius_min"] = "big";
  // Older keys are taken silently, but only where the newer key is absent: hearts 5 beside lives 2
  // gives 2. The regeneration changes unit on the way, 0.5 a second becoming 30 a minute. An older
  // key of the wrong type counts as not there, so the newer one is then reported missing. Attack
  // numbers in the warnings are places in the document counted from 1, so the reds after two
  // elements left out are still attack 3.
  const Case cases[] = {
      {"lives 15 alone", {{"lives", 15}}, {{"lives", 10}}, defaults,
       {"Kitty Golem.author is missing, using \"\"", "Kitty Golem.invulnerable_ms is missing, using 1000",
        "Kitty Golem.lives cannot be 15, using 10", "Kitty Golem.lives_per_minute is missing, using 0.0",
        "Kitty Golem.title is missing, using \"\"", "Kitty Golem has no list of attacks, using the default list"}},
      {"lives the string three", fullDocument({{"lives", "three"}}), {}, {},
       {"Kitty Golem.lives cannot be \"three\", using 3"}},
      {"lives 2.0 is 2", fullDocument({{"lives", 2.0}}), {{"lives", 2}}, {}, {}},
      {"lives 2.7 is cut to 2", fullDocument({{"lives", 2.7}}), {{"lives", 2}}, {},
       {"Kitty Golem.lives cannot be 2.7, using 2"}},
      {"lives true is 1", fullDocument({{"lives", true}}), {{"lives", 1}}, {},
       {"Kitty Golem.lives cannot be true, using 1"}},
      {"hearts without lives", fullDocument({{"hearts", 5}}, {"lives"}), {{"lives", 5}}, {}, {}},
      {"hearts beside lives", fullDocument({{"hearts", 5}, {"lives", 2}}), {{"lives", 2}}, {}, {}},
      {"heart_regen_per_s without lives_per_minute", fullDocument({{"heart_regen_per_s", 0.5}}, {"lives_per_minute"}),
       {{"lives_per_minute", 30.0}}, {}, {}},
      {"a heart_regen_per_s of text is not taken", fullDocument({{"heart_regen_per_s", "0.5"}}, {"lives_per_minute"}),
       {}, {}, {"Kitty Golem.lives_per_minute is missing, using 0.0"}},
      {"lives_per_minute 0.1 is the float it reads into", fullDocument({{"lives_per_minute", 0.1}}),
       {{"lives_per_minute", static_cast<double>(0.1f)}}, {}, {}},
      {"lives_per_minute past 60", fullDocument({{"lives_per_minute", 1e300}}), {{"lives_per_minute", 60.0}},
       {}, {"Kitty Golem.lives_per_minute cannot be 1e+300, using 60.0"}},
      {"invulnerable_ms below 0", fullDocument({{"invulnerable_ms", -1}}), {{"invulnerable_ms", 0}}, {},
       {"Kitty Golem.invulnerable_ms cannot be -1, using 0"}},
      {"a title of 300 bytes", fullDocument({{"title", title300}}), {{"title", title300.substr(0, 255)}}, {},
       {"Kitty Golem.title cannot be \"" + title300 + "\", using \"" + title300.substr(0, 255) + "\""}},
      {"an attack of no kind", fullDocument({{"attacks", Json::array({{{"type", "lasers"}}})}}), {}, {},
       {"Kitty Golem attack 1 is of no kind known, \"lasers\", and is left out"}},
      {"an empty list", fullDocument({}), {}, {}, {}},
      {"a list that is no array", fullDocument({{"attacks", {{"type", "reds"}}}}), {}, defaults,
       {"Kitty Golem has no list of attacks, using the default list"}},
      {"a document that is no object", Json::array({1, 2}), {}, defaults,
       {"Kitty Golem.author is missing, using \"\"", "Kitty Golem.invulnerable_ms is missing, using 1000",
        "Kitty Golem.lives is missing, using 3", "Kitty Golem.lives_per_minute is missing, using 0.0",
        "Kitty Golem.title is missing, using \"\"", "Kitty Golem has no list of attacks, using the default list"}},
      {"reds without a label", fullDocument({{"attacks", Json::array({redsElement({}, {"label"})})}}), {}, {"reds"},
       {"Kitty Golem attack 1 (reds).label is missing, using \"\""}},
      // Ours and bounded, so written whole, however long.
      {"reds without timing: the whole default timing",
       fullDocument({{"attacks", Json::array({redsElement({{"settings", noTiming}})})}}), {}, {"reds"},
       {"Kitty Golem attack 1 (reds).timing is missing, using "
        R"({"aegis_blockable":false,"aftercast_ms":500,"blockable":false,"channel":1,"cooldown_ms":3000,)"
        R"("dodgeable":true,"enabled":true,"evadable":true,"hp_end_percent":0,"hp_start_percent":100,)"
        R"("max_times":0,"priority":0,"stagger_ms":1000,"start_cooldown_ms":0,"telegraph_ms":3000})"}},
      {"blockable before Aegis was", fullDocument({{"attacks", Json::array({redsElement({{"settings", oldTiming}})})}}), {},
       {"reds"}, {}},
      {"a value of the wrong type in a kind's settings",
       fullDocument({{"attacks", Json::array({redsElement({{"settings", wrongType}})})}}), {}, {"reds"},
       {"Kitty Golem attack 1 (reds).radius_min cannot be \"big\", using 20.0"}},
      {"a kind's settings with only one key",
       fullDocument({{"attacks", Json::array({redsElement({{"settings", {{"count", 5}}}})})}}), {}, {"reds"},
       {"Kitty Golem attack 1 (reds).gap is missing, using 0.0", "Kitty Golem attack 1 (reds).radius_max is missing, using 120.0",
        "Kitty Golem attack 1 (reds).radius_min is missing, using 20.0",
        "Kitty Golem attack 1 (reds).scatter is missing, using 1000.0",
        "Kitty Golem attack 1 (reds).timing is missing, using " + defaultSettings()["timing"].dump()}},
      {"elements left out keep their places",
       fullDocument({{"attacks", Json::array({3, {{"type", "lasers"}}, redsElement({{"label", 7}}),
                                                {{"type", "greens"}, {"label", ""}, {"settings", defaultSettings("greens")}}})}}),
       {}, {"reds", "greens"},
       {"Kitty Golem attack 1 is of no kind known, \"\", and is left out",
        "Kitty Golem attack 2 is of no kind known, \"lasers\", and is left out",
        "Kitty Golem attack 3 (reds).label cannot be 7, using \"\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied so that a default list found afterwards must have been put there by this reading and
    // cannot be left from the row before.
    golem_->attacks.clear();
    golem_->readEncounter(c.document);
    // The expected header starts from the defaults on each row although the golem is the same one
    // throughout. This also checks that reading replaces the header: the long title of one row
    // must not survive into the next.
    Json header = tsn::kitty_golem::writeFightHeader(FightHeader{});
    for (const auto& [key, value] : c.header.items()) header[key] = value;
    EXPECT_EQ(tsn::kitty_golem::writeFightHeader(golem_->header), header);
    EXPECT_EQ(types(), c.types);
    EXPECT_EQ(warnings(), c.warnings);
  }
}

TEST_F(EncounterJson, AMigratedTimingBlocksNoAegisAndALabelIsKeptCut) {
  // With aegis_blockable gone and blockable true, the older document can only have meant ordinary
  // blocking. The table above checks just that this is silent; here the two flags themselves are
  // checked.
  Json oldTiming = defaultSettings();
  oldTiming["timing"].erase("aegis_blockable");
  oldTiming["timing"]["blockable"] = true;
  const std::string label = std::string(254, 'l') + "\xC3\xA9";  // the last character across byte 255
  golem_->readEncounter(fullDocument({{"attacks", Json::array({redsElement({{"settings", oldTiming}, {"label", label}})})}}));
  ASSERT_EQ(golem_->attacks.size(), 1u);
  EXPECT_TRUE(golem_->attacks[0].attack->timing().blockable);
  EXPECT_FALSE(golem_->attacks[0].attack->timing().aegis_blockable);
  // The label is 254 + 2 = 256 bytes, one over the limit of 255. Cutting at exactly 255 would
  // leave half of the two-byte character and so invalid UTF-8, so the cut backs up to 254.
  EXPECT_EQ(golem_->attacks[0].label, std::string(254, 'l'));
  EXPECT_THAT(warnings(), ::testing::ElementsAre("Kitty Golem attack 1 (reds).label cannot be \"" + label +
                                                 "\", using \"" + std::string(254, 'l') + "\""));
}

// The type is text from a file and goes into a log line. A raw newline in it would start a second
// line that looks like a real warning, so it must come out escaped, and the length must be
// bounded.
TEST_F(EncounterJson, ATypeFromAFileIsEscapedAndCutInItsOneLine) {
  std::string type = "line one\nWARN  forged";
  // Pads to exactly 2048 bytes, far more than the line quotes, so the cut is sure to happen.
  type += std::string(2048 - type.size(), 'x');
  golem_->readEncounter(fullDocument({{"attacks", Json::array({{{"type", type}}})}}));
  const std::vector<std::string> seen = warnings();
  ASSERT_EQ(seen.size(), 1u);
  const std::string& line = seen[0];
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_THAT(line, ::testing::StartsWith("Kitty Golem attack 1 is of no kind known, \"line one\\nWARN  forged"));
  EXPECT_THAT(line, ::testing::EndsWith("xxx...\", and is left out"));
  // What remains after the fixed text on both sides, which includes the quotes and the dots, is
  // the quoted part as escaped. The newline therefore counts as the two bytes of its escape, not
  // as one.
  const std::size_t quoted = line.size() - std::string("Kitty Golem attack 1 is of no kind known, \"").size() -
                             std::string("...\", and is left out").size();
  EXPECT_EQ(quoted, tsn::kitty_golem::kMaxQuotedBytes);
}

TEST_F(EncounterJson, AValueFromAFileIsCutOnACharacterAndNeverInAnEscape) {
  struct Case {
    const char* name;
    std::string title;
    std::string kept;  // of the title, in the line, before the "..."
  };
  const Case cases[] = {
      // The opening quote is the line's first byte of the value: 1023 more fit.
      {"a two-byte character across the end", std::string(1022, 'a') + "\xC3\xA9", std::string(1022, 'a')},
      {"an escape across the end", std::string(1022, 'a') + "\t", std::string(1022, 'a')},
      {"a \\u escape across the end", std::string(1019, 'a') + "\x01", std::string(1019, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trailing letters push the value well past the cut. The title is also far beyond its
    // limit of 255 bytes, which is what causes the warning in the first place.
    golem_->readEncounter(fullDocument({{"title", c.title + std::string(100, 'z')}}));
    const std::vector<std::string> seen = warnings();
    ASSERT_EQ(seen.size(), 1u);
    // The dots are followed directly by the comma: a value cut short has lost its closing quote,
    // and none is added here.
    EXPECT_THAT(seen[0], ::testing::StartsWith("Kitty Golem.title cannot be \"" + c.kept + "...,"));
  }
}

// Compares the exact text, so both key order and number format are fixed. The float nearest 0.1,
// widened to a double, prints as 0.10000000149011612. Writing that number and not 0.1 means
// reading it back gives the same float.
TEST_F(EncounterJson, TheDocumentIsWrittenSortedWithTheNumberItsFloatHolds) {
  golem_->header = {.lives = 4, .lives_per_minute = 0.1f, .invulnerable_ms = 500, .title = "T", .author = "A"};
  golem_->attacks.clear();
  auto attack = std::make_shared<FakeAttack>();
  attack->values.radius = 2.5f;
  golem_->attacks.push_back(golem_->makeEntry(attack, "note"));
  const std::string settings = attack->settingsToJson().dump();
  EXPECT_EQ(golem_->writeEncounter().dump(),
            R"({"attacks":[{"label":"note","settings":)" + settings +
                R"(,"type":"reds"}],"author":"A","invulnerable_ms":500,"lives":4,"lives_per_minute":0.10000000149011612,"title":"T"})");
}

TEST_F(EncounterJson, EveryKindAwayFromItsDefaultsReadsBackAsTheSameEncounterWithNothingLogged) {
  struct Kind {
    const char* type;
    Json own;  // over its defaults, each within its bounds
    // Set for the kinds whose stagger_ms must be 0 in the document. Any other value would not come
    // back as written and would break the comparison at the end.
    bool holdsNoStagger;
  };
  const Kind kinds[] = {
      {"reds", {{"radius_min", 35.5}, {"radius_max", 250.0}, {"scatter", 800.0}, {"count", 12}, {"gap", -40.0}}, false},
      {"cones",
       {{"fan", {{"count", 4}, {"direction", 1}, {"spread_degrees", 45.5}, {"radial_count", 3}}},
        {"radius", 900.0}, {"angle_degrees", 60.0}},
       false},
      {"beams", {{"fan", {{"count", 5}, {"direction", 1}, {"spread_degrees", -30.0}, {"radial_count", 2}}}, {"width", 250.0}},
       false},
      {"greens", {{"radius_min", 60.0}, {"radius_max", 90.0}, {"scatter", 500.0}, {"count", 3}, {"gap", 25.0}}, true},
      {"grid", {{"size", 1200.0}, {"squares_per_side", 6}, {"bad_percent", 70}, {"always_visible", true}}, false},
      {"shockwave",
       {{"type", 1}, {"theme", 3}, {"speed", 1500.0}, {"attack_speed", 900.0}, {"warning_rings", 5}, {"range", 2000.0}},
       true},
      {"orbs",
       {{"fan", {{"count", 40}, {"direction", 1}, {"spread_degrees", 9.0}, {"radial_count", 6}}},
        {"emitter", 2}, {"angle_variation_degrees", 15.0}, {"range", 3000.0}, {"emitter_distance", 1800.0},
        {"line_bearing_degrees", -45.0}, {"line_width", 3000.0}, {"speed", 650.0}, {"radius", 35.0}, {"height", 60.0}},
       false},
  };
  // The header goes through writeFightHeader so that 0.3f is already the double its float holds. A
  // literal 0.3 would differ from what the golem writes later.
  Json document = tsn::kitty_golem::writeFightHeader(
      {.lives = 7, .lives_per_minute = 0.3f, .invulnerable_ms = 2500, .title = "Trial \xE2\x9C\x93", .author = "Kitty"});
  document["attacks"] = Json::array();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.type);
    const Json defaults = defaultSettings(kind.type);
    Json settings = defaults;
    Json& timing = settings["timing"];
    // Flipping each boolean moves it off its default without naming it, so a flag added to the
    // timing later is covered at once.
    for (auto& [key, value] : timing.items()) {
      if (value.is_boolean()) value = !value.get<bool>();
    }
    timing.update(Json{{"channel", 3}, {"telegraph_ms", 1234}, {"stagger_ms", kind.holdsNoStagger ? 0 : 250},
                       {"priority", -2}, {"aftercast_ms", -100}, {"cooldown_ms", 4000}, {"start_cooldown_ms", 10},
                       {"max_times", 9}, {"hp_start_percent", 90}, {"hp_end_percent", 10}});
    // A merge patch goes into nested objects, so "fan" is changed key by key and the timing set
    // above is left alone. A plain update would replace such blocks whole.
    settings.merge_patch(kind.own);
    // So that the row reads every key of the kind, none may keep its default.
    const Json flatDefaults = defaults.flatten();
    // Flattening turns nested keys into paths such as "/timing/stagger_ms", so one loop can
    // compare every leaf. A new field of a kind makes this fail until the table gives it a value
    // of its own, and a misspelt key fails because the defaults lack it.
    const Json flatSettings = settings.flatten();
    for (const auto& [key, value] : flatSettings.items()) {
      if (kind.holdsNoStagger && key == "/timing/stagger_ms") continue;
      ASSERT_TRUE(flatDefaults.contains(key)) << key;
      EXPECT_NE(value, flatDefaults[key]) << key;
    }
    document["attacks"].push_back({{"label", std::string("label of ") + kind.type}, {"settings", settings},
                                   {"type", kind.type}});
  }
  // A kind twice keeps each entry its own.
  document["attacks"].push_back(document["attacks"][0]);
  // The copy differs from the first element only in its label, so entries merged or looked up by
  // type would show up as a wrong label.
  document["attacks"].back()["label"] = "";

  golem_->readEncounter(document);
  // Equality with the input covers values, order and count in one go, and the empty log after it
  // shows that nothing was adjusted on the way.
  EXPECT_EQ(golem_->writeEncounter(), document);
  EXPECT_THAT(warnings(), ::testing::IsEmpty());
  KittyGolem other;
  // Called only to discard what has been logged up to here, so the last check covers the second
  // reading alone.
  warnings();
  other.readEncounter(golem_->writeEncounter());
  EXPECT_EQ(other.writeEncounter(), document);
  EXPECT_THAT(warnings(), ::testing::IsEmpty());
}

// A list past the bound is read that far, its length said once: the last
// element, a kind unknown, is never reached and so never logged.
TEST_F(EncounterJson, AListLongerThanAnyFightIsReadOnlyToItsBound) {
  Json list = Json::array();
  // These elements are all good, so the single warning expected below can only be about the length
  // of the list.
  for (std::size_t i = 0; i < tsn::kitty_golem::kMostAttacks; ++i) list.push_back(redsElement({}));
  list.push_back({{"type", "lasers"}});
  golem_->readEncounter(fullDocument({{"attacks", list}}));
  EXPECT_EQ(golem_->attacks.size(), tsn::kitty_golem::kMostAttacks);
  EXPECT_THAT(warnings(), ::testing::ElementsAre("Kitty Golem holds 1001 attacks, more than the 1000 it reads: "
                                                 "the rest are left out"));
}

// A wave shares ownership of the attack that fired it. Reading replaces the list with newly made
// attacks, and must neither clear the waves nor point them at the new ones, even when the kind is
// the same.
TEST_F(EncounterJson, ReadingLeavesTheWavesInFlightWithTheirOwnAttacks) {
  golem_->attacks.clear();
  auto fired = std::make_shared<FakeAttack>();
  golem_->attacks.push_back(golem_->makeEntry(fired, ""));
  golem_->fire(fired);
  golem_->readEncounter(fullDocument({{"attacks", Json::array({redsElement({})})}}));
  ASSERT_EQ(golem_->waves.size(), 1u);
  EXPECT_EQ(golem_->waves[0].attack, fired);
  ASSERT_EQ(golem_->attacks.size(), 1u);
  EXPECT_NE(golem_->attacks[0].attack, fired);
}

// ---------------------------------------------------------------------------
// Documents mutated from the fixtures, through a file
// ---------------------------------------------------------------------------

using tsn::testing::mutate;

// Looks for properties that must hold whatever the document says, not for particular results:
// values within their bounds, and the same outcome whether the document comes through a file or
// straight from memory.
TEST_F(EncounterJson, MutatedDocumentsReadIntoBoundsWithOneBoundedLineAWarning) {
  golem_->header = {.lives = 5, .lives_per_minute = 1.5f, .invulnerable_ms = 700, .title = "Fixture", .author = "Me"};
  Json written = golem_->writeEncounter();
  // A document in the older form, with hearts and a regeneration per second, plus an older timing
  // and a missing label. Mutations of it reach the paths that convert old keys.
  Json old = fullDocument({{"hearts", 4}, {"heart_regen_per_s", 0.25}}, {"lives", "lives_per_minute"});
  Json oldTiming = defaultSettings();
  oldTiming["timing"].erase("aegis_blockable");
  old["attacks"] = Json::array({redsElement({{"settings", oldTiming}}), redsElement({}, {"label"})});
  const Json fixtures[] = {written, old, Json{{"lives", 15}}, fullDocument({{"attacks", Json::array({{{"type", "lasers"}}})}})};

  // Only the file's name is random, to keep runs side by side off each other's file. The mutations
  // come from the engine with its fixed seed, so a failing round can be run again.
  std::random_device random;
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("tsn-golem-mutation-" + std::to_string(random()) + ".json");
  std::mt19937 engine(31);
  int read = 0;
  std::size_t mostAttacks = 0;
  for (int round = 0; round < 250; ++round) {
    SCOPED_TRACE(round);
    Json document = fixtures[engine() % std::size(fixtures)];
    // Rounds 0 and 125. Between 1000 and 1199 copies are added to the attacks already there, so
    // the list reaches the bound of 1000 that reading stops at.
    if (round % 125 == 0) {
      // Thousands of attacks, now and then: most of the work is theirs.
      document = written;
      const Json first = document["attacks"][0];
      for (unsigned i = 0, n = 1000 + engine() % 200; i < n; ++i) document["attacks"].push_back(first);
    }
    for (unsigned i = 0, n = 1 + engine() % 4; i < n; ++i) mutate(document, engine);
    // Mutation can leave text that is not valid UTF-8, for which dump throws by default. The
    // replace handler writes a substitute character instead, so the round goes on.
    tsn::testing::writeText(file, document.dump(-1, ' ', false, Json::error_handler_t::replace));
    Json fromFile;
    try {
      fromFile = tsn::kitty_golem::readGolemFile(file);
    } catch (const tsn::kitty_golem::GolemFileError&) {
      continue;  // too deep, or no object: its text is the folder's tests' to check
    }
    // Counts only the rounds that got past the file reader. The check at the end uses it to make
    // sure the loop did not pass by skipping nearly everything.
    ++read;
    golem_->readEncounter(fromFile);
    // What the worker dropped from the file is what reading walks past unread.
    const std::vector<std::string> warned = warnings();
    Json same = document;  // with the title the file's name may have given it
    // The file reader may supply a title, so the one it gave is copied over. Without this the two
    // readings below could differ for a reason that has nothing to do with the attacks.
    if (const auto title = fromFile.find("title"); title != fromFile.end()) same["title"] = *title;
    // A second golem reads the document directly. Same encounter and same warnings mean that
    // anything the file reader removed made no difference to the result or to the log.
    KittyGolem whole;
    whole.readEncounter(same);
    EXPECT_EQ(whole.writeEncounter(), golem_->writeEncounter());
    EXPECT_EQ(warnings(), warned);
    mostAttacks = std::max(mostAttacks, golem_->attacks.size());
    const FightHeader& header = golem_->header;
    EXPECT_GE(header.lives, 1);
    EXPECT_LE(header.lives, 10);
    EXPECT_GE(header.lives_per_minute, 0.0f);
    EXPECT_LE(header.lives_per_minute, 60.0f);
    EXPECT_GE(header.invulnerable_ms, 0);
    EXPECT_LE(header.invulnerable_ms, 10000);
    EXPECT_LE(header.title.size(), 255u);
    EXPECT_LE(header.author.size(), 255u);
    for (const auto& entry : golem_->attacks) {
      ASSERT_NE(entry.attack, nullptr);
      EXPECT_LE(entry.label.size(), 255u);
      // Settings within their kind's bounds come back unchanged through its reader and clamp.
      const Json held = entry.attack->settingsToJson();
      // Starts from the kind's defaults, so the held values have to pass through the reader and
      // the clamp again. A value outside its bounds would be moved and show up as a difference.
      const std::shared_ptr<Attack> again = tsn::kitty_golem::makeAttack(entry.attack->typeKey());
      again->settingsFromJson(held);
      EXPECT_EQ(again->settingsToJson(), held) << entry.attack->typeKey();
    }
    for (const std::string& line : warnings()) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      EXPECT_LE(line.size(), 2048u) << line.substr(0, 200);
    }
  }
  std::filesystem::remove(file);
  // More than half of the 250 rounds must have been read, or the checks in the loop would say
  // little.
  EXPECT_GT(read, 125) << "most mutations still read as a document";
  // Reading takes at most 1000 attacks, so this holds only if some round filled the list to its
  // bound.
  EXPECT_GE(mostAttacks, 1000u) << "a list of thousands was among them";
}

}  // namespace

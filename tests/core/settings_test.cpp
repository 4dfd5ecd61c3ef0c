/*
 * Tests the settings module from single values up to whole files. The first tests read JSON values
 * and migrate old documents in memory. The rest run load and save in a folder the base fixture
 * provides, with a table of member owners in which only "server" has functions: load hands that
 * member to ownedMember, and save takes it back from there. Faults are made by changing a copy of
 * the system's file calls and installing it before the step under test. What the user would be
 * told is read from the logged lines.
 */
#include "core/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "fixtures/settings_folder.h"

namespace {

using tsn::settings::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using tsn::testing::fileNames;
using tsn::testing::LoggedLine;
using tsn::testing::readText;
using tsn::testing::writeText;

// ---------------------------------------------------------------------------
// Tolerant readers
// ---------------------------------------------------------------------------

struct ReaderCase {
  const char* name;
  const char* object;  // read under the key "v"
  // The five expected values after all the readers have tried the same member. One equal to its
  // constant below means that the reader left its variable alone.
  std::int32_t asInt;
  float asFloat;
  std::uint32_t asUnsigned;
  bool asBool;
  const char* asString;
};

// What each reader holds before reading: a value it keeps is one of these.
constexpr std::int32_t kInt = 5;
// The old values differ from what the rows put in, so a reader that overwrites its variable when
// it should not is noticed. For the boolean that holds for the row with true, the one value that
// reader takes.
constexpr float kFloat = 0.5f;
constexpr std::uint32_t kUnsigned = 5;
constexpr bool kBool = false;
constexpr const char* kString = "old";
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kUnsignedMax = std::numeric_limits<std::uint32_t>::max();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// Fractions are cut toward zero, so -7.9 gives -7, and as unsigned it ends at 0. True counts as 1
// for the number readers, but no number counts as a boolean: 42 leaves the old false. A double
// past the float range stops at the largest float, not at infinity.
const ReaderCase kReaderCases[] = {
    {"key missing", R"({"w": 1})", kInt, kFloat, kUnsigned, kBool, kString},
    {"string", R"({"v": "0.3"})", kInt, kFloat, kUnsigned, kBool, "0.3"},
    {"array", R"({"v": [1]})", kInt, kFloat, kUnsigned, kBool, kString},
    {"null", R"({"v": null})", kInt, kFloat, kUnsigned, kBool, kString},
    {"true", R"({"v": true})", 1, 1.0f, 1, true, kString},
    {"integer", R"({"v": 42})", 42, 42.0f, 42, kBool, kString},
    {"7.9", R"({"v": 7.9})", 7, 7.9f, 7, kBool, kString},
    {"-7.9", R"({"v": -7.9})", -7, -7.9f, 0, kBool, kString},
    {"1e20", R"({"v": 1e20})", kIntMax, 1e20f, kUnsignedMax, kBool, kString},
    {"-1e20", R"({"v": -1e20})", kIntMin, -1e20f, 0, kBool, kString},
    {"1e300, past a float", R"({"v": 1e300})", kIntMax, kFloatMax, kUnsignedMax, kBool, kString},
    {"not an object", R"([{"v": 1}])", kInt, kFloat, kUnsigned, kBool, kString},
    // Integers outside 32 bits saturate rather than wrap.
    {"4294967296", R"({"v": 4294967296})", kIntMax, 4294967296.0f, kUnsignedMax, kBool, kString},
    {"-5000000000", R"({"v": -5000000000})", kIntMin, -5e9f, 0, kBool, kString},
    {"-1", R"({"v": -1})", -1, -1.0f, 0, kBool, kString},
    {"18446744073709551615", R"({"v": 18446744073709551615})", kIntMax, 1.8446744e19f, kUnsignedMax, kBool,
     kString},
};

TEST(SettingsReaders, AcceptTheirKindsAndKeepTheOldValueOtherwise) {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(c.name);
    const Json object = Json::parse(c.object);
    // Every row starts again from the old values, so nothing read in one row can pass for a kept
    // value in the next.
    std::int32_t asInt = kInt;
    float asFloat = kFloat;
    std::uint32_t asUnsigned = kUnsigned;
    bool asBool = kBool;
    std::string asString = kString;
    tsn::settings::readInt(object, "v", asInt);
    tsn::settings::readFloat(object, "v", asFloat);
    tsn::settings::readUnsigned(object, "v", asUnsigned);
    tsn::settings::readBool(object, "v", asBool);
    tsn::settings::readString(object, "v", asString);
    EXPECT_EQ(asInt, c.asInt);
    // Compares within a few units in the last place, which lets rows such as 1.8446744e19 be
    // written with fewer digits than the float has.
    EXPECT_FLOAT_EQ(asFloat, c.asFloat);
    EXPECT_EQ(asUnsigned, c.asUnsigned);
    EXPECT_EQ(asBool, c.asBool);
    EXPECT_EQ(asString, c.asString);
  }
}

// The one conversion every reader of a 32-bit integer field uses.
TEST(SettingsSaturating, AnyNumberOutsideTheFieldsRangeSaturatesBeforeItConverts) {
  // An empty optional means that the value has no number to give, which is different from 0.
  struct Case {
    const char* name;
    Json value;
    std::optional<std::int32_t> asInt32;
    std::optional<std::uint32_t> asUint32;
  };
  // Infinity has a direction and saturates to that end, while NaN has none and gives nothing.
  // 2147483647 is the last value that fits a signed field, so it must pass unchanged.
  const Case cases[] = {
      {"signed, past the top", Json(std::int64_t{4294967296}), kIntMax, kUnsignedMax},
      {"signed, past the bottom", Json(std::int64_t{-5000000000}), kIntMin, 0u},
      {"minus one", Json(-1), -1, 0u},
      {"unsigned, the largest", Json(std::uint64_t{18446744073709551615u}), kIntMax, kUnsignedMax},
      {"unsigned, inside", Json(std::uint64_t{7}), 7, 7u},
      {"the ends themselves", Json(std::int64_t{2147483647}), kIntMax, 2147483647u},
      {"floating, past the top", Json(1e12), kIntMax, kUnsignedMax},
      {"floating, truncated", Json(-7.9), -7, 0u},
      {"floating, infinite", Json(-std::numeric_limits<double>::infinity()), kIntMin, 0u},
      {"NaN has none", Json(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
      {"true", Json(true), 1, 1u},
      {"a text has none", Json("12"), std::nullopt, std::nullopt},
      {"null has none", Json(nullptr), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tsn::settings::saturatingInt32(c.value), c.asInt32);
    EXPECT_EQ(tsn::settings::saturatingUint32(c.value), c.asUint32);
  }
}

// A member that is an array, a number or absent comes back as an empty object, as does any member
// of a document that is no object itself. Callers can read keys from the result without checking
// its kind.
TEST(SettingsMember, IsACopyOfAnObjectMemberAndEmptyForAnythingElse) {
  const Json file = Json::parse(R"({"ui": {"a": true}, "palette": [1], "frame_cost": 3})");
  EXPECT_EQ(tsn::settings::member(file, "ui"), Json::parse(R"({"a": true})"));
  EXPECT_EQ(tsn::settings::member(file, "palette"), Json::object());
  EXPECT_EQ(tsn::settings::member(file, "frame_cost"), Json::object());
  EXPECT_EQ(tsn::settings::member(file, "server"), Json::object());
  EXPECT_EQ(tsn::settings::member(Json::array(), "ui"), Json::object());
}

// ---------------------------------------------------------------------------
// Migration
// ---------------------------------------------------------------------------

struct MigrateCase {
  // Both texts are parsed before they are compared, so the order of keys and the spacing in them
  // do not matter.
  const char* name;
  const char* before;
  const char* after;
};

// One flat key can become an object several levels down, and keys with a shared target are merged:
// the golem's heart size and timer flag both end in lives_on_screen. The row with "new" shows that
// the presence of the version key decides and not its value.
const MigrateCase kMigrateCases[] = {
    {"flat keys move to their places",
     R"({"announcement_x": 0.3, "server": "EU-Germany"})",
     R"({"announcements": {"x": 0.3}, "server": {"name": "EU-Germany"}, "version": 2})"},
    {"golem keys share their objects",
     R"({"kitty_golem": {"lives": 3}, "kitty_golem_heart_px": 40, "kitty_golem_show_timer": false,
         "kitty_golem_hearts_x": 0.5, "mo_board_edge_opacity": 0.7})",
     R"({"encounters": {"kitty_golem": {"fight": {"lives": 3},
                                        "lives_on_screen": {"life_px": 40, "show_timer": false}},
                        "mursaat_overseer": {"board_edge_opacity": 0.7}},
         "lives_row": {"x": 0.5}, "version": 2})"},
    {"keys outside the table are dropped", R"({"announcement_y": 0.1, "unknown": 1})",
     R"({"announcements": {"y": 0.1}, "version": 2})"},
    {"a version 1 file keeps its flat keys as they are",
     R"({"version": 1, "announcement_x": 0.3})", R"({"version": 1, "announcement_x": 0.3})"},
    {"any version value counts", R"({"version": "new", "server": "EU-Germany"})",
     R"({"version": "new", "server": "EU-Germany"})"},
    {"not an object", R"([1, 2])", R"({"version": 2})"},
};

TEST(SettingsMigrate, RebuildsOnlyFilesWithoutAVersion) {
  for (const MigrateCase& c : kMigrateCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tsn::settings::migrate(Json::parse(c.before)), Json::parse(c.after));
  }
}

// ---------------------------------------------------------------------------
// Files, with owners of the test's own: "owned" keeps what it was handed and
// writes it back; the other rows have no owner, as the spine's do before their
// modules exist.
// ---------------------------------------------------------------------------

Json ownedMember = Json::object();

// Each row is a member's name with the function that takes it at load and the one that gives it at
// save. Null functions mean that the member is carried over as read. A member not listed here is
// not kept.
constexpr tsn::settings::MemberOwner kTestOwners[] = {
    {"ui", nullptr, nullptr},
    {"frame_cost", nullptr, nullptr},
    {"announcements", nullptr, nullptr},
    {"lives_row", nullptr, nullptr},
    {"palette", nullptr, nullptr},
    {"server",
     [](const Json& m) {
       // The member is stored even when it is refused in part, so the next save still writes it.
       ownedMember = m;
       // An owner that finds what it cannot take says so, as the golem's does.
       if (m.contains("refused")) tsn::settings::keepAside("the server's \"refused\" is not a setting");
     },
     [](Json& m) { m = ownedMember; }},
    {"encounters", nullptr, nullptr},
};

class SettingsFileTest : public tsn::testing::SettingsFolderTest {
 protected:
  // The table has static storage, so the base may refer to it for as long as it likes. ownedMember
  // is global and is emptied here, or a value from the last test would be saved in this one.
  SettingsFileTest() : SettingsFolderTest(kTestOwners) { ownedMember = Json::object(); }
};

// The keys come out sorted because the library stores objects in order by key. The size is counted
// in bytes, so the two-byte character in the name counts twice.
TEST_F(SettingsFileTest, WrittenTextHasSortedKeysTabsUtf8AndAFinalNewline) {
  const Json value = Json::parse(R"({"b": {"z": 1, "a": "Zoë"}, "a": [true, 0.5]})");
  const auto result = tsn::settings::writeJsonFile(settingsFile(), value, true);
  const std::string expected =
      "{\n\t\"a\": [\n\t\ttrue,\n\t\t0.5\n\t],\n\t\"b\": {\n\t\t\"a\": \"Zo\xC3\xAB\",\n\t\t\"z\": 1\n\t}\n}\n";
  EXPECT_EQ(result.error, 0u);
  EXPECT_EQ(result.bytesWritten, expected.size());
  EXPECT_EQ(readText(settingsFile()), expected);
}

TEST_F(SettingsFileTest, InvalidUtf8IsWrittenAsTheReplacementCharacter) {
  // A name cut to its byte limit in the middle of a character.
  const Json value = {{"name", "Zo\xC3"}, {"group", "a\xFF" "b"}};
  const auto result = tsn::settings::writeJsonFile(settingsFile(), value, true);
  EXPECT_EQ(result.error, 0u);
  EXPECT_EQ(readText(settingsFile()),
            "{\n\t\"group\": \"a\xEF\xBF\xBD" "b\",\n\t\"name\": \"Zo\xEF\xBF\xBD\"\n}\n");
}

// Without replace the write serves only new names. The refused write must leave no temporary
// behind either, which the listing of the folder at the end shows.
TEST_F(SettingsFileTest, WithoutReplaceAnExistingFileIsLeftAloneAndANewOneWritten) {
  writeText(settingsFile(), "old");
  const auto onto = tsn::settings::writeJsonFile(settingsFile(), Json::object(), false);
  EXPECT_NE(onto.error, 0u);
  EXPECT_EQ(readText(settingsFile()), "old");

  const auto fresh = tsn::settings::writeJsonFile(folder_ / "golem.json", Json::object(), false);
  EXPECT_EQ(fresh.error, 0u);
  EXPECT_EQ(readText(folder_ / "golem.json"), "{}\n");
  EXPECT_THAT(fileNames(folder_), ElementsAre("golem.json", "settings.json"));
}

struct ReadCase {
  const char* name;
  const char* text;  // null: no file at all
  // True only where the text is not valid JSON. A missing file and an array are no errors, and
  // every row must still give an object.
  bool reportsError;
};

TEST_F(SettingsFileTest, ReadingGivesAnObjectAndAnErrorOnlyWhenTheTextDoesNotParse) {
  const ReadCase cases[] = {
      {"no file", nullptr, false},
      {"an object", R"({"version": 2})", false},
      {"an array", "[1, 2]", false},
      {"cut short", R"({"version": 2)", true},
      {"a comment", "// mine\n{}", true},
      {"empty", "", true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the row before, so a row without text really has no file.
    std::filesystem::remove(settingsFile());
    if (c.text != nullptr) writeText(settingsFile(), c.text);
    std::string error;
    const Json value = tsn::settings::readJsonFile(settingsFile(), error);
    EXPECT_TRUE(value.is_object());
    EXPECT_EQ(!error.empty(), c.reportsError) << error;
    if (c.reportsError) {
      EXPECT_THAT(error, HasSubstr("parse error"));
    }
  }
}

// Nesting n arrays deep, inside the top-level object.
std::string nested(int depth) { return R"({"ui": )" + std::string(depth, '[') + std::string(depth, ']') + "}"; }

TEST_F(SettingsFileTest, ReadingRefusesADocumentTooDeepOrTooLargeAndSaysWhich) {
  using tsn::settings::ReadFailure;
  struct Case {
    const char* name;
    std::string text;
    ReadFailure failure;
    const char* error;  // a part of the error text
  };
  std::string large = R"({"a": ")";
  // 17 MiB of letters alone is past the limit, whatever the few characters around them add.
  large.append(17u * 1024u * 1024u, 'x');
  large += "\"}";
  std::string justFits = R"({"a": ")";
  // The opening text is 7 characters and the closing two are still to come, so 16,777,216 - 7 - 2
  // = 16,777,207 letters make exactly 16 MiB. One byte more would be refused.
  justFits.append(16u * 1024u * 1024u - justFits.size() - 2, 'x');
  justFits += "\"}";
  // The top-level object counts as a level: nested(63) makes 1 + 63 = 64 and is read, nested(64)
  // makes 65 and is refused.
  const Case cases[] = {
      {"64 levels, the object one of them", nested(63), ReadFailure::None, ""},
      {"65 levels", nested(64), ReadFailure::TooDeep, "it nests deeper than 64 levels"},
      {"10,000 nested arrays in 20 KB", nested(10000), ReadFailure::TooDeep, "it nests deeper than 64 levels"},
      {"16 MiB exactly", justFits, ReadFailure::None, ""},
      {"17 MiB", large, ReadFailure::TooLarge, "it is larger than 16 MiB"},
      {"cut short", R"({"version": 2)", ReadFailure::NotJson, "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(settingsFile(), c.text);
    std::string error;
    // Starts at a value that no row expects, so the success rows also prove that the function
    // writes it.
    ReadFailure failure = ReadFailure::Unreadable;
    const Json value = tsn::settings::readJsonFile(settingsFile(), error, &failure);
    EXPECT_TRUE(value.is_object());
    EXPECT_EQ(failure, c.failure);
    if (c.failure == ReadFailure::None) {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(value.empty());
    } else {
      EXPECT_THAT(error, HasSubstr(c.error));
      EXPECT_TRUE(value.empty());
    }
  }
}

// The same limits as seen through load: the file is moved to the unreadable name and one error
// gives the reason, where reading alone only reports it.
TEST_F(SettingsFileTest, ADocumentTooDeepOrTooLargeIsKeptAsideAtLoad) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  std::string large = R"({"a": ")";
  large.append(17u * 1024u * 1024u, 'x');
  large += "\"}";
  const Case cases[] = {
      {"10,000 nested arrays", nested(10000), "it nests deeper than 64 levels"},
      {"17 MiB", large, "it is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row. With the file kept from the row before, the second one would
    // get a numbered name.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    tsn::testing::settingsLoggedLines.clear();
    writeText(settingsFile(), c.text);
    tsn::settings::load();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], std::string("ERROR  settings.json would not load, using defaults: ") + c.error);
    // Compares sizes only, which shows that the file was kept whole and not cut at the limit.
    EXPECT_EQ(readText(folder_ / "settings.json.unreadable").size(), c.text.size());
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
  }
}

TEST_F(SettingsFileTest, EachUnreadableFileIsKeptUnderANumberOfItsOwn) {
  const std::string first = R"({"first": )";
  const std::string second = nested(100);
  const std::string third = R"({"third")";
  // Each pass breaks the file that the last save wrote, so three files are set aside in turn. The
  // first gets the plain name and the next ones get .2 and .3, and no earlier one is overwritten.
  for (const std::string& text : {first, second, third}) {
    writeText(settingsFile(), text);
    tsn::settings::load();
    tsn::settings::save();
  }
  EXPECT_EQ(readText(folder_ / "settings.json.unreadable"), first);
  EXPECT_EQ(readText(folder_ / "settings.json.unreadable.2"), second);
  EXPECT_EQ(readText(folder_ / "settings.json.unreadable.3"), third);
  EXPECT_EQ(written()["version"], 2);
}

// Migration comes before the owners are called: the flat text under "server" reaches its owner
// already as an object with a name. The file on disk changes form only when it is saved.
TEST_F(SettingsFileTest, AFlatFileIsWrittenBackAsVersionTwoWithItsValues) {
  writeText(settingsFile(), R"({"announcement_x": 0.3, "server": "EU-Germany"})");
  tsn::settings::load();
  EXPECT_EQ(ownedMember, Json::parse(R"({"name": "EU-Germany"})"));
  tsn::settings::save();
  std::string error;
  const Json written = tsn::settings::readJsonFile(settingsFile(), error);
  EXPECT_EQ(written["version"], 2);
  EXPECT_EQ(written["announcements"], Json::parse(R"({"x": 0.3})"));
  EXPECT_EQ(written["server"], Json::parse(R"({"name": "EU-Germany"})"));
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SettingsFileTest, MembersWithoutAnOwnerYetAreCarriedOverWhole) {
  // Contains keys and nested values that the tables here say nothing about, such as "later" with
  // its null. They must survive because the members are kept as JSON and not rebuilt from known
  // fields.
  const Json before = Json::parse(R"({
    "version": 2,
    "ui": {"open_sections": {"server": true}},
    "frame_cost": {"log_slow_frames": true, "slow_frame_ms": 40},
    "announcements": {"x": 0.3, "y": 0.2, "font_size": 22, "later": [1, {"deep": null}]},
    "lives_row": {"x": 0.5, "y": 0.9},
    "palette": {"colourblind_patterns": true},
    "encounters": {"kitty_golem": {"fight": {"lives": 3}}}
  })");
  writeText(settingsFile(), before.dump());
  tsn::settings::load();
  // The file may go away meanwhile: what was read is what is kept.
  std::filesystem::remove(settingsFile());
  tsn::settings::save();
  std::string error;
  Json written = tsn::settings::readJsonFile(settingsFile(), error);
  // The owned member is written by its owner, whatever the file held.
  written.erase("server");
  EXPECT_EQ(written, before);
}

TEST_F(SettingsFileTest, MembersOfTheWrongKindAndUnknownKeysAreNotKept) {
  // Three reasons to lose a member meet one to keep it: announcements and palette are listed but
  // are no objects, and "future" is an object but is not listed. Only lives_row is both.
  writeText(settingsFile(), R"({"version": 2, "announcements": [], "palette": 3, "future": {"a": 1},
                                "lives_row": {"x": 0.5}})");
  tsn::settings::load();
  tsn::settings::save();
  std::string error;
  Json written = tsn::settings::readJsonFile(settingsFile(), error);
  written.erase("server");
  written.erase("leaderboard");
  EXPECT_EQ(written, Json::parse(R"({"lives_row": {"x": 0.5}, "version": 2})"));
}

TEST_F(SettingsFileTest, AFileThatDoesNotParseIsKeptAsideAndReported) {
  const std::string broken = R"({"announcements": {"x": 0.3},)";
  writeText(settingsFile(), broken);
  tsn::settings::load();

  // The whole broken text is moved here byte for byte, so the user can still mend it by hand.
  const std::filesystem::path aside = folder_ / "settings.json.unreadable";
  EXPECT_EQ(readText(aside), broken);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_THAT(errors()[0], StartsWith("ERROR  settings.json would not load, using defaults: "));
  EXPECT_THAT(errors()[0], HasSubstr("parse error"));
  bool reported = false;
  // Looks for the line that names the new file. The error gives the cause and this line gives the
  // place, so both are needed to find the settings again.
  for (const LoggedLine& line : tsn::testing::settingsLoggedLines) {
    if (line.text.find("kept as") != std::string::npos) {
      reported = true;
      EXPECT_THAT(line.text, HasSubstr(aside.filename().string()));
    }
  }
  EXPECT_TRUE(reported) << "no line says where the file went";

  // A save after the failed load makes a new file with the defaults and must not touch the one set
  // aside.
  tsn::settings::save();
  std::string error;
  EXPECT_EQ(tsn::settings::readJsonFile(settingsFile(), error)["version"], 2);
  EXPECT_EQ(readText(aside), broken);
}

// ---------------------------------------------------------------------------
// Nothing the user had is lost
// ---------------------------------------------------------------------------

struct PartCase {
  // Files that parse but that load cannot take completely, so no parse error draws attention to
  // what would be lost.
  const char* name;
  const char* text;
};

// Each loads what it can, and would lose the rest at the next save.
const PartCase kTakenInPart[] = {
    {"no object at its top", R"([{"version": 2, "lives_row": {"x": 0.5}}])"},
    {"version 2 members without a version", R"({"lives_row": {"x": 0.5}, "ui": {"open_sections": {}}})"},
    {"a later version", R"({"version": 3, "lives_row": {"x": 0.5}, "rooms": {"a": 1}})"},
    {"a version that is no integer", R"({"version": "2", "lives_row": {"x": 0.5}})"},
    {"a member its owner could not take", R"({"version": 2, "server": {"name": "EU", "refused": 1}})"},
};

// Unlike a file that does not parse, this one is copied and not moved: after the load both names
// hold the same text. The save then replaces the original alone, so the copy keeps what the new
// file lacks.
TEST_F(SettingsFileTest, AFileLoadedInPartIsCopiedAsItWasBeforeTheSaveReplacesIt) {
  for (const PartCase& c : kTakenInPart) {
    SCOPED_TRACE(c.name);
    // Empties the folder between rows, so the copy found below was made by this row's load.
    for (const std::string& name : fileNames(folder_)) std::filesystem::remove(folder_ / name);
    tsn::testing::settingsLoggedLines.clear();
    writeText(settingsFile(), c.text);

    tsn::settings::load();
    const std::filesystem::path copy = folder_ / "settings.json.partly-read";
    EXPECT_EQ(readText(copy), c.text);
    EXPECT_EQ(readText(settingsFile()), c.text) << "the file keeps its place until a save";
    EXPECT_THAT(errors(), IsEmpty());
    const bool said = std::any_of(tsn::testing::settingsLoggedLines.begin(), tsn::testing::settingsLoggedLines.end(),
                                  [](const LoggedLine& line) {
                                    return line.text.find("did not load whole") != std::string::npos &&
                                           line.text.find("settings.json.partly-read") != std::string::npos;
                                  });
    EXPECT_TRUE(said) << "no line says why and where the copy went";

    tsn::settings::save();
    EXPECT_EQ(written()["version"], 2);
    EXPECT_EQ(readText(copy), c.text);
    // The save makes no second copy and leaves no temporary.
    EXPECT_THAT(fileNames(folder_), ElementsAre("settings.json", "settings.json.partly-read"));
  }
}

// The old flat form counts as read whole when all its keys have a new place. Loading it therefore
// makes no copy, although the save changes its layout.
TEST_F(SettingsFileTest, AFileTakenWholeLeavesNoCopy) {
  for (const char* text : {R"({"announcement_x": 0.3, "server": "EU-Germany"})",
                           R"({"version": 2, "lives_row": {"x": 0.5}, "server": {"name": "EU"}})"}) {
    SCOPED_TRACE(text);
    writeText(settingsFile(), text);
    tsn::settings::load();
    tsn::settings::save();
    EXPECT_THAT(fileNames(folder_), ElementsAre("settings.json"));
  }
}

constexpr std::uint32_t kHeld = 32;  // a sharing violation's number on Windows; any failure serves

struct KeptCase {
  const char* name;
  const char* text;
  // Changes a copy of the system's calls, which the test then installs. The captureless lambdas of
  // the table convert to this pointer type.
  void (*breakCall)(tsn::settings::FileCalls& calls);
};

// Each file could be neither read whole nor kept beside a new one.
const KeptCase kNeitherReadNorKept[] = {
    {"held open by another program", R"({"version": 2, "lives_row": {"x": 0.5}})",
     [](auto& calls) {
       // The read has to fail and so does the move, because load would otherwise set the unread
       // file aside and be free to write a new one.
       calls.read = [](const auto&, std::size_t, std::string&) { return kHeld; };
       calls.move = [](const auto&, const auto&, bool) { return kHeld; };
     }},
    {"not parsing, and not moved", R"({"lives_row": {"x": 0.5},)",
     [](auto& calls) { calls.move = [](const auto&, const auto&, bool) { return kHeld; }; }},
    {"read in part, and no copy made", R"({"version": 3, "lives_row": {"x": 0.5}})",
     [](auto& calls) { calls.createTemporary = [](const auto&, auto&) { return kHeld; }; }},
};

TEST_F(SettingsFileTest, AFileNeitherReadNorKeptIsNotSavedOverUntilTheNextLoad) {
  for (const KeptCase& c : kNeitherReadNorKept) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : fileNames(folder_)) std::filesystem::remove(folder_ / name);
    tsn::testing::settingsLoggedLines.clear();
    writeText(settingsFile(), c.text);
    tsn::settings::FileCalls calls = tsn::settings::systemFileCalls();
    c.breakCall(calls);
    tsn::settings::setFileCalls(calls);

    tsn::settings::load();
    // The real calls are back before the saves, so a save would succeed if it tried. The file
    // stays the same only because load remembered that it could not keep it.
    tsn::settings::setFileCalls(tsn::settings::systemFileCalls());
    tsn::settings::save();
    // A second save shows that the refusal lasts until the next load and that it is not reported
    // again.
    tsn::settings::save();
    EXPECT_EQ(readText(settingsFile()), c.text);
    EXPECT_THAT(fileNames(folder_), ElementsAre("settings.json"));
    const std::vector<std::string> lines = errors();
    const auto left = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("left as it is") != std::string::npos;
    });
    EXPECT_EQ(left, 1) << "said once, at load";

    // The next load that can read it works as ever.
    tsn::settings::load();
    // A load with working calls lifts the refusal. It takes the file whole, moves it aside or
    // copies it, as the row requires, and this save may then replace it.
    tsn::settings::save();
    EXPECT_EQ(written()["version"], 2);
  }
}

TEST_F(SettingsFileTest, ASaveItsReaderWouldRefuseIsWrittenCompactOrNotAtAll) {
  // Tab-indented past the bound (a line a level, each of 40 levels deeper in
  // tabs), compact well inside it.
  Json nested = 0;
  // Forty arrays around a 0 take 81 bytes when compact, so 11,000 of them stay under 1 MB.
  // Indented, one takes about 2,000 bytes, mostly tabs, and all of them about 22 MB. The depth
  // with the three containers around them is 43, inside the limit of 64 levels.
  for (int level = 0; level < 40; ++level) nested = Json::array({nested});
  Json many = Json::array();
  for (int i = 0; i < 11'000; ++i) many.push_back(nested);
  ownedMember = Json{{"many", many}};
  const Json whole = {{"server", ownedMember}, {"version", 2}};
  // Checks the test's own premise: if the indented text fitted, the compact form would not be
  // tried and the test would show nothing.
  ASSERT_GT(whole.dump(1, '\t').size(), tsn::settings::kMaxJsonBytes);
  tsn::settings::save();
  const std::uintmax_t size = std::filesystem::file_size(settingsFile());
  EXPECT_LE(size, tsn::settings::kMaxJsonBytes);
  EXPECT_THAT(errors(), IsEmpty());
  tsn::settings::load();
  EXPECT_EQ(ownedMember["many"].size(), 11'000u) << "the next load takes it";
  EXPECT_THAT(errors(), IsEmpty());

  const std::string before = readText(settingsFile());
  // The text alone fills the limit, and its quotes and keys go past it, so even the compact form
  // is too large.
  ownedMember = Json{{"name", std::string(tsn::settings::kMaxJsonBytes, 'a')}};
  tsn::settings::save();
  EXPECT_EQ(readText(settingsFile()), before) << "nothing written that would not be read";
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_THAT(errors()[0], StartsWith("ERROR  settings.json could not be saved, so these settings will not be kept: "));
}

// ---------------------------------------------------------------------------
// Faults in the file calls, made through the table of calls
// ---------------------------------------------------------------------------

constexpr std::uint32_t kFault = 5;

struct FaultCase {
  const char* name;
  // Breaks a single step and leaves the others real, so each row stops the save at a different
  // point.
  void (*breakCall)(tsn::settings::FileCalls& calls);
};

// The rows follow a save from its first call to its last. A later test takes the half write by its
// index, 2, so a row added above it would change what that test breaks.
const FaultCase kFaultCases[] = {
    {"temporary file not created",
     [](auto& calls) { calls.createTemporary = [](const auto&, auto&) { return kFault; }; }},
    {"temporary file not opened",
     [](auto& calls) { calls.open = [](const auto&, auto&) { return kFault; }; }},
    {"half written",
     [](auto& calls) {
       // Writes the first half for real and lets the system call set the count, then reports a
       // failure. The temporary holds cut-off text at that point, which must not reach the target.
       calls.write = [](std::intptr_t handle, const char* data, std::size_t size, std::size_t& written) {
         tsn::settings::systemFileCalls().write(handle, data, size / 2, written);
         return kFault;
       };
     }},
    {"not flushed", [](auto& calls) { calls.flush = [](std::intptr_t) { return kFault; }; }},
    {"not closed",
     [](auto& calls) {
       // Closes the handle for real before it reports the failure. A handle left open would leak
       // and could keep the temporary from being deleted.
       calls.close = [](std::intptr_t handle) {
         tsn::settings::systemFileCalls().close(handle);
         return kFault;
       };
     }},
    {"not moved", [](auto& calls) { calls.move = [](const auto&, const auto&, bool) { return kFault; }; }},
};

TEST_F(SettingsFileTest, AFailedSaveKeepsTheOldFileLeavesNoTemporaryAndSaysSo) {
  // The starting text is compared byte for byte after each fault, so even a rewrite with the same
  // values in another layout would be noticed.
  const std::string old = "{\n\t\"lives_row\": {\n\t\t\"x\": 0.5\n\t},\n\t\"version\": 2\n}\n";
  writeText(settingsFile(), old);
  tsn::settings::load();
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    tsn::settings::FileCalls calls = tsn::settings::systemFileCalls();
    c.breakCall(calls);
    tsn::settings::setFileCalls(calls);
    tsn::testing::settingsLoggedLines.clear();

    const auto result = tsn::settings::writeJsonFile(settingsFile(), Json::parse(R"({"a": "new"})"), true);
    // The direct write gives back the failing call's own error number. It logs nothing itself: the
    // single error expected below comes from the save.
    EXPECT_EQ(result.error, kFault);
    tsn::settings::save();

    EXPECT_EQ(readText(settingsFile()), old);
    EXPECT_THAT(fileNames(folder_), ElementsAre("settings.json"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0],
                StartsWith("ERROR  settings.json could not be saved, so these settings will not be kept: "));
  }
}

TEST_F(SettingsFileTest, AHalfWriteCountsTheBytesThatWentOut) {
  tsn::settings::FileCalls calls = tsn::settings::systemFileCalls();
  // Row 2 of the table is the half write.
  kFaultCases[2].breakCall(calls);
  tsn::settings::setFileCalls(calls);
  const auto result = tsn::settings::writeJsonFile(settingsFile(), Json::parse(R"({"a": "1234"})"), true);
  EXPECT_EQ(result.error, kFault);
  // The text is 17 bytes long, so half of it is 8 in whole numbers. The count reports what was
  // written before the failure, not what was asked for.
  EXPECT_EQ(result.bytesWritten, std::string("{\n\t\"a\": \"1234\"\n}\n").size() / 2);
}

// With no folder from the host, load has nothing to read and stays quiet. The save is the one that
// speaks, since only there would the user lose something, and it must not fall back to some other
// place in the test's folder.
TEST_F(SettingsFileTest, WithoutAFolderNothingIsReadOrWrittenAndTheSaveSaysSo) {
  tsn::testing::settingsHostFolder.clear();
  tsn::settings::load();
  tsn::settings::save();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_THAT(errors()[0], HasSubstr("will not be kept"));
  EXPECT_THAT(fileNames(folder_), IsEmpty());
}

}  // namespace

// settings.json with the spine's table of owners: each member reaches the module
// that owns it, and comes back from it at save.
#include "addon/settings_owners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "addon/encounter_table.h"
#include "core/bounded_json.h"
#include "fixtures/json_mutation.h"
#include "core/perf.h"
#include "drawing/palette.h"
#include "fixtures/settings_folder.h"
#include "framework/lives.h"
#include "framework/registry.h"
#include "leaderboard/leaderboard.h"
#include "server/lobby.h"
#include "ui/notices.h"
#include "ui/widgets.h"

namespace {

using tsn::settings::Json;
using tsn::testing::writeText;

// Runs settings load and save on a real file in a test folder, with the addon's own table of
// owners handed to the base fixture. Tests write a text, call load(), look at what the modules
// took, call save() and compare the file that written() gives back. The modules' state outlives a
// test, so it is put back to defaults on both sides of each one. Where fights matter, the
// encounters are created before the load and destroyed after the save. The last test does the same
// with randomly damaged files.
class SettingsOwnersTest : public tsn::testing::SettingsFolderTest {
 protected:
  SettingsOwnersTest() : SettingsFolderTest(tsn::addon::settingsOwners()) {}

  void SetUp() override {
    // The base is set up first and torn down last, so the owners are reset while the base's own
    // set-up is still in force.
    SettingsFolderTest::SetUp();
    resetOwners();
  }
  // What these tests read stays out of later tests' owners too.
  void TearDown() override {
    resetOwners();
    SettingsFolderTest::TearDown();
  }
  // The owners keep what an earlier test read: back to their defaults.
  static void resetOwners() {
    // Several defaults are spelled out here as members to read, so they must match what the tests
    // below expect of a file that says nothing: US-West, a lives row at (0.5, 0.75),
    // open_on_personal_best true.
    tsn::server::readSettings(Json{{"name", "US-West"}});
    tsn::notices::settings() = {};
    // The one "leaderboard" member is read in two parts, the names here and the window's settings
    // next, so both have to be reset.
    tsn::leaderboard::readSettings(Json{{"name", ""}, {"group", ""}});
    tsn::leaderboard::readWindowSettings(
        Json{{"window_shown", false}, {"open_on_personal_best", true}, {"encounter", 0}});
    tsn::lives_row::readSettings(Json{{"x", 0.5}, {"y", 0.75}});
    tsn::perf::detail::reset();
    tsn::ui::readOpenSections(Json{{"open_sections", Json::object()}});
    tsn::palette::resetToDefaults();
  }
};

TEST_F(SettingsOwnersTest, AFlatFileReachesTheLobbyAndIsWrittenBackAsVersionTwo) {
  // With no "version" the file counts as the flat layout: announcement_x becomes announcements.x,
  // and the server string becomes server.name.
  writeText(settingsFile(), R"({"announcement_x": 0.3, "server": "EU-Germany"})");
  tsn::settings::load();
  EXPECT_EQ(tsn::server::serverName(), "EU-Germany");
  tsn::settings::save();
  const Json file = written();
  EXPECT_EQ(file["version"], 2);
  // The expected numbers are floats because the notices hold floats: 0.3 read into one and widened
  // again is about 0.3000000119, which does not equal the double 0.3. The y and the font size were
  // not in the file and come from the defaults.
  EXPECT_EQ(file["announcements"], (Json{{"x", 0.3f}, {"y", 0.28f}, {"font_size", 40.0f}}));
  EXPECT_EQ(file["server"], Json::parse(R"({"name": "EU-Germany"})"));
  // The file had no leaderboard keys, yet the save writes that member with its defaults.
  EXPECT_EQ(file["leaderboard"]["window_shown"], false);
  EXPECT_THAT(errors(), ::testing::IsEmpty());
}

TEST_F(SettingsOwnersTest, AServerThisBuildDoesNotKnowIsWrittenBackAsTheDefault) {
  writeText(settingsFile(), R"({"version": 2, "server": {"name": "Mars"}})");
  tsn::settings::load();
  tsn::settings::save();
  // The unknown name is not carried over: the save asks the module, which still has the US-West
  // that resetOwners() gave it.
  EXPECT_EQ(written()["server"], Json::parse(R"({"name": "US-West"})"));
}

TEST_F(SettingsOwnersTest, LeaderboardNamesAreCutTo24BytesOnACharacterBoundary) {
  // 23 ASCII bytes, then a two-byte character that would end past the 24th byte.
  writeText(settingsFile(),
            R"({"version": 2, "leaderboard": {"name": "abcdefghijklmnopqrstuvwé", "group": "Zoë"}})");
  tsn::settings::load();
  // The é takes bytes 24 and 25, so a plain cut at 24 would leave half of it. The whole character
  // goes, and 23 bytes stay.
  EXPECT_EQ(tsn::leaderboard::name(), "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(tsn::leaderboard::group(), "Zoë");
}

TEST_F(SettingsOwnersTest, TheFlatLeaderboardKeysLandUnderLeaderboard) {
  // leaderboard_window turns into window_shown; the other four keys only lose their prefix.
  writeText(settingsFile(), R"({"leaderboard_name": "Kit", "leaderboard_group": "Night Owls",
                               "leaderboard_window": true, "leaderboard_open_on_personal_best": false,
                               "leaderboard_encounter": 17194})");
  tsn::settings::load();
  EXPECT_EQ(tsn::leaderboard::name(), "Kit");
  EXPECT_EQ(tsn::leaderboard::group(), "Night Owls");
  EXPECT_TRUE(tsn::leaderboard::windowSettings().shown);
  EXPECT_FALSE(tsn::leaderboard::windowSettings().openOnPersonalBest);
  EXPECT_EQ(tsn::leaderboard::windowSettings().encounter, 17194u);
  tsn::settings::save();
  const Json file = written();
  EXPECT_EQ(file["leaderboard"], Json::parse(R"({"encounter": 17194, "group": "Night Owls", "name": "Kit",
                                                 "open_on_personal_best": false, "window_shown": true})"));
  EXPECT_FALSE(file.contains("leaderboard_name"));
}

TEST_F(SettingsOwnersTest, WithoutAFileTheLeaderboardOpensOnAPersonalBest) {
  // No settings.json is written first, so the save makes the file from the modules' defaults
  // alone.
  tsn::settings::load();
  tsn::settings::save();
  EXPECT_EQ(written()["leaderboard"], Json::parse(R"({"encounter": 0, "group": "", "name": "",
                                                      "open_on_personal_best": true, "window_shown": false})"));
}

TEST_F(SettingsOwnersTest, TheAnnouncementsReachTheNoticesHeldToTheirRanges) {
  writeText(settingsFile(),
            R"({"version": 2, "announcements": {"x": 2, "y": 0.75, "font_size": 47}})");
  tsn::settings::load();
  // An x of 2 is held to the right edge, 1.
  EXPECT_EQ(tsn::notices::settings().x, 1.0f);
  EXPECT_EQ(tsn::notices::settings().y, 0.75f);
  // The size is moved to an accepted one rather than just capped: the default 40 is written back
  // as it is, while 47 becomes 52, the nearer of those two.
  EXPECT_EQ(tsn::notices::settings().fontSize, 52.0f);
  tsn::settings::save();
  // The save writes the values as held, not those the file gave.
  EXPECT_EQ(written()["announcements"], (Json{{"x", 1.0f}, {"y", 0.75f}, {"font_size", 52.0f}}));
}

TEST_F(SettingsOwnersTest, TheFrameCostAndTheOpenSectionsComeBackAsTheyWereRead) {
  writeText(settingsFile(), R"({"version": 2, "frame_cost": {"log_slow_frames": true, "slow_frame_ms": 0},
                               "ui": {"open_sections": {"performance": false, "colorblind": true}}})");
  tsn::settings::load();
  EXPECT_TRUE(tsn::perf::frameCost().logSlowFrames);
  // A threshold of 0 is a value like any other, not a sign for "unset".
  EXPECT_EQ(tsn::perf::frameCost().slowFrameMs, 0.0f);
  tsn::settings::save();
  const Json file = written();
  // The file said 0 and the expected text says 0.0; the comparison goes by value, so an integer
  // and a floating-point zero are equal.
  EXPECT_EQ(file["frame_cost"], Json::parse(R"({"log_slow_frames": true, "slow_frame_ms": 0.0})"));
  EXPECT_EQ(file["ui"], Json::parse(R"({"open_sections": {"colorblind": true, "performance": false}})"));
}

TEST_F(SettingsOwnersTest, AVersionOneFileLosesItsFlatKeys) {
  // These two flat keys do reach their modules in the first test, where the file has no "version".
  // Having that member is what stops them from being translated.
  writeText(settingsFile(), R"({"version": 1, "announcement_x": 0.3, "server": "EU-Germany"})");
  tsn::settings::load();
  tsn::settings::save();
  const Json file = written();
  // The flat x never reached the notices, which write their own default; the
  // file as it was is kept beside the new one.
  EXPECT_EQ(file["announcements"]["x"], 0.5f);
  EXPECT_FALSE(file.contains("announcement_x"));
  EXPECT_EQ(file["server"], Json::parse(R"({"name": "US-West"})"));
  EXPECT_EQ(tsn::testing::readText(folder_ / "settings.json.partly-read"),
            R"({"version": 1, "announcement_x": 0.3, "server": "EU-Germany"})");
}

TEST_F(SettingsOwnersTest, TheLivesRowIsReadHeldOnTheScreenAndWrittenWhole) {
  struct Case {
    const char* name;
    const char* file;
    // The lives_row member expected after the save, which also gives the position expected after
    // the load. It needs both x and y, because [] on a const Json requires the key to exist.
    Json written;
  };
  const Case cases[] = {
      {"a value off the screen, one of another kind", R"({"version": 2, "lives_row": {"x": 2, "y": "a"}})",
       Json{{"x", 1.0}, {"y", 0.75}}},
      {"the flat file's key", R"({"kitty_golem_hearts_x": 0.25})", Json{{"x", 0.25}, {"y", 0.75}}},
      {"both flat keys", R"({"kitty_golem_hearts_x": 0.25, "kitty_golem_hearts_y": 0.5})",
       Json{{"x", 0.25}, {"y", 0.5}}},
      {"no member", R"({"version": 2})", Json{{"x", 0.5}, {"y", 0.75}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The module keeps the position of the case before. Without this, "no member" would find
    // (0.25, 0.5) from "both flat keys" instead of the default.
    tsn::lives_row::readSettings(Json{{"x", 0.5}, {"y", 0.75}});
    writeText(settingsFile(), c.file);
    tsn::settings::load();
    const Json& x = c.written["x"];
    const Json& y = c.written["y"];
    // Exact comparison works since 0.25, 0.5, 0.75 and 1 are the same number as float and as
    // double.
    EXPECT_EQ(tsn::lives_row::position(), glm::vec2(x.get<float>(), y.get<float>()));
    tsn::settings::save();
    const Json file = written();
    EXPECT_EQ(file["version"], 2);
    EXPECT_EQ(file["lives_row"], c.written);
    EXPECT_FALSE(file.contains("kitty_golem_hearts_x"));
  }
}

TEST_F(SettingsOwnersTest, EveryMemberWithoutAModuleYetIsCarriedOverWhole) {
  Json before = Json::object();
  before["version"] = 2;
  for (const tsn::settings::MemberOwner& owner : tsn::addon::settingsOwners()) {
    // An owner with no read function has no module behind it. Its value holds its own key, so
    // members swapped with each other would show up as well as lost ones.
    if (owner.read == nullptr) before[owner.key] = Json{{"kept", owner.key}, {"deep", {{"a", {1}}}}};
  }
  writeText(settingsFile(), before.dump());
  tsn::settings::load();
  tsn::settings::save();
  Json file = written();
  for (const tsn::settings::MemberOwner& owner : tsn::addon::settingsOwners()) {
    // Owners with a module write their member even though this file had none; those are taken out
    // so that the rest can be compared in one go.
    if (owner.read != nullptr) file.erase(owner.key);
  }
  EXPECT_EQ(file, before);
}

// Members of fights this build drops (Deimos), and keys a fight does not know,
// come back from a save as they were.
TEST_F(SettingsOwnersTest, TheEncountersMemberComesBackWhole) {
  const Json encounters = Json::parse(R"({
    "cairn": {"a_key_of_its_own": [1, {"deep": "kept"}]},
    "mursaat_overseer": {},
    "escort": {"even_fog": true, "sanity_position": [0.5, 0.77]},
    "deimos": {"statues": 3},
    "kitty_golem": {"fight": {"lives": 4, "attacks": []}, "a_key_of_its_own": "kept"}
  })");
  writeText(settingsFile(), Json{{"version", 2}, {"encounters", encounters}}.dump());
  // The fights have to exist for the load to hand them their settings and for the save to collect
  // them, so both calls stand between create() and destroy().
  tsn::encounters::create(nullptr, tsn::addon::encounterConstructors());
  tsn::settings::load();
  tsn::settings::save();
  tsn::encounters::destroy();
  Json saved = written()["encounters"];
  // The golem's own keys are its fight as put in force and its on-screen options.
  const Json golem = saved["kitty_golem"];
  EXPECT_EQ(golem["a_key_of_its_own"], "kept");
  EXPECT_EQ(golem["fight"]["lives"], 4);
  // An empty list is a valid choice and stays empty; the default list does not take its place.
  EXPECT_EQ(golem["fight"]["attacks"], Json::array());
  // The file gave none of these, so the save adds them at their defaults.
  EXPECT_EQ(golem["lives_on_screen"], (Json{{"flash_percent", 35}, {"life_px", 52.0}, {"show_timer", true}}));
  saved.erase("kitty_golem");
  // Cairn's own key is the player's choice of numerals.
  EXPECT_EQ(saved["cairn"]["arabic_numerals"], false);
  // Each key the save added is checked and then erased, so that what remains must equal the input
  // exactly.
  saved["cairn"].erase("arabic_numerals");
  // The Overseer's are the player's look of its board.
  EXPECT_EQ(saved["mursaat_overseer"]["turn_column_px"], 6);
  EXPECT_FLOAT_EQ(saved["mursaat_overseer"]["board_edge_opacity"].get<float>(), 60.0f / 255.0f);
  EXPECT_FLOAT_EQ(saved["mursaat_overseer"]["board_inner_opacity"].get<float>(), 0.05f);
  for (const char* key : {"turn_column_px", "board_edge_opacity", "board_inner_opacity"}) {
    saved["mursaat_overseer"].erase(key);
  }
  Json others = encounters;
  others.erase("kitty_golem");
  // This covers Deimos, the escort, Cairn's unknown key, and the Overseer's member, which must
  // still be there as an empty object.
  EXPECT_EQ(saved, others);
  EXPECT_THAT(errors(), ::testing::IsEmpty());
}

// A golem whose list of attacks the fight cannot take gets the default list; the
// user's file is kept as it was before the save writes that.
TEST_F(SettingsOwnersTest, AGolemFightTheGolemCannotTakeWholeIsKeptAsItWas) {
  // The second case uses parentheses to get an array of 1001 copies of one attack; braces would
  // make a list of two elements.
  const Json cases[] = {
      Json{{"lives", 4}, {"attacks", "every one"}},
      Json{{"lives", 4}, {"attacks", Json(1001, Json{{"type", "reds"}})}},
  };
  for (const Json& fight : cases) {
    SCOPED_TRACE(fight["attacks"].is_string() ? "no list" : "a list too long");
    // The first case's copy would otherwise still lie under the name the second case checks.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(folder_ / "settings.json.partly-read");
    const std::string text = Json{{"version", 2}, {"encounters", {{"kitty_golem", {{"fight", fight}}}}}}.dump();
    writeText(settingsFile(), text);
    tsn::encounters::create(nullptr, tsn::addon::encounterConstructors());
    tsn::settings::load();
    tsn::settings::save();
    tsn::encounters::destroy();
    EXPECT_EQ(tsn::testing::readText(folder_ / "settings.json.partly-read"), text);
    EXPECT_TRUE(written()["encounters"]["kitty_golem"]["fight"]["attacks"].is_array());
  }
}

// ---------------------------------------------------------------------------
// Mutated files: load, save, load again
// ---------------------------------------------------------------------------

using tsn::testing::mutate;
using tsn::testing::mutateBytes;

// The old layout's keys that the fixture of that layout holds.
const Json kFlatFixtureKeys = {{"announcement_x", 0}, {"server", 0}, {"kitty_golem", 0}, {"kitty_golem_hearts_x", 0},
                               {"leaderboard_name", 0}};

std::uint32_t mutationSeed() {
  // Text that is not a number gives 0, which is a seed like any other.
  if (const char* given = std::getenv("TSN_SETTINGS_SEED")) return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// Whatever a mutated file holds: no crash, the save reads back whole at the next
// load (which then changes nothing), and the user's bytes are still somewhere in
// the folder unless the file was a version-2 object the load could take.
TEST_F(SettingsOwnersTest, MutatedFilesLoadSaveAndLoadAgainLosingNothing) {
  const std::uint32_t seed = mutationSeed();
  SCOPED_TRACE(fmt::format("seed {} (TSN_SETTINGS_SEED={} repeats it)", seed, seed));
  // The standard fixes this engine's sequence for a seed, and the draws in the loop use % rather
  // than a library distribution, whose results may differ between implementations. Adding or
  // moving a draw changes what an old seed produces.
  std::mt19937 engine(seed);
  const Json fixtures[] = {
      Json::parse(R"({"version": 2,
        "ui": {"open_sections": {"performance": true}},
        "frame_cost": {"log_slow_frames": true, "slow_frame_ms": 12},
        "announcements": {"x": 0.3, "y": 0.2, "font_size": 30},
        "lives_row": {"x": 0.5, "y": 0.9},
        "palette": {"colourblind_patterns": true},
        "server": {"name": "EU-Germany"},
        "encounters": {"kitty_golem": {"fight": {"lives": 4, "attacks": [{"type": "reds"}]},
                                       "lives_on_screen": {"life_px": 60}},
                       "escort": {"even_fog": true}},
        "leaderboard": {"name": "Zoë", "group": "g", "window_shown": true}})"),
      Json::parse(R"({"announcement_x": 0.3, "server": "EU-Germany", "kitty_golem": {"lives": 3},
                      "kitty_golem_hearts_x": 0.25, "leaderboard_name": "n"})"),
  };
  // Everything beside settings.json counts, under whatever name, so the checks do not depend on
  // how a kept copy is called.
  const auto asides = [&] {
    std::vector<std::string> names = tsn::testing::fileNames(folder_);
    std::erase(names, "settings.json");
    return names;
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    // An empty folder makes sure that any copy found later comes from this round. The owners are
    // not reset, so a member missing from this file may be saved with an earlier round's value;
    // the checks below therefore never compare with defaults.
    for (const std::string& name : tsn::testing::fileNames(folder_)) std::filesystem::remove(folder_ / name);
    Json document = fixtures[engine() % std::size(fixtures)];
    // Zero to two changes to the document, then zero to two to its bytes, so about one round in
    // nine tests an undamaged fixture. The count is drawn once, in the loop's first clause.
    for (unsigned i = 0, n = engine() % 3; i < n; ++i) mutate(document, engine);
    // Either compact or indented with tabs. Non-ASCII characters stay as raw bytes for mutateBytes
    // to break, and invalid UTF-8 left by mutate() is replaced, where dump() would otherwise
    // throw.
    std::string text = document.dump(engine() % 2 == 0 ? -1 : 1, '\t', false, Json::error_handler_t::replace);
    for (unsigned i = 0, n = engine() % 3; i < n; ++i) mutateBytes(text, engine);
    writeText(settingsFile(), text);

    tsn::encounters::create(nullptr, tsn::addon::encounterConstructors());
    tsn::settings::load();
    tsn::settings::save();
    tsn::encounters::destroy();

    const std::string saved = tsn::testing::readText(settingsFile());
    const std::vector<std::string> kept = asides();
    const bool keptAside = std::any_of(kept.begin(), kept.end(), [&](const std::string& name) {
      return tsn::testing::readText(folder_ / name) == text;
    });
    // The user's exact text is gone from the folder, which is allowed only if the load could take
    // the file.
    if (!keptAside && saved != text) {
      // Only a version-2 object, or one of the old layout's keys alone, may have
      // been taken, and so replaced.
      const tsn::json::BoundedRead read = tsn::json::readBounded(text, tsn::settings::kMaxJsonBytes, 64);
      // An object with no keys passes too, as there is nothing in it to lose.
      const auto oldLayoutOnly = [](const Json& value) {
        return std::all_of(value.items().begin(), value.items().end(), [](const auto& item) {
          return Json(kFlatFixtureKeys).contains(item.key());
        });
      };
      // A "version" must be 2; without one, a single key outside the flat fixture's fails the
      // check. A failure ends the whole test, not just this round.
      ASSERT_TRUE(read && read.value.is_object() &&
                  (read.value.contains("version") ? read.value["version"] == 2 : oldLayoutOnly(read.value)))
          << "a file neither kept nor taken whole was replaced:\n" << text.substr(0, 300);
    }
    // Such a file may be one the load complains about each time, so the checks for a clean second
    // load do not apply to it.
    if (saved == text && !keptAside && kept.empty()) continue;  // left as found, nothing saved

    // Drops the first load's complaints about the damaged file, so that errors() tells of the
    // second load only.
    tsn::testing::settingsLoggedLines.clear();
    tsn::encounters::create(nullptr, tsn::addon::encounterConstructors());
    tsn::settings::load();
    tsn::settings::save();
    tsn::encounters::destroy();
    EXPECT_THAT(errors(), ::testing::IsEmpty()) << "the save did not read back";
    // A new file beside the settings would mean the load could not take all of what the save had
    // just written.
    EXPECT_EQ(asides(), kept) << "the save did not read back whole";
    EXPECT_EQ(tsn::testing::readText(settingsFile()), saved) << "a second load and save changed it";
  }
}

}  // namespace

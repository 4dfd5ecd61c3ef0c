// The fights this build offers, as the spine's table makes them: which the
// registry keeps and in what order, each one's own values, and what a stand-in
// does until its fight is built.
#include "addon/encounter_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "core/pack_format.h"
#include "framework/encounter.h"
#include "framework/registry.h"

namespace {

using ::testing::ElementsAre;
using tsn::Encounter;

// Copies the text of each name, so that ElementsAre compares strings and not pointers.
std::vector<std::string> namesOf(std::span<Encounter* const> encounters) {
  std::vector<std::string> names;
  for (Encounter* encounter : encounters) names.emplace_back(encounter->name());
  return names;
}

// Deimos is constructed with the others but is missing from the registry's list. His row further
// down has availability 0, where the other raid fights have 2 or 3.
TEST(EncounterTable, TheRegistryKeepsTheOfferedFightsInCreationOrder) {
  tsn::testing::resetFakeHost();
  std::vector<std::string> made;
  for (tsn::encounters::Constructor construct : tsn::addon::encounterConstructors()) {
    // The fight made here is destroyed at the end of this statement, so its name is copied into a
    // string first.
    made.emplace_back(construct()->name());
  }
  EXPECT_THAT(made,
              ElementsAre("Cairn the Indomitable", "Mursaat Overseer", "Deimos", "Kitty Golem", "Escort"));

  // The registry builds its own fights from the same constructors; the ones made above are already
  // gone.
  tsn::encounters::create(tsn::testing::fakeHost().mumble.data(), tsn::addon::encounterConstructors());
  EXPECT_THAT(namesOf(tsn::encounters::list()),
              ElementsAre("Cairn the Indomitable", "Mursaat Overseer", "Kitty Golem", "Escort"));
  // The registry outlives a single test, so it is emptied here. The checks above are EXPECTs,
  // which carry on after a failure, so this line is still reached.
  tsn::encounters::destroy();
}

// The raid fights: every row but the training golem's, which has tests of its
// own. Cairn's and the Escort's mechanics are built (their own tests load
// them); the others are stand-ins.
std::vector<tsn::encounters::Constructor> standIns() {
  // Keeps constructors rather than fights, so every caller builds fresh ones and no state passes
  // between tests. Table order is kept, and the tests below index by it: Cairn 0, the Overseer 1,
  // Deimos 2, the Escort 3.
  std::vector<tsn::encounters::Constructor> fights;
  for (tsn::encounters::Constructor construct : tsn::addon::encounterConstructors()) {
    // Builds a fight just to read its name, then drops it.
    if (std::string(construct()->name()) != "Kitty Golem") fights.push_back(construct);
  }
  return fights;
}

TEST(EncounterTable, EachFightHasItsOwnValues) {
  struct Row {
    const char* name;
    std::uint32_t species;
    int availability;
    const char* key;
    const char* fall;
    float linger;
    bool leaderboard;
    int lives;
    std::uint32_t map;
    float centreX, centreY, radius, markerX, markerY, markerZ;
    const char* hint;
    // Counted as line breaks plus one, with 0 kept for an empty description.
    std::size_t descriptionLines;
    const char* pack;  // the pack it waits for, or none
  };
  // Matched to the fights by position, so a row must stand where its fight stands in standIns().
  const Row rows[] = {
      {"Cairn the Indomitable", 17194, 3, "cairn", "Cairn falls", 0, true, 1, 1188, 17482, 1588, 5000, 17825,
       2014, -1956, "Disable the Challenge Mote.", 3, nullptr},
      {"Mursaat Overseer", 17172, 2, "mursaat_overseer", "The Overseer resigns", 3300, true, 1, 1188, 2642, 3985,
       2600, 4127, 4915, -4164, "Disable the Challenge Mote.", 3, "mursaat_overseer"},
      {"Deimos", 17154, 0, "deimos", "Deimos falls", 1750, false, 3, 1188, -7675, 4675, 3500, -5648, 7459, -5099,
       "Enable the Challenge Mote.", 0, "deimos"},
      {"Escort", 16253, 2, "escort", "The heavy fog is lifting", 5000, true, 1, 1156, 9710, 21925, 13000, 9603,
       21968, -2958, "", 1, "escort"},
  };
  const auto constructors = standIns();
  // An ASSERT, because the loop indexes the constructors by row and would read past the end if
  // there were fewer fights than rows.
  ASSERT_EQ(constructors.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    const std::unique_ptr<Encounter> e = constructors[i]();
    EXPECT_STREQ(e->name(), r.name);
    EXPECT_EQ(e->bossSpecies(), r.species);
    EXPECT_EQ(e->availability(), r.availability);
    EXPECT_FALSE(e->isSolo());
    const tsn::pack_format::PackFile* pack = e->dataPack();
    // EXPECT_STREQ takes null pointers and holds two nulls equal, so Cairn's nullptr demands that
    // he has no pack, while a pack on one side alone fails.
    EXPECT_STREQ(pack != nullptr ? pack->name : nullptr, r.pack);
    EXPECT_STREQ(e->settingsKey(), r.key);
    EXPECT_STREQ(e->fallText(), r.fall);
    EXPECT_EQ(e->lingerTime(), r.linger);
    EXPECT_EQ(e->hasLeaderboard(), r.leaderboard);
    EXPECT_EQ(e->builtInLives.lives, r.lives);
    EXPECT_EQ(e->builtInLives.perMinute, 0.0f);
    // Read straight after construction, before any load or reset: the lives already start from the
    // built-in number.
    EXPECT_EQ(e->lives.maxLives, r.lives);
    const tsn::StagingArea* area = e->stagingArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->mapId, r.map);
    EXPECT_EQ(area->centreX, r.centreX);
    EXPECT_EQ(area->centreY, r.centreY);
    EXPECT_EQ(area->radius, r.radius);
    EXPECT_EQ(area->markerRange, 1000.0f);
    EXPECT_EQ(area->markerX, r.markerX);
    EXPECT_EQ(area->markerY, r.markerY);
    EXPECT_EQ(area->markerZ, r.markerZ);
    EXPECT_STREQ(area->hint, r.hint);
    const std::string description = area->description;
    // Two line breaks make three lines, as for Cairn; a text without a break makes one, as for the
    // Escort; Deimos's empty text gives 0 and not 1.
    EXPECT_EQ(description.empty() ? 0 : std::count(description.begin(), description.end(), '\n') + 1,
              static_cast<std::ptrdiff_t>(r.descriptionLines));
  }
}

TEST(EncounterTable, AStandInLoadsSayingSoAndItsResetStartsAFreshFight) {
  tsn::testing::resetFakeHost();
  tsn::log::begin();
  for (tsn::encounters::Constructor construct : standIns()) {
    const std::unique_ptr<Encounter> e = construct();
    // The fights that are built say so in their own words, in their own tests.
    static const std::set<std::string> built = {"Cairn the Indomitable", "Mursaat Overseer", "Deimos", "Escort"};
    if (built.count(e->name()) != 0) continue;
    SCOPED_TRACE(e->name());
    tsn::testing::fakeHost().lines.clear();
    e->load();
    EXPECT_THAT(tsn::testing::fakeHost().texts(),
                ElementsAre(std::string(e->name()) + ": its mechanics are not part of this build yet."));
    e->clock.start = std::chrono::steady_clock::now();
    e->clock.won = true;
    e->livesInForce = {4, 2.0f};
    e->failed = true;
    e->reset();
    EXPECT_FALSE(e->clock.start.has_value());
    EXPECT_FALSE(e->clock.won);
    EXPECT_FALSE(e->failed);
    EXPECT_EQ(e->lives.maxLives, 4);
    EXPECT_FLOAT_EQ(e->lives.current, 4.0f);
  }
  tsn::log::end();
}

// The fight is kept going only between the clock's start and the win: false before the start, true
// while running, false once won although the start is still set.
TEST(EncounterTable, TheEscortKeepsTheFightGoingWhileItsClockRuns) {
  const std::unique_ptr<Encounter> escort = standIns()[3]();
  EXPECT_FALSE(escort->keepsCombat());
  escort->clock.start = std::chrono::steady_clock::now();
  EXPECT_TRUE(escort->keepsCombat());
  escort->clock.won = true;
  EXPECT_FALSE(escort->keepsCombat());
  // The three fights before the Escort, each with its clock running, must answer false, so a
  // running clock alone is not enough.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::unique_ptr<Encounter> e = standIns()[i]();
    e->clock.start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e->keepsCombat()) << e->name();
  }
}

// Cairn, the Overseer and the Escort flash the screen after a loss; Deimos draws
// its lives itself.
class StandInOverlayTest : public tsn::testing::RecordingDrawingTest {};

TEST_F(StandInOverlayTest, AllButDeimosDrawTheSharedFlashAfterALoss) {
  useScreen(1280, 720);
  std::vector<std::string> flashed;
  for (tsn::encounters::Constructor construct : standIns()) {
    const std::unique_ptr<Encounter> e = construct();
    // A row and a flash need two lives at least.
    e->livesInForce = {3, 0.0f};
    // The lives in force reach the fight's own count through the reset, so they are set before it.
    // Without this, Cairn would keep his single built-in life.
    e->reset();
    // Started after the reset, which clears the clock.
    e->clock.start = std::chrono::steady_clock::now();
    // Leaves two of the three lives, so the overlay is drawn for a fight that has lost a life but
    // is not out of them.
    ASSERT_TRUE(e->lives.loseOne());
    // Called for its effect, the result dropped, so that the colours read below come from
    // drawOverlay alone.
    screenColours();
    e->drawOverlay(tsn::world_drawing::UiStarted);
    if (!screenColours().empty()) flashed.emplace_back(e->name());
  }
  // The golem is not among standIns(), so Deimos is the one fight tried here that must draw no
  // flash.
  EXPECT_THAT(flashed, ElementsAre("Cairn the Indomitable", "Mursaat Overseer", "Escort"));
}

}  // namespace

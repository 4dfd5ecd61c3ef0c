// The squad's difficulty over a lobby of the test's: what each frame applies to
// the loaded encounter and its lives, when it applies nothing, and the panel
// with which the commander (and only the commander) changes it.
#include "framework/difficulty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "framework/squad_lobby.h"
#include "ui/headless_imgui.h"

namespace {

using ::testing::ElementsAre;
using tsn::LivesSettings;
using tsn::server::EncounterSettings;
using tsn::testing::FakeEncounter;
using Json = nlohmann::json;

// The lobby files its settings under this number, so the second encounter takes the next one to
// keep the two entries apart.
constexpr std::uint32_t kSpecies = 17194;

class DifficultyTest : public ::testing::Test {
 protected:
  DifficultyTest() {
    encounter_.species = kSpecies;
    other_.species = kSpecies + 1;
  }
  // The difficulty module keeps what it last applied outside the fixture, so it has to forget
  // before a test as well as after it; otherwise one test's encounter and generation could make
  // the next test's first sync do nothing.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::difficulty::forget();
  }
  void TearDown() override { tsn::difficulty::forget(); }

  tsn::testing::FakeSquadLobby lobby_;
  FakeEncounter encounter_{LivesSettings{3, 0.0f}};
  FakeEncounter other_{LivesSettings{1, 0.0f}};
};

TEST_F(DifficultyTest, TheCommandersSettingsAreAppliedToTheEncounterAndItsLives) {
  // applied lists the values handed to the encounter, one entry per application. An empty list
  // means nothing was applied, which differs from a single empty object: there the encounter was
  // told to use its own values.
  struct Case {
    const char* name;
    std::optional<EncounterSettings> settings;
    bool solo;
    bool custom;
    std::vector<Json> applied;
    int lives;
    float perMinute;
  };
  const Json values = {{"speed", 2}, {"lives", 5}, {"lives_per_minute", 1.5}};
  // Whatever is not "tsn" counts as custom, even a name such as "hard". Limits bind the lives but
  // not the values passed on: 40 lives and -2 a minute reach the encounter unchanged, while the
  // lives in force become 10 and 0. For "tsn" the stored values are ignored.
  const Case cases[] = {
      {"no settings for the encounter", std::nullopt, false, false, {Json::object()}, 3, 0.0f},
      {"the built-in difficulty", EncounterSettings{"tsn", values}, false, false, {Json::object()}, 3, 0.0f},
      {"the commander's own", EncounterSettings{"custom", values}, false, true, {values}, 5, 1.5f},
      {"a difficulty this build does not know", EncounterSettings{"hard", values}, false, true, {values}, 5, 1.5f},
      {"values that are no object", EncounterSettings{"custom", Json::array({1, 2})}, false, true,
       {Json::object()}, 3, 0.0f},
      {"lives out of range, held", EncounterSettings{"custom", {{"lives", 40}, {"lives_per_minute", -2}}}, false,
       true, {{{"lives", 40}, {"lives_per_minute", -2}}}, 10, 0.0f},
      {"a solo encounter", EncounterSettings{"custom", values}, true, false, {}, 3, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The generation does not move between cases, and a new local encounter may get the address of
    // the last one, so without forgetting, sync could take a case for one it has already applied.
    tsn::difficulty::forget();
    FakeEncounter encounter{LivesSettings{3, 0.0f}};
    encounter.species = kSpecies;
    encounter.solo = c.solo;
    lobby_.state.settings.clear();
    if (c.settings) lobby_.state.settings[kSpecies] = *c.settings;
    tsn::difficulty::sync(&encounter);
    EXPECT_EQ(tsn::difficulty::isCustom(), c.custom);
    EXPECT_EQ(encounter.applied, c.applied);
    EXPECT_EQ(encounter.livesInForce.lives, c.lives);
    EXPECT_FLOAT_EQ(encounter.livesInForce.perMinute, c.perMinute);
    // No fight has started: the lives in play follow at once.
    EXPECT_EQ(encounter.lives.maxLives, c.lives);
    // The current lives are refilled along with the maximum, so five lives mean 5 of 5 and not 3
    // of 5.
    EXPECT_FLOAT_EQ(encounter.lives.current, static_cast<float>(c.lives));
  }
}

TEST_F(DifficultyTest, ItAppliesOnlyWhenTheSettingsOrTheEncounterChange) {
  lobby_.state.settings[kSpecies] = {"custom", {{"lives", 2}}};
  // sync tells changed settings by this number, so a test that rewrites the settings of the loaded
  // encounter has to raise it, as is done further down.
  lobby_.state.generation = 7;
  tsn::difficulty::sync(&encounter_);
  tsn::difficulty::sync(&encounter_);
  EXPECT_EQ(encounter_.applied.size(), 1u) << "an unchanged generation applies nothing";

  lobby_.state.settings[kSpecies] = {"tsn", Json::object()};
  ++lobby_.state.generation;
  tsn::difficulty::sync(&encounter_);
  EXPECT_THAT(encounter_.applied, ElementsAre(Json{{"lives", 2}}, Json::object()));
  EXPECT_FALSE(tsn::difficulty::isCustom());

  // Another encounter, the same generation: applied at once.
  lobby_.state.settings[kSpecies + 1] = {"custom", {{"lives", 4}}};
  tsn::difficulty::sync(&other_);
  EXPECT_THAT(other_.applied, ElementsAre(Json{{"lives", 4}}));
  EXPECT_TRUE(tsn::difficulty::isCustom());

  // None loaded: nothing is custom.
  tsn::difficulty::sync(nullptr);
  EXPECT_FALSE(tsn::difficulty::isCustom());

  // Forgotten, as the registry does before its encounters go: the next sync
  // applies even to the same encounter at the same generation.
  tsn::difficulty::sync(&other_);
  tsn::difficulty::forget();
  tsn::difficulty::sync(&other_);
  // Three applications: the first sync, the one after no encounter was loaded, and the one after
  // forgetting.
  EXPECT_EQ(other_.applied.size(), 3u);
}

TEST_F(DifficultyTest, ADuringTheFightChangeWaitsForTheResetToReachTheLivesInPlay) {
  // A clock with a start marks the fight as running, which is what holds the new lives back: 6 are
  // in force at once, but 3 stay in play until the reset.
  encounter_.clock.start = std::chrono::steady_clock::now();
  lobby_.state.settings[kSpecies] = {"custom", {{"lives", 6}}};
  tsn::difficulty::sync(&encounter_);
  EXPECT_EQ(encounter_.livesInForce.lives, 6);
  EXPECT_EQ(encounter_.lives.maxLives, 3);
  encounter_.reset();
  EXPECT_EQ(encounter_.lives.maxLives, 6);
  EXPECT_FLOAT_EQ(encounter_.lives.current, 6.0f);
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------

// The panel drawn frame by frame in a window of its own, with clicks at its radio
// buttons where they are laid out.
class DifficultyPanelTest : public DifficultyTest {
 protected:
  // The origin is taken before the panel draws, as click measures from it. The ids are asked for
  // in the same window, since ImGui mixes the window's id stack into them; elsewhere the same
  // labels would give other ids.
  void frame() {
    imgui_.frame([&] {
      origin_ = ImGui::GetCursorScreenPos();
      tsn::difficulty::drawSettings(&encounter_);
      custom_ = ImGui::GetID("Custom");
      tsn_ = ImGui::GetID("TSN");
    });
  }
  // A click at a radio button: "TSN" or "Custom".
  void click(const char* radio) {
    // A first frame lays the panel out, so that origin_ and the ids are known before the mouse
    // moves.
    frame();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
    // The radio buttons sit one text line below the origin, and two while the difficulty is
    // custom.
    const float rows = tsn::difficulty::isCustom() ? 2.0f : 1.0f;
    const float frameHeight = ImGui::GetFrameHeight();
    // A radio button's circle fills a square as high as a frame, so half of that height past the
    // label hits its centre. For "Custom" the whole TSN button, with its label and both spacings,
    // is skipped as well.
    float x = origin_.x + ImGui::CalcTextSize("Difficulty:").x + style.ItemSpacing.x + frameHeight * 0.5f;
    if (std::string(radio) == "Custom") {
      x += frameHeight + style.ItemInnerSpacing.x + ImGui::CalcTextSize("TSN").x + style.ItemSpacing.x;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, origin_.y + line * rows + frameHeight * 0.5f);
    frame();
    // Disabled or not, the radio button is the one under the mouse.
    ASSERT_EQ(GImGui->HoveredId, std::string(radio) == "Custom" ? custom_ : tsn_);
    // Press and release get a frame each, because ImGui reports the click when the button is let
    // go over the item.
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
    frame();
  }

  tsn::testing::HeadlessImGui imgui_;
  ImVec2 origin_;
  ImGuiID custom_ = 0, tsn_ = 0;
};

TEST_F(DifficultyPanelTest, OnlyTheCommanderChangesTheDifficulty) {
  struct Case {
    const char* name;
    bool commander;
    bool startCustom;
    const char* radio;
    bool gameplayEdited;
    std::vector<std::pair<unsigned, std::string>> sent;  // id, "difficulty values"
    bool custom;
  };
  // nlohmann's objects keep their keys sorted, so the dumped text is stable: the lives come before
  // the speed that the encounter's editor supplies.
  const std::string edited = R"({"lives":3,"lives_per_minute":0.0,"speed":1})";
  const Case cases[] = {
      {"a member's click on Custom", false, false, "Custom", false, {}, false},
      {"a member's click on TSN", false, true, "TSN", false, {}, true},
      {"the commander picks Custom, unedited", true, false, "Custom", false,
       {{kSpecies, "custom " + edited}}, true},
      {"the commander picks TSN", true, true, "TSN", false, {{kSpecies, "tsn {}"}}, false},
      {"the commander picks what is in force", true, false, "TSN", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::difficulty::forget();
    // A fresh state drops what the previous case sent; the list of sent settings would otherwise
    // grow from case to case.
    lobby_.state = {};
    lobby_.state.commander = c.commander;
    if (c.startCustom) lobby_.state.settings[kSpecies] = {"custom", {{"lives", 3}}};
    encounter_.editedSettings = {{"speed", 1}};
    encounter_.editedAs.clear();
    tsn::difficulty::sync(&encounter_);
    ASSERT_EQ(tsn::difficulty::isCustom(), c.startCustom);
    click(c.radio);
    std::vector<std::pair<unsigned, std::string>> sent;
    for (const auto& [id, settings] : lobby_.state.sent) {
      sent.emplace_back(id, settings.difficulty + " " + settings.values.dump());
    }
    EXPECT_EQ(sent, c.sent);
    // There is no sync after the click, so the panel itself has to show the commander's choice at
    // once.
    EXPECT_EQ(tsn::difficulty::isCustom(), c.custom);
    ASSERT_FALSE(encounter_.editedAs.empty());
    EXPECT_EQ(encounter_.editedAs.back(), c.commander) << "the editors are editable only for the commander";
  }
}

TEST_F(DifficultyPanelTest, AnEditOfTheGameplaySwitchesToCustomAndTheNextFrameAppliesIt) {
  lobby_.state.commander = true;
  tsn::difficulty::sync(&encounter_);
  // Drops what the first sync applied, so that the check at the end sees just the application that
  // follows the edit.
  encounter_.applied.clear();
  encounter_.editedSettings = {{"speed", 4}};
  // The edit is reported for a single frame; left on, a later frame would count as a further edit.
  encounter_.editChanges = true;
  frame();
  encounter_.editChanges = false;
  EXPECT_TRUE(tsn::difficulty::isCustom());
  ASSERT_EQ(lobby_.state.sent.size(), 1u);
  EXPECT_EQ(lobby_.state.sent[0].second.difficulty, "custom");
  EXPECT_EQ(lobby_.state.sent[0].second.values, Json::parse(R"({"speed":4,"lives":3,"lives_per_minute":0.0})"));

  tsn::difficulty::sync(&encounter_);
  EXPECT_THAT(encounter_.applied, ElementsAre(lobby_.state.sent[0].second.values));
  EXPECT_TRUE(tsn::difficulty::isCustom());
}

TEST_F(DifficultyPanelTest, ASoloEncounterHasNoPanel) {
  encounter_.solo = true;
  lobby_.state.commander = true;
  // Even a commander with an edit waiting gets neither editors nor a message when the encounter is
  // solo.
  encounter_.editChanges = true;
  frame();
  EXPECT_TRUE(encounter_.editedAs.empty());
  EXPECT_TRUE(lobby_.state.sent.empty());
}

}  // namespace

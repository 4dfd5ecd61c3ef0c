// The golem's object in settings.json, read in its older forms and written back,
// and what the golem draws at the interface's moments: the red flash, the row of
// lives and the timer under it, as the recording pipelines receive them.
#include "encounters/kitty_golem/golem_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/palette.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "framework/lives.h"
#include "ui/headless_imgui.h"

namespace {

using Json = nlohmann::json;
using tsn::kitty_golem::KittyGolem;

// Every test starts from a reset fake host and a freshly begun log, so the warnings it reads with
// warningsSince() are its own. The log is ended again in TearDown, which pairs each begin with one
// end even when an expectation failed.
class GolemSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
  }
  void TearDown() override { tsn::log::end(); }
};

TEST_F(GolemSettingsTest, TheOnScreenOptionsReadTolerantlyFromEitherBlockAndAreHeld) {
  struct Case {
    const char* name;
    const char* object;
    float lifePx;
    bool showTimer;
    int flashPercent;
  };
  // The expected values show the rules: a missing or wrongly typed option keeps its default (52,
  // true, 35), life_px is held in 20 to 200, and flash_percent goes no lower than 0. A fraction is
  // cut, not rounded, so 50.7 gives 50. The older block counts only when the newer key is absent
  // altogether: "lives_on_screen": 3 still hides the older heart_px of 80.
  const Case cases[] = {
      {"nothing", "{}", 52, true, 35},
      {"the older block", R"({"hearts_on_screen": {"heart_px": 80}})", 80, true, 35},
      {"both blocks: only the newer", R"({"lives_on_screen": {"life_px": 60}, "hearts_on_screen": {"heart_px": 80}})",
       60, true, 35},
      {"the older key in the newer block", R"({"lives_on_screen": {"heart_px": 80}})", 52, true, 35},
      {"a newer block that is no object", R"({"lives_on_screen": 3, "hearts_on_screen": {"heart_px": 80}})", 52,
       true, 35},
      {"life_px 500", R"({"lives_on_screen": {"life_px": 500}})", 200, true, 35},
      {"life_px 1", R"({"lives_on_screen": {"life_px": 1}})", 20, true, 35},
      {"flash_percent -5", R"({"lives_on_screen": {"flash_percent": -5}})", 52, true, 0},
      {"flash_percent 50.7", R"({"lives_on_screen": {"flash_percent": 50.7}})", 52, true, 50},
      {"show_timer the string no", R"({"lives_on_screen": {"show_timer": "no"}})", 52, true, 35},
      {"show_timer false", R"({"lives_on_screen": {"show_timer": false, "life_px": "big"}})", 52, false, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KittyGolem golem;
    // No object in the table has a "fight" key, so the encounter written before the read has to
    // equal the one written after it.
    const Json before = golem.writeEncounter();
    golem.readVisualSettings(Json::parse(c.object));
    EXPECT_FLOAT_EQ(golem.lifePx, c.lifePx);
    EXPECT_EQ(golem.showTimer, c.showTimer);
    EXPECT_EQ(golem.flashPercent, c.flashPercent);
    EXPECT_EQ(golem.writeEncounter(), before) << "no fight, no change to the encounter";
    // Holding an option in its bounds or passing over a wrong type is silent, unlike the fight's
    // own lives, which warn in the next test.
    EXPECT_THAT(tsn::testing::warningsSince(), ::testing::IsEmpty());
  }
}

TEST_F(GolemSettingsTest, TheFightIsReadAsAGolemDocument) {
  KittyGolem golem;
  // 15 lives are over the limit, so the header gets 10 and one warning names both numbers. An
  // empty attacks array is a valid list and leaves the golem with no attacks.
  golem.readVisualSettings(Json{{"fight", {{"lives", 15}, {"title", "From the file"}, {"attacks", Json::array()}}}});
  EXPECT_EQ(golem.header.lives, 10);
  EXPECT_EQ(golem.header.title, "From the file");
  EXPECT_TRUE(golem.attacks.empty());
  EXPECT_THAT(tsn::testing::warningsSince(), ::testing::Contains("Kitty Golem.lives cannot be 15, using 10"));
}

TEST_F(GolemSettingsTest, WhatIsWrittenKeepsTheObjectsOtherKeysAndReadsBackTheSame) {
  KittyGolem golem;
  golem.header.lives = 6;
  golem.header.title = "Kept";
  // 75.5 is exact in both float and double, so the number compared in the JSON below needs no
  // tolerance.
  golem.lifePx = 75.5f;
  golem.showTimer = false;
  golem.flashPercent = 12;
  // Both keys are ones the writer has to leave alone, which means it adds to the object it is
  // given and does not build a new one. The old heart_px of 90 does no harm there: once
  // "lives_on_screen" is written, reading takes only that block.
  Json object = {{"hearts_on_screen", {{"heart_px", 90}}}, {"a_key_of_its_own", 1}};
  golem.writeVisualSettings(object);
  EXPECT_EQ(object, (Json{{"a_key_of_its_own", 1},
                          {"fight", golem.writeEncounter()},
                          {"hearts_on_screen", {{"heart_px", 90}}},
                          {"lives_on_screen", {{"flash_percent", 12}, {"life_px", 75.5}, {"show_timer", false}}}}));

  // A second golem, still at its defaults, does the reading, so values equal to the first one's
  // can only have come through the object.
  KittyGolem read;
  read.readVisualSettings(object);
  EXPECT_EQ(read.writeEncounter(), golem.writeEncounter());
  EXPECT_FLOAT_EQ(read.lifePx, 75.5f);
  EXPECT_FALSE(read.showTimer);
  EXPECT_EQ(read.flashPercent, 12);
  EXPECT_THAT(tsn::testing::warningsSince(), ::testing::IsEmpty());
}

TEST_F(GolemSettingsTest, TheOptionsHoldWhatTheyEditInItsBounds) {
  tsn::testing::HeadlessImGui imgui;
  KittyGolem golem;
  // The values are set on the golem directly and skip the bounds applied on reading. A single
  // frame of the options, without any input, has to bring them back: 500 to 200 and -3 to 0.
  golem.lifePx = 500.0f;
  golem.flashPercent = -3;
  imgui.frame([&] { golem.drawVisualSettings(); });
  EXPECT_FLOAT_EQ(golem.lifePx, 200.0f);
  EXPECT_EQ(golem.flashPercent, 0);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

class GolemDrawing : public tsn::testing::PaletteDrawingTest {
 protected:
  void SetUp() override {
    PaletteDrawingTest::SetUp();
    useScreen(1280, 720);
  }
  // The screen vertices sent since the last look, as bytes to compare.
  std::string screenBytes() {
    // The drawing is ended before the vertices are read, and both recorded lists are cleared
    // afterwards, so each call returns only what was drawn since the one before.
    drawnUntilEnd();
    const auto& vertices = text_.screenVertices;
    std::string bytes(vertices.size() * sizeof(tsn::graphics::ScreenVertex), '\0');
    // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
    if (!vertices.empty()) std::memcpy(bytes.data(), vertices.data(), bytes.size());
    text_.screenVertices.clear();
    text_.screenColours.clear();
    return bytes;
  }
};

TEST_F(GolemDrawing, TheTimerStandsUnderTheRowInWhite) {
  KittyGolem golem;
  golem.lifePx = 60.0f;
  // The row's default place on a 1280 x 720 screen, the text half a life and 8 under it.
  const glm::vec2 centre{640.0f, 540.0f};
  // Half of the 60 px life is 30, and with the gap of 8 the text's centre lies at y = 578.
  const glm::vec2 text{640.0f, 540.0f + 30.0f + 8.0f};
  struct Case {
    const char* name;
    bool underWay;
    std::optional<float> frozenMs;
    std::optional<std::string> last;
    bool showTimer;
    const char* shown;  // null: the row alone
  };
  // The frozen time replaces the running clock, so the text is the same on every run: 65432 ms is
  // one minute and 5.432 seconds, shown as 1:05.4.
  const Case cases[] = {
      {"a fight under way, its time frozen", true, 65432.0f, std::nullopt, true, "1:05.4"},
      {"between fights, after a win", false, std::nullopt, "0:12.3 - kill", true, "Last: 0:12.3 - kill"},
      {"before any fight has ended", false, std::nullopt, std::nullopt, true, nullptr},
      {"the timer off, during a fight", true, 65432.0f, std::nullopt, false, nullptr},
      {"the timer off, between fights", false, std::nullopt, "0:12.3 - kill", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One golem serves all the cases, so the start left by an earlier case has to go first. A
    // clock with a start is what makes a fight under way.
    golem.clock.start.reset();
    if (c.underWay) golem.clock.start = std::chrono::steady_clock::now();
    golem.frozenFightMs = c.frozenMs;
    golem.lastFightText = c.last;
    golem.showTimer = c.showTimer;
    golem.draw(tsn::world_drawing::BeforeWindows);
    const std::string drawn = screenBytes();

    // The expected picture is made by calling the row directly with the same centre and size, then
    // compared byte for byte with what draw() sent.
    golem.lives.drawRow(centre, 60.0f);
    const std::string row = screenBytes();
    ASSERT_FALSE(row.empty());
    if (c.shown == nullptr) {
      EXPECT_TRUE(drawn == row) << "the row alone";
      continue;
    }
    // screenBytes() emptied the record, so the row is drawn again before the text. Both then lie
    // in one recording, in the order draw() has to send them.
    golem.lives.drawRow(centre, 60.0f);
    tsn::graphics::drawText(text, c.shown, 0xFFFFFFFFu, 40.0f, 1);
    const std::string withText = screenBytes();
    // If the text added no vertices, the comparison below would pass with the row alone.
    ASSERT_GT(withText.size(), row.size());
    EXPECT_TRUE(drawn == withText) << "the row, then the text at size 40 in family 1";
  }
}

TEST_F(GolemDrawing, TheFlashFollowsItsPercentAndOtherMomentsDrawNothingOnScreen) {
  KittyGolem golem;
  ASSERT_TRUE(golem.lives.loseOne());
  // With a last fight's text present the timer has something to show, so its absence at the
  // moments tried below means something.
  golem.lastFightText = "0:12.3 - kill";
  struct Case {
    int percent;
    std::vector<std::string> tints;
  };
  // The palette's "danger" at alpha (int)(percent / 100 x 255) just after the loss.
  const Case cases[] = {{35, {"592323EB"}}, {100, {"FF2323EB"}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    golem.flashPercent = c.percent;
    golem.draw(tsn::world_drawing::UiStarted);
    EXPECT_EQ(screenColours(), c.tints);
  }
  for (const int moment : {0, 2, 5}) golem.draw(moment);
  EXPECT_THAT(screenColours(), ::testing::IsEmpty());
}

}  // namespace

// Staging frame by frame over the fake game: which encounter the player is at,
// which one is staged, the two-second stand on the marker, the fade in combat;
// then the marker as the recording pipelines receive it, the disc at moment 0
// and the panel's lines at moment 3.
#include "framework/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "core/pack_format.h"
#include "drawing/screen_drawing.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"
#include "framework/area.h"
#include "framework/registry.h"
#include "framework/squad_lobby.h"
#include "game/game_records.h"
#include "ui/headless_imgui.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::StagingArea;
using tsn::testing::FakeEncounter;

constexpr std::uint32_t kBastion = 1188;
constexpr std::uint32_t kStronghold = 1156;
constexpr const char* kDescription = "One short line\nA line that is longer than it\n";

// Fixture with one character, a lobby and three encounters, registered in the order Alpha, Beta,
// Gamma. Tests move the player or the map, let play() run frames, then compare log lines, the
// active encounter and the recorded drawing.
class StagingTest : public tsn::testing::RecordingDrawingTest {
 protected:
  void SetUp() override {
    RecordingDrawingTest::SetUp();
    game_.characterList = list_.address();
    list_.own = &own_;
    list_.publish();
    tsn::testing::fakeHost().setMapId(kBastion);
    tsn::encounters::create(tsn::testing::fakeHost().mumble.data(), {});
    // Alpha's and Beta's areas overlap between x 4000 and 8000; Gamma is on another map.
    alpha_ = &add("Alpha", kBastion, {kBastion, 4000, 0, 4000, 1000, 3000, 0, 0, "Disable the Challenge Mote.",
                                      kDescription});
    // 8000 minus and plus 4000 gives 4000 to 12000 on x, so 5000 lies in both areas and 10000 in
    // Beta's alone. Being added after Alpha, Beta loses where both apply.
    beta_ = &add("Beta", kBastion, {kBastion, 8000, 0, 4000, 1000, 9000, 0, 0, "", ""});
    // Gamma's area is centred on the origin and its marker is there too, so a position wrongly
    // read as (0, 0, 0) on this map shows up in the tests.
    gamma_ = &add("Gamma", kStronghold, {kStronghold, 0, 0, 1000, 1000, 0, 0, 0, "", ""});
    tsn::testing::fakeHost().lines.clear();
  }
  void TearDown() override {
    tsn::encounters::destroy();
    RecordingDrawingTest::TearDown();
  }

  FakeEncounter& add(const char* label, std::uint32_t mapId, StagingArea area) {
    auto encounter = std::make_unique<FakeEncounter>();
    encounter->label = label;
    encounter->mapId = mapId;
    encounter->staging = area;
    // Taken before the move: the unique_ptr is empty afterwards, but the object itself stays where
    // it is, so the reference remains good while the registry keeps the encounter.
    FakeEncounter& kept = *encounter;
    tsn::encounters::add(std::move(encounter));
    return kept;
  }

  void standAt(float x, float y) { own_.agent.position = {x, y, 0.0f}; }
  // Frames of the update, each followed by the panel's layout as moment 3 makes it.
  void play(float ms, float dt = 50.0f) {
    // Runs ms / dt updates, rounded up: play(1950) makes 39 frames of 50 ms and play(0) makes
    // none, which the disc test uses for rows without a stand.
    for (float t = 0.0f; t < ms; t += dt) {
      tsn::staging::update(dt);
      // The result is dropped but the call matters: laying the panel out establishes the height
      // that later updates slide by.
      tsn::staging::panelLines();
    }
  }
  static std::vector<std::string> logged() { return tsn::testing::fakeHost().texts(); }
  static void clearLog() { tsn::testing::fakeHost().lines.clear(); }
  static const char* active() {
    tsn::Encounter* encounter = tsn::staging::activeEncounter();
    return encounter != nullptr ? encounter->name() : "none";
  }

  tsn::testing::FakeSquadLobby lobby_;
  tsn::testing::FakeGame game_;
  tsn::testing::FakeCharacterList list_;
  tsn::testing::FakeCharacter own_{1};
  FakeEncounter* alpha_ = nullptr;
  FakeEncounter* beta_ = nullptr;
  FakeEncounter* gamma_ = nullptr;
};

// ---------------------------------------------------------------------------
// Where the player stands
// ---------------------------------------------------------------------------

TEST_F(StagingTest, TheAreaEnteredLastIsStagedAndKeptUntilAnUnstagedBossIsNear) {
  struct Move {
    const char* name;
    std::uint32_t map;
    float x, y;
    const char* active;
    std::vector<std::string> lines;
  };
  // The rows are one continuous walk and their order matters. Beta, staged in the second row, is
  // hidden on the other map but remembered: back on its map it is active again without a new log
  // line. The circle at (-1706, 3095) does nothing on the other map and makes staging forget Beta
  // on its own map.
  const Move moves[] = {
      {"where two areas overlap the earlier wins", kBastion, 5000, 0, "Alpha",
       {"in the staging area of: Alpha"}},
      {"into the later one only", kBastion, 10000, 0, "Beta", {"in the staging area of: Beta"}},
      {"out of every area, it stays staged", kBastion, 20000, 20000, "Beta", {}},
      {"another map: nothing runs, nothing is forgotten", kStronghold, 20000, 20000, "none", {}},
      {"an unstaged boss's circle on another map", kStronghold, -1706, 3095, "none", {}},
      {"back on its map", kBastion, 20000, 20000, "Beta", {}},
      {"an unstaged boss's circle", kBastion, -1706, 3095, "none",
       {"in the area of unstaged Samarog, forgetting Beta"}},
      {"its other circle, with nothing staged", kBastion, -4475, 3182, "none", {}},
      {"an area on the other map", kStronghold, 100, 100, "Gamma", {"in the staging area of: Gamma"}},
  };
  tsn::staging::setEnabled(true);
  clearLog();
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    tsn::testing::fakeHost().setMapId(m.map);
    standAt(m.x, m.y);
    play(50.0f);
    EXPECT_STREQ(active(), m.active);
    EXPECT_EQ(logged(), m.lines);
    clearLog();
  }
}

TEST_F(StagingTest, WhileOffNothingIsStagedAndTurningOffForgetsTheStagedEncounter) {
  standAt(3000, 500);
  play(100.0f);
  EXPECT_STREQ(active(), "none");
  EXPECT_THAT(logged(), IsEmpty());

  tsn::staging::setEnabled(true);
  EXPECT_STREQ(active(), "none") << "the checkbox stages at the next update";
  play(50.0f);
  EXPECT_STREQ(active(), "Alpha");
  // Off and on again with no update in between: the staged encounter has to be dropped at once,
  // not at some later frame that would find staging on again.
  tsn::staging::setEnabled(false);
  tsn::staging::setEnabled(true);
  EXPECT_STREQ(active(), "none");
  // Outside the areas a remembered encounter would remain active, as the walk above shows for
  // Beta. Getting "none" here therefore proves that Alpha was really forgotten and not merely
  // hidden.
  standAt(20000, 20000);
  play(50.0f);
  EXPECT_STREQ(active(), "none") << "off, it forgot; outside every area nothing stages again";
  EXPECT_THAT(logged(), ElementsAre("staging: enabled", "in the staging area of: Alpha", "staging: disabled",
                                    "staging: enabled"));
}

TEST_F(StagingTest, TwoSecondsOnTheMarkerToggleOnceAndStageInTheSameUpdate) {
  standAt(3000 + 60, 0);  // on the marker, within 90 horizontally
  play(1950.0f);
  EXPECT_THAT(logged(), IsEmpty());
  play(50.0f);
  // Both lines come from one 50 ms frame, the fortieth on the marker: the toggle takes effect
  // before the areas are looked at, so no extra frame passes between enabling and staging.
  EXPECT_THAT(logged(), ElementsAre("staging: enabled", "in the staging area of: Alpha"));
  EXPECT_STREQ(active(), "Alpha");

  clearLog();
  // Long enough for three more stands, which would log if the stand restarted without the player
  // leaving the marker.
  play(6000.0f);
  EXPECT_THAT(logged(), IsEmpty()) << "staying on it does nothing more";

  // Off the marker for a moment: the stand drains ten times as fast as it fills.
  standAt(3000 + 200, 0);
  // After the toggle a full stand is needed again: 200 is beyond the 90 of the marker, and after
  // these two frames away 1950 ms still do nothing while 2000 ms switch staging off.
  play(100.0f);
  standAt(3000, 0);
  play(1950.0f);
  EXPECT_THAT(logged(), IsEmpty());
  play(50.0f);
  EXPECT_THAT(logged(), ElementsAre("staging: disabled"));
  EXPECT_STREQ(active(), "none");

  // Half a stand, a moment off, then on again: 50 ms off drained 500 ms of it.
  clearLog();
  standAt(3000 + 200, 0);
  play(50.0f);
  standAt(3000, 0);
  // Counted through: 1000 ms gained, 500 drained by the one frame off the marker, 500 left.
  // Another 1450 make 1950, still short, and the last 50 complete the 2000.
  play(1000.0f);
  standAt(3000 + 200, 0);
  play(50.0f);
  standAt(3000, 0);
  play(1450.0f);
  EXPECT_THAT(logged(), IsEmpty());
  play(50.0f);
  EXPECT_THAT(logged(), ElementsAre("staging: enabled", "in the staging area of: Alpha"));
}

TEST_F(StagingTest, InCombatTheMarkerFadesOutAndStandingOnItDoesNothing) {
  standAt(3000, 0);
  play(500.0f);
  tsn::testing::fakeHost().setInCombat(true);
  play(450.0f);
  drawnUntilEnd();
  decals_.drawn.clear();
  tsn::staging::drawMarker(0);
  drawnUntilEnd();
  // One marking is the ring by itself. A stand still in progress would add a second, smaller disc,
  // as the disc test shows.
  EXPECT_EQ(decals_.drawn.size(), 1u) << "almost faded, the stand drained";
  play(50.0f);
  tsn::staging::drawMarker(0);
  tsn::staging::drawMarker(3);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty()) << "faded out within 500 ms";
  play(3000.0f);
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_STREQ(active(), "none");
}

TEST_F(StagingTest, ACharacterWithoutAnAgentOrNoCharacterStandsNowhere) {
  struct Case {
    const char* name;
    bool hasCharacter;
  };
  const Case cases[] = {{"an agent not given yet", true}, {"no character", false}};
  // (0, 0, 0), what a missing agent would read as, is in Gamma's area.
  tsn::testing::fakeHost().setMapId(kStronghold);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::staging::forget();
    tsn::staging::setEnabled(true);
    clearLog();
    standAt(0, 0);
    own_.agentAnswers = false;
    list_.own = c.hasCharacter ? &own_ : nullptr;
    // Longer than a full stand on purpose. Gamma's marker is at the origin, so a character wrongly
    // placed there would be staged and, after 2000 ms, would switch staging off; either leaves a
    // log line.
    play(3000.0f);
    EXPECT_STREQ(active(), "none");
    EXPECT_THAT(logged(), IsEmpty()) << "no staging and no error line";
    tsn::staging::drawMarker(0);
    tsn::staging::drawMarker(3);
    EXPECT_THAT(drawnUntilEnd(), IsEmpty());
  }
  own_.agentAnswers = true;
  list_.own = &own_;
}

TEST_F(StagingTest, TheCheckboxTurnsItOnAndTheNextUpdateStages) {
  standAt(3000, 500);
  play(50.0f);
  tsn::testing::HeadlessImGui imgui;
  ImGuiID box = 0;
  const auto frame = [&] {
    imgui.frame([&] {
      tsn::staging::drawEnabledOption();
      // The id is hashed from the label and the window's current id stack, so it has to be taken
      // inside the frame, beside the checkbox it names.
      box = ImGui::GetID("TSN Enabled");
    });
  };
  frame();
  // The activation is queued for a later frame, which is why the checkbox is drawn once beforehand
  // and again afterwards.
  ImGui::ActivateItemByID(box);
  frame();
  frame();
  EXPECT_TRUE(tsn::staging::isEnabled());
  EXPECT_THAT(logged(), ElementsAre("staging: enabled"));
  EXPECT_STREQ(active(), "none");
  play(50.0f);
  EXPECT_STREQ(active(), "Alpha");
}

// ---------------------------------------------------------------------------
// The disc
// ---------------------------------------------------------------------------

TEST_F(StagingTest, TheDiscShowsOnOrOffAndTheStandGrowingInsideIt) {
  struct Case {
    const char* name;
    bool enabled;
    float fadeMs;    // the time in the area, out of combat, before drawing
    float standMs;   // of it, on the marker
    std::vector<std::string> markings;  // "radius edge fill width"
  };
  // The inner disc grows with the stand: 500 of 2000 ms give a quarter of the radius 90, or 22.5,
  // and 1000 ms give 45. It has the colour of the state being switched to, 78DC5A while off and
  // E1E1E1 while on. The leading byte is alpha: half way through the 500 ms fade EB becomes 75 and
  // 28 becomes 14.
  const Case cases[] = {
      {"off", false, 1000, 0, {"90.0 F5E1E1E1 28E1E1E1 3.0"}},
      {"on", true, 1000, 0, {"90.0 EB78DC5A 2878DC5A 3.0"}},
      {"on at half fade", true, 250, 0, {"90.0 7578DC5A 1478DC5A 3.0"}},
      {"off, a quarter of the stand", false, 1000, 500, {"90.0 F5E1E1E1 28E1E1E1 3.0", "22.5 00000000 6E78DC5A 0.0"}},
      {"on, half the stand", true, 1000, 1000, {"90.0 EB78DC5A 2878DC5A 3.0", "45.0 00000000 6EE1E1E1 0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the fade from nothing; without this the half-fade row would inherit the full fade of
    // the row before.
    tsn::staging::forget();
    tsn::staging::setEnabled(c.enabled);
    standAt(3000, 500);
    play(c.fadeMs - c.standMs);
    standAt(3000, 0);
    play(c.standMs);
    drawnUntilEnd();
    decals_.drawn.clear();
    tsn::staging::drawMarker(0);
    drawnUntilEnd();
    std::vector<std::string> markings;
    for (const tsn::graphics::GroundMarking& m : decals_.drawn) {
      EXPECT_EQ(m.kind, tsn::Area::Circle);
      EXPECT_FLOAT_EQ(m.reach, 120.0f);
      EXPECT_FLOAT_EQ(m.position[0], 3000.0f);
      EXPECT_FLOAT_EQ(m.position[1], 0.0f);
      markings.push_back(fmt::format("{:.1f} {:08X} {:08X} {:.1f}", m.a, m.edgeColour, m.fillColour, m.edgeWidth));
    }
    EXPECT_EQ(markings, c.markings);
  }
}

TEST_F(StagingTest, OtherMomentsAndNoAreaDrawNothing) {
  standAt(3000, 0);
  play(1000.0f);
  drawnUntilEnd();
  for (int moment : {1, 2, 4, 5}) tsn::staging::drawMarker(moment);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());
  standAt(20000, 20000);
  play(50.0f);
  tsn::staging::drawMarker(0);
  tsn::staging::drawMarker(3);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------

struct Line {
  std::string text;
  std::uint32_t colour;
  float size;
  int family;
  float y;
};
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << fmt::format("{{\"{}\", {:08X}, {}, {}, {:.2f}}}", l.text, l.colour, l.size, l.family, l.y);
}
// Heights are written in the tables with two decimals, so they match within 0.01; text, colour,
// size and family must be identical.
bool operator==(const Line& a, const Line& b) {
  return a.text == b.text && a.colour == b.colour && a.size == b.size && a.family == b.family &&
         std::abs(a.y - b.y) < 0.01f;
}

std::vector<Line> panel() {
  std::vector<Line> lines;
  for (const tsn::staging::PanelLine& l : tsn::staging::panelLines()) {
    lines.push_back({l.text, l.colour, l.size, l.family, l.offset.y});
  }
  return lines;
}

TEST_F(StagingTest, ThePanelFoldsOutAsThePlayerComesNearAndSaysWhatStandsInTheWay) {
  const tsn::pack_format::PackFile pack{"alpha", "", 0};
  struct Case {
    const char* name;
    float distance;  // from the marker
    bool enabled;
    // 1 shows the coming-soon line unless the lobby's closed beta is open, 2 adds the open-beta
    // warning, 3 shows neither.
    int availability;
    bool solo;
    bool joined;
    bool withPack;
    std::vector<Line> lines;
    bool betaOpen = false;  // the lobby's closed beta
  };
  const Line title{"Tessarine", 0xEB78C8EB, 24, 0, 0};
  const Line name{"Alpha", 0xEBFFFFFF, 32, 1, 0};
  const auto at = [](Line line, float y) {
    line.y = y;
    return line;
  };
  const std::vector<Line> description = {{"One short line", 0xF5CDE8F5, 24, 0, -89.03f},
                                         {"A line that is longer than it", 0xF5CDE8F5, 24, 0, -66.77f}};
  const Case cases[] = {
      {"far: the title and the name", 2500, false, 3, false, false, false, {at(title, -40.80f), at(name, -14.84f)}},
      {"near", 500, false, 3, false, false, false,
        {at(title, -74.19f), at(name, -48.22f), {"Stand here to enable", 0xF0D2D2D2, 24, 0, -11.13f}}},
      {"on, not joined", 500, true, 3, false, false, false,
        {at(title, -174.34f), at(name, -148.38f),
                 {"Disable the Challenge Mote.", 0xEBFFFFFF, 24, 0, -122.41f}, description[0], description[1],
                 {"Not connected, ready", 0xEB5AAAEB, 24, 0, -33.38f},
                 {"Stand here to disable", 0xF0D2D2D2, 24, 0, -11.13f}}},
      {"coming soon, without the closed beta", 500, true, 1, false, false, false,
        {at(title, -118.70f), at(name, -92.74f), {"Coming soon...", 0xEBFFFFFF, 24, 0, -66.77f},
                 {"Not connected, ready", 0xEB5AAAEB, 24, 0, -33.38f},
                 {"Stand here to disable", 0xF0D2D2D2, 24, 0, -11.13f}}},
      {"closed beta, open to the lobby", 500, true, 1, false, true, false,
        {at(title, -174.34f), at(name, -148.38f),
                 {"Disable the Challenge Mote.", 0xEBFFFFFF, 24, 0, -122.41f}, description[0], description[1],
                 {"4/10 connected to US-West, 38 ms", 0xEB78DC5A, 24, 0, -33.38f},
                 {"Stand here to disable", 0xF0D2D2D2, 24, 0, -11.13f}},
        true},
      {"open beta, joined", 500, true, 2, false, true, false,
        {at(title, -196.60f), at(name, -170.63f),
                 {"Open beta: encounter balance may change", 0xF53C46EB, 24, 0, -144.67f},
                 {"Disable the Challenge Mote.", 0xEBFFFFFF, 24, 0, -122.41f}, description[0], description[1],
                 {"4/10 connected to US-West, 38 ms", 0xEB78DC5A, 24, 0, -33.38f},
                 {"Stand here to disable", 0xF0D2D2D2, 24, 0, -11.13f}}},
      {"a pack on its way, joined", 500, true, 3, false, true, true,
        {at(title, -174.34f), at(name, -148.38f),
                 {"Disable the Challenge Mote.", 0xEBFFFFFF, 24, 0, -122.41f}, description[0], description[1],
                 {"Downloading the encounter, 40%", 0xEB5AAAEB, 24, 0, -33.38f},
                 {"Stand here to disable", 0xF0D2D2D2, 24, 0, -11.13f}}},
      {"solo", 500, true, 3, true, false, false,
        {at(title, -174.34f), at(name, -148.38f),
                 {"Disable the Challenge Mote.", 0xEBFFFFFF, 24, 0, -122.41f}, description[0], description[1],
                 {"Enabled", 0xEB78DC5A, 24, 0, -33.38f}, {"Stand here to disable", 0xF0D2D2D2, 24, 0, -11.13f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::staging::forget();
    tsn::staging::setEnabled(c.enabled);
    alpha_->availabilityValue = c.availability;
    alpha_->solo = c.solo;
    // Points at the test's local pack. The last row has none, so the pointer is null again before
    // pack goes out of scope.
    alpha_->pack = c.withPack ? &pack : nullptr;
    lobby_.state.joined = c.joined;
    lobby_.state.betaOpen = c.betaOpen;
    lobby_.state.statusLine = c.joined ? "4/10 connected to US-West, 38 ms" : "Not connected, ready";
    // Set in every row, yet expected only where the encounter has a pack; there it replaces the
    // connection line.
    lobby_.state.packStatus = "Downloading the encounter, 40%";
    // Out of Beta's area, the distance along y.
    standAt(3000, -c.distance);
    // Enough for the fade and for the tallest row to slide out: the open-beta panel is 196.60 -
    // 40.80 = 155.80 higher than the folded one, about 390 ms at 0.4 a millisecond.
    play(1000.0f);
    EXPECT_EQ(panel(), c.lines);
  }
}

TEST_F(StagingTest, TheDescriptionReadsLeftAlignedAndEveryOtherLineCentred) {
  tsn::staging::setEnabled(true);
  standAt(3000, -500);
  play(1000.0f);
  std::vector<float> leftEdges;
  for (const tsn::staging::PanelLine& line : tsn::staging::panelLines()) {
    const float width = tsn::graphics::textWidth(line.text.c_str(), line.size, line.family);
    if (line.colour == 0xF5CDE8F5) {
      // offset.x is the middle of a line, so half the width leads to its left edge. The
      // description is recognised by its colour.
      leftEdges.push_back(line.offset.x - width * 0.5f);
    } else {
      EXPECT_EQ(line.offset.x, 0.0f) << line.text;
    }
  }
  ASSERT_EQ(leftEdges.size(), 2u);
  EXPECT_LT(leftEdges[1], 0.0f);
  EXPECT_NEAR(leftEdges[0], leftEdges[1], 0.01f);
}

TEST_F(StagingTest, ThePanelOpensAtTheRangeAndClosesOnlyBeyondItAndAHundred) {
  struct Step {
    const char* name;
    float distance;
    std::size_t lines;
  };
  // The steps build on each other: at 1050 the panel is open in the third step and closed in the
  // last, depending on which side the player came from. Two lines are the title and the name, the
  // third is the invitation to stand on the marker.
  const Step steps[] = {
      {"just outside the range", 1001, 2},
      {"at the range", 1000, 3},
      {"fifty beyond it, still open", 1050, 3},
      {"a hundred beyond, still open", 1100, 3},
      {"just past that: it folds", 1101, 2},
      {"back inside the hysteresis: stays closed", 1050, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    standAt(3000, -s.distance);
    play(500.0f);
    EXPECT_EQ(panel().size(), s.lines);
  }
}

TEST_F(StagingTest, TheLinesSlideOutAtAFixedSpeedAndFadeWithTheDistance) {
  standAt(3000, -500);
  play(50.0f);  // the panel is laid out once: its height is known from here on
  const std::vector<Line> first = panel();
  ASSERT_EQ(first.size(), 2u);
  // 33.38 to reveal at 0.4 a millisecond: about 84 ms.
  play(50.0f);
  EXPECT_EQ(panel().size(), 3u);
  // After 50 ms 20 of the 33.38 are revealed, so the line exists with part of its alpha; the next
  // frame makes it 40, which is past the end.
  const Line stand = panel()[2];
  EXPECT_GT(stand.colour >> 24, 0u);
  EXPECT_LT(stand.colour >> 24, 0xF0u) << "partly revealed";
  play(50.0f);
  EXPECT_EQ(panel()[2].colour >> 24, 0xF0u);

  // Towards the far end the whole panel fades: at 3250 a half of each alpha.
  standAt(3000, -3250);
  play(1000.0f);
  EXPECT_EQ(panel()[0].colour, 0x7578C8EBu);
  standAt(3000, -3500);
  // A single frame suffices, because this fade depends on the distance and not on elapsed time.
  play(50.0f);
  EXPECT_THAT(panel(), IsEmpty());
}

TEST_F(StagingTest, TheMarkerDrawsEachShownLineAsADepthTestedLabel) {
  tsn::staging::setEnabled(true);
  standAt(3000, -500);
  play(1000.0f);
  useScreen(1280, 720);
  screenColours();
  tsn::staging::drawMarker(3);
  std::vector<std::string> expected;
  for (const tsn::staging::PanelLine& line : tsn::staging::panelLines()) {
    expected.push_back(fmt::format("{:08X}", line.colour));
  }
  // Guards against comparing two empty lists: title, name, instruction, two description lines,
  // status and invitation make seven.
  EXPECT_EQ(expected.size(), 7u);
  EXPECT_EQ(screenColours(), expected);
}

}  // namespace

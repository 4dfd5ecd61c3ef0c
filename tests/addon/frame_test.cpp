/*
 * Drives the addon's update, moment, render and window-message entry points over a fake host and
 * test services, and checks when an encounter loads, resets, leaves and unloads. The tests set the
 * conditions through fakeHost() and testWorld(), advance the test clock with step or run, and then
 * read currentEncounter and the counters the fake encounter keeps. Frame state is global, so it is
 * reset on both sides of a test, and a test that reuses an encounter unloads it between cases.
 * Timed rules are probed just short of their limit and then at or just past it.
 */
#include "addon/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addon/encounter_table.h"
#include "addon/lifecycle.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "fixtures/test_services.h"
#include "framework/fake_packs.h"
#include "game/combat_tracker.h"
#include "game/effect_hook.h"
#include "packs/packs.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using tsn::addon::currentEncounter;
using tsn::testing::FakeEncounter;
using tsn::testing::fakeHost;
using tsn::testing::testWorld;

// A loaded addon on map 1188, in gameplay, with the frame driven by a test clock.
class FrameTest : public ::testing::Test {
 protected:
  // The doubles are reset before the addon starts, and the encounter is staged only after that, so
  // the update here is the first to see it.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::testing::resetTestWorld();
    tsn::addon::resetFrameState();
    fakeHost().setMapId(1188);
    ASSERT_TRUE(tsn::addon::start());
    testWorld().staged = &encounter_;
    testWorld().joined = true;
    tsn::addon::update();  // the first update: dt 0
  }
  // Runs while encounter_ is still alive, which matters because currentEncounter may still point
  // at it.
  void TearDown() override {
    tsn::addon::stop();
    tsn::addon::resetFrameState();
  }

  // Advances the clock and runs one update.
  void step(float ms) {
    // Milliseconds become whole microseconds before they are added, so 16 gives 16000 and anything
    // finer than a microsecond is cut off.
    testWorld().now += std::chrono::microseconds(static_cast<long long>(ms * 1000.0f));
    tsn::addon::update();
  }
  // Takes whole steps until totalMs is reached, so the time rounds up: run(3000) is 30 updates,
  // while run(250) would be 3 updates and 300 ms.
  void run(float totalMs, float stepMs = 100.0f) {
    for (float t = 0.0f; t < totalMs; t += stepMs) step(stepMs);
  }
  // Needs an encounter already running. It includes one 16 ms update so that the frame sees the
  // combat flag, which is why tests take their reset baseline after calling it.
  void startFight() {
    encounter_.clock.start = std::chrono::steady_clock::now();
    fakeHost().setInCombat(true);
    step(16);
  }

  // Staged by address, and compared by address with currentEncounter. A new one is built for each
  // test, so its counters start afresh.
  FakeEncounter encounter_;
};

TEST_F(FrameTest, LeavingTheStagingAreaLingersOnTheSameMap) {
  encounter_.linger = 3300.0f;
  step(16);
  ASSERT_EQ(currentEncounter, &encounter_);
  EXPECT_EQ(encounter_.loads, 1);

  testWorld().staged = nullptr;
  step(16);
  EXPECT_TRUE(encounter_.leaving);
  EXPECT_EQ(encounter_.resets, 1);
  run(3000);
  EXPECT_EQ(currentEncounter, &encounter_);
  EXPECT_EQ(encounter_.unloads, 0);
  // 3000 ms of leaving was short of the 3300 ms linger; 500 ms more passes it.
  run(500);
  EXPECT_EQ(currentEncounter, nullptr);
  EXPECT_EQ(encounter_.unloads, 1);
  EXPECT_GE(encounter_.msLeaving, 3300.0f);
}

// The linger holds only on the encounter's own map: one 16 ms update after the map id changes is
// enough to unload, with nearly all of the 3300 ms left.
TEST_F(FrameTest, LeavingTheMapUnloadsAtOnce) {
  encounter_.linger = 3300.0f;
  step(16);
  testWorld().staged = nullptr;
  step(16);
  ASSERT_TRUE(encounter_.leaving);
  fakeHost().setMapId(1154);
  step(16);
  EXPECT_EQ(currentEncounter, nullptr);
  EXPECT_EQ(encounter_.unloads, 1);
}

// The linger is left at the fake's default, so leaving and unloading fall in the same update.
TEST_F(FrameTest, ALingerOfZeroUnloadsInTheUpdateThatStartsLeaving) {
  step(16);
  ASSERT_EQ(currentEncounter, &encounter_);
  testWorld().staged = nullptr;
  step(16);
  EXPECT_EQ(currentEncounter, nullptr);
  EXPECT_EQ(encounter_.unloads, 1);
}

// The first four values after the name are set on the doubles; wanted and runs are the results
// expected after one update.
struct LobbyCase {
  const char* name;
  bool solo;
  int availability;
  bool joined;
  bool closedBeta;
  bool wanted;
  bool runs;
};

// Being solo frees an encounter from the lobby only when it is released: with availability 1 a
// solo one still wants the lobby, and runs only when it is joined and the closed beta is open.
const LobbyCase kLobbyCases[] = {
    {"solo, released", true, 3, false, false, false, true},
    {"solo, coming soon, lobby not joined", true, 1, false, false, true, false},
    {"solo, coming soon, closed beta closed", true, 1, true, false, true, false},
    {"solo, coming soon, closed beta open", true, 1, true, true, true, true},
    {"squad, lobby not joined", false, 3, false, false, true, false},
    {"squad, lobby joined", false, 3, true, false, true, true},
    {"squad, open beta, lobby joined", false, 2, true, false, true, true},
};

TEST_F(FrameTest, TheLobbyIsWantedAndNeededUnlessTheEncounterIsSolo) {
  for (const LobbyCase& c : kLobbyCases) {
    SCOPED_TRACE(c.name);
    // Unloads what the previous case left running, so that runs tells of this case's update alone.
    tsn::addon::switchEncounter(nullptr);
    encounter_.solo = c.solo;
    encounter_.availabilityValue = c.availability;
    testWorld().joined = c.joined;
    testWorld().closedBeta = c.closedBeta;
    testWorld().lobbyWanted.clear();
    step(16);
    // One update must report exactly one wish, so a repeated or absent report fails too.
    EXPECT_THAT(testWorld().lobbyWanted, ElementsAre(c.wanted));
    EXPECT_EQ(currentEncounter == &encounter_, c.runs);
  }
}

TEST_F(FrameTest, ALobbyLostMidFightKeepsTheEncounterWhileTheFightLasts) {
  step(16);
  startFight();
  testWorld().joined = false;
  // Twice the five-second wait for a lost lobby, so only the fight can be keeping the encounter.
  run(10000);
  EXPECT_EQ(currentEncounter, &encounter_);
  EXPECT_FALSE(encounter_.leaving);

  // The fight ends after 3000 ms out of combat; the lobby has been gone for
  // longer than 5000 ms by then, so the encounter starts leaving at once.
  fakeHost().setInCombat(false);
  run(2900);
  EXPECT_FALSE(encounter_.leaving);
  run(200);
  EXPECT_TRUE(encounter_.leaving || currentEncounter == nullptr);
}

// The wait is crossed between 4900 and 5100 ms, with no fight to prolong it.
TEST_F(FrameTest, ALobbyLostOutsideAFightIsWaitedForFiveSeconds) {
  step(16);
  testWorld().joined = false;
  run(4900);
  EXPECT_EQ(currentEncounter, &encounter_);
  EXPECT_FALSE(encounter_.leaving);
  run(200);
  EXPECT_TRUE(encounter_.leaving || currentEncounter == nullptr);
}

TEST_F(FrameTest, AnEncounterWhosePackIsNotReadyDoesNotRun) {
  // Static because the encounter keeps a pointer to it, and the encounter is still in use in
  // TearDown after the test body has ended.
  static const tsn::pack_format::PackFile pack{"escort", "", 0};
  encounter_.pack = &pack;
  testWorld().packState = 2;
  step(16);
  EXPECT_EQ(currentEncounter, nullptr);
  testWorld().packState = 4;
  step(16);
  EXPECT_EQ(currentEncounter, &encounter_);
}

// This build's fights that draw from a pack: each stays unloaded, asking for its
// own pack every frame, while the pack is read, downloaded or waits to be tried
// again, and loads in the frame it is ready.
TEST_F(FrameTest, EachFightWithAPackLoadsOnlyOnceItsPackIsReady) {
  // Collects the fights that have a pack; the closing check on it fails if one is added, lost or
  // reordered, so the loop cannot pass by skipping them.
  std::vector<std::string> waited;
  for (tsn::encounters::Constructor construct : tsn::addon::encounterConstructors()) {
    const std::unique_ptr<tsn::Encounter> fight = construct();
    const tsn::pack_format::PackFile* pack = fight->dataPack();
    if (pack == nullptr) continue;
    SCOPED_TRACE(fight->name());
    waited.emplace_back(fight->name());
    tsn::testing::FakePacks packs;
    fakeHost().setMapId(fight->stagingArea()->mapId);
    testWorld().staged = fight.get();
    for (const int state : {tsn::packs::Reading, tsn::packs::Downloading, tsn::packs::WaitingToRetry}) {
      packs.set(pack->name, state, "on its way");
      run(1000);
      EXPECT_EQ(currentEncounter, nullptr) << "pack state " << state;
    }
    // Three states of 1000 ms in 100 ms steps make 30 updates, each asking once.
    EXPECT_EQ(packs.needed.size(), 30u) << "once a frame";
    EXPECT_THAT(packs.needed, ::testing::Each(std::string(pack->name)));
    // Emptied so that the loading line found below comes from the update in which the pack is
    // ready.
    fakeHost().lines.clear();
    packs.set(pack->name, tsn::packs::Ready);
    step(16);
    EXPECT_EQ(currentEncounter, fight.get());
    EXPECT_THAT(fakeHost().texts(), Contains(std::string("loading encounter: ") + fight->name()));

    // The fight is owned by this pass of the loop, so it must be unloaded before the pass ends;
    // 500 ms beyond its own linger leaves room for that.
    testWorld().staged = nullptr;
    run(fight->lingerTime() + 500.0f);
    ASSERT_EQ(currentEncounter, nullptr);
  }
  EXPECT_THAT(waited, ElementsAre("Mursaat Overseer", "Deimos", "Escort"));
}

// Out of combat for 2900 ms changes nothing; at 3100 ms the fight has ended with exactly one
// reset.
TEST_F(FrameTest, AFightEndsAfterThreeSecondsOutOfCombatAndResetsTheEncounter) {
  step(16);
  startFight();
  fakeHost().setInCombat(false);
  const int resetsBefore = encounter_.resets;
  run(2900);
  EXPECT_EQ(encounter_.resets, resetsBefore);
  run(200);
  EXPECT_EQ(encounter_.resets, resetsBefore + 1);
  EXPECT_THAT(fakeHost().texts(), Contains("fight ended, cleared encounter: Fake"));
}

TEST_F(FrameTest, ASquadMemberInCombatKeepsTheFightGoing) {
  step(16);
  startFight();
  fakeHost().setInCombat(false);
  alignas(8) unsigned char member[0x200] = {};
  // The only non-zero byte of the record, and so what makes this member count as in combat.
  member[0x178] = 0x20;
  testWorld().squad = {reinterpret_cast<const tsn::game::Character*>(member)};
  const int resetsBefore = encounter_.resets;
  // Well past the 3000 ms that would end the fight if the player were alone.
  run(5000);
  EXPECT_EQ(encounter_.resets, resetsBefore);
}

// Outlasts both releases, 4000 ms against the 3000 for combat and 3000 ms against the 1000 for a
// loading screen, and expects neither a reset nor an abandoned run.
TEST_F(FrameTest, AWonFightIsNeverResetByTheCombatOrLoadingScreenRelease) {
  step(16);
  startFight();
  encounter_.clock.won = true;
  fakeHost().setInCombat(false);
  const int resetsBefore = encounter_.resets;
  run(4000);
  fakeHost().setInGame(false);
  run(3000);
  EXPECT_EQ(encounter_.resets, resetsBefore);
  EXPECT_EQ(testWorld().count("abandonRun"), 0);
}

TEST_F(FrameTest, ALoadingScreenEndsTheFightOnEveryUpdateUntilGameplayResumes) {
  step(16);
  startFight();
  fakeHost().setInGame(false);
  const int resetsBefore = encounter_.resets;
  run(900);
  EXPECT_EQ(encounter_.resets, resetsBefore);
  EXPECT_EQ(testWorld().count("abandonRun"), 0);
  run(500);  // five updates past the second
  // The updates fall at 1000, 1100, 1200, 1300 and 1400 ms out of game, and the release repeats on
  // each instead of firing once; the check asks for at least four.
  EXPECT_GE(encounter_.resets, resetsBefore + 4);
  // Each reset by the loading screen is paired with one abandoned run.
  EXPECT_EQ(testWorld().count("abandonRun"), encounter_.resets - resetsBefore);

  fakeHost().setInGame(true);
  const int resetsInGame = encounter_.resets;
  run(500);
  EXPECT_EQ(encounter_.resets, resetsInGame);
}

// Moments 4 and 5 are held back from the markers and the encounter alike while the map is open,
// and return once it closes.
TEST_F(FrameTest, TheOpenMapSkipsTheLastTwoMomentsOnly) {
  step(16);
  ASSERT_EQ(currentEncounter, &encounter_);
  testWorld().mapOpen = true;
  for (int moment = 0; moment < 6; ++moment) tsn::addon::onMoment(moment);
  EXPECT_THAT(testWorld().markerMoments, ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(encounter_.drawn, ElementsAre(0, 1, 2, 3));

  testWorld().mapOpen = false;
  testWorld().markerMoments.clear();
  for (int moment = 0; moment < 6; ++moment) tsn::addon::onMoment(moment);
  EXPECT_THAT(testWorld().markerMoments, ElementsAre(0, 1, 2, 3, 4, 5));
}

// No update runs between the flag and the moments, so onMoment has to notice the loading screen by
// itself.
TEST_F(FrameTest, NoMomentDrawsOutOfGameplay) {
  fakeHost().setInGame(false);
  for (int moment = 0; moment < 6; ++moment) tsn::addon::onMoment(moment);
  EXPECT_TRUE(testWorld().markerMoments.empty());
}

// Two renders must leave one set-up and one "frame: done", so the trace belongs to the first frame
// only.
TEST_F(FrameTest, TheFirstRenderRunsTheGraphicsSetUpOnceAndTracesTheFrame) {
  tsn::addon::onRender();
  tsn::addon::onRender();
  EXPECT_EQ(testWorld().count("takeDevice"), 1);
  EXPECT_EQ(testWorld().count("startGraphics"), 1);
  EXPECT_EQ(testWorld().count("joinMoments"), 1);
  const auto texts = fakeHost().texts();
  EXPECT_THAT(texts, Contains("frame: first in game"));
  EXPECT_THAT(texts, Contains("frame: reading the camera"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "frame: done"), 1);
}

// Each release at its boundary: one step short of it, and one step onto it.
TEST_F(FrameTest, EachReleaseComesExactlyAtItsTime) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    float stepMs;
    std::function<bool()> released;
    bool expected;
  };
  // Captured by reference in fightEnded, so each case can move the baseline before its timed step.
  int resets = 0;
  const auto fightEnded = [&] { return encounter_.resets > resets; };
  const auto outOfCombat = [this] {
    startFight();
    fakeHost().setInCombat(false);
  };
  const auto outOfGame = [this] {
    startFight();
    fakeHost().setInGame(false);
  };
  const auto lobbyLost = [] { testWorld().joined = false; };
  // Either outcome counts, because with no linger the encounter is unloaded in the update that
  // starts the leaving.
  const auto leaving = [this] { return encounter_.leaving || currentEncounter == nullptr; };
  const Case cases[] = {
      {"out of combat 2999 ms", outOfCombat, 2999.0f, fightEnded, false},
      {"out of combat 3000 ms", outOfCombat, 3000.0f, fightEnded, true},
      {"out of game 999 ms", outOfGame, 999.0f, fightEnded, false},
      {"out of game 1000 ms", outOfGame, 1000.0f, fightEnded, true},
      {"lobby missing 4999 ms, not fighting", lobbyLost, 4999.0f, leaving, false},
      {"lobby missing 5000 ms, not fighting", lobbyLost, 5000.0f, leaving, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    step(16);
    ASSERT_EQ(currentEncounter, &encounter_);
    c.arrange();
    // Taken after arrange, whose startFight runs an update of its own.
    resets = encounter_.resets;
    // The whole wait is one update, so the elapsed time lands exactly on the limit: 2999 ms must
    // not release and 3000 ms must.
    step(c.stepMs);
    EXPECT_EQ(c.released(), c.expected);
    // Back to an encounter running, out of any fight, with its lobby.
    fakeHost().setInCombat(false);
    fakeHost().setInGame(true);
    testWorld().joined = true;
    encounter_.leaving = false;
    // Just over the 3000 ms out of combat that end a fight, so none carries over into the next
    // case.
    run(3100);
    tsn::addon::switchEncounter(nullptr);
  }
}

// Watches ownership instead of firing the callbacks: a callback that is dropped gives back its
// share of the token.
TEST_F(FrameTest, LeavingOrSwitchingDropsTheEncountersEffectCallbacksAndHitListeners) {
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  tsn::testing::FakeEncounter other;
  other.mapId = 1200;
  const Case cases[] = {
      {"left: the staging area, on its map", [] { testWorld().staged = nullptr; }},
      {"switched: to another map's encounter", [&] {
         fakeHost().setMapId(1200);
         testWorld().staged = &other;
       }},
  };
  constexpr const char* kGuid = "0123456789ABCDEF0123456789ABCDEF";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeHost().setMapId(1188);
    testWorld().staged = &encounter_;
    step(16);
    ASSERT_EQ(currentEncounter, &encounter_);
    // Each callback holds a share of the token while it is registered.
    const auto token = std::make_shared<int>(0);
    tsn::effect_hook::registerEffectCallback(kGuid, [token](const tsn::EffectEvent&) { return true; });
    tsn::effect_hook::registerAgentEffectCallback(kGuid, [token](const tsn::AgentEffectEvent&) { return true; });
    tsn::combat_tracker::addListener([token](const tsn::combat_tracker::Hit&) {});
    // The local token and the three captured copies; the count falls to 1 once all three
    // registrations are gone.
    ASSERT_EQ(token.use_count(), 4);
    c.move();
    step(16);
    EXPECT_EQ(token.use_count(), 1);
    tsn::addon::switchEncounter(nullptr);
  }
}

constexpr unsigned kKeyDown = 0x0100;
constexpr unsigned kLButtonDown = 0x0201;

// A text field is considered before the mouse filter: the result is 1 without a filter call while
// ImGui wants text, and 0 after one call once it does not.
TEST_F(FrameTest, AKeyPressReachesATextFieldWhateverInputIsHeld) {
  testWorld().withholdMessages = true;
  ImGuiIO& io = ImGui::GetIO();
  io.WantTextInput = true;
  EXPECT_EQ(tsn::addon::onWindowMessage(nullptr, kKeyDown, 'A', 0), 1u);
  EXPECT_EQ(testWorld().count("filterMouseMessage"), 0);

  io.WantTextInput = false;
  EXPECT_EQ(tsn::addon::onWindowMessage(nullptr, kKeyDown, 'A', 0), 0u);
  EXPECT_EQ(testWorld().count("filterMouseMessage"), 1);
}

// ImGui wanting the mouse is not enough: the same click gives 1 with the cursor showing and 0 with
// it hidden.
TEST_F(FrameTest, AClickOnAWindowReachesItOnlyWhileTheCursorShows) {
  testWorld().withholdMessages = true;
  ImGuiIO& io = ImGui::GetIO();
  io.WantCaptureMouse = true;
  testWorld().cursorShowing = true;
  EXPECT_EQ(tsn::addon::onWindowMessage(nullptr, kLButtonDown, 0, 0), 1u);
  testWorld().cursorShowing = false;
  EXPECT_EQ(tsn::addon::onWindowMessage(nullptr, kLButtonDown, 0, 0), 0u);
  // The flag lives in ImGui's context and not in the fixture, so it is put back by hand.
  io.WantCaptureMouse = false;
}

}  // namespace

/*
 * Drives the add-on's load and unload against a fake host and a test world that records service
 * calls by name, then compares call order, log lines and return values. The first fixture goes
 * through start and stop, the host's load and unload entry points, updates and drawing moments.
 * The second takes the graphics release on its own, as a hand-off between the host's thread and a
 * render thread. The state under test is shared by the whole process, so fakes are reset before a
 * start and a stop follows it. The threads in these tests are ordered by flags and joins, and
 * moving one of those can hang a test.
 */
#include "addon/lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "addon/frame.h"
#include "addon/graphics_release.h"
#include "core/log.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/fake_host.h"
#include "fixtures/test_services.h"
#include "game/hooks.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;
using tsn::testing::fakeHost;
using tsn::testing::testWorld;

// Compared as an exact sequence, so a service added to or moved within start must change here too.
// The failing rows below repeat its beginning: a lost claim ends after the third entry, a failed
// effect hook after the fifth.
const std::vector<std::string> kFullStart = {
    "modulePath",       "systemText",          "claimSingleInstance", "createEncounters",
    "installEffectHook", "installWorldDrawing", "startPool",           "startPhysics",
    "loadSettings",     "startChat",           "installKeyBinds",     "startPlayerPositions",
    "startGadgets",     "installCombatTracker", "startLobby",         "openWeb",
    "setUpPacks"};

// What stop runs after a full start when no frame released the graphics: the
// release job on the host's thread, then every service in order, effect hooks last.
const std::vector<std::string> kFullStop = {
    "releaseGpuTimer",     "leaveMoments",        "unloadScreenshot",      "unloadWorldDrawing",
    "stopGraphics",        "saveSettings",        "stopLobby",             "closeWeb",
    "shutDownLeaderboard", "stopPlayerPositions", "stopGadgets",           "uninstallCombatTracker",
    "stopChat",            "unloadKeyBinds",      "closeFileDialog",       "stopPool",
    "stopPhysics",         "shutDownPacks",       "uninstallEffectHook",   "destroyEncounters",
    "releaseSingleInstance"};

// Both calls are expected after every failed start, even one that ended before createEncounters.
// The effect hook is absent because start itself takes it out when world drawing fails.
const std::vector<std::string> kInertStop = {"destroyEncounters", "releaseSingleInstance"};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::testing::resetTestWorld();
  }
  // Runs even when an ASSERT leaves a test early, so a started add-on doesn't leak into the next
  // test. After tests that stopped it themselves, this is a further stop with nothing left to
  // undo.
  void TearDown() override {
    tsn::addon::stop();
    tsn::addon::resetFrameState();
  }
};

// One row of the start table: what to break, then what start and the following stop must do.
struct StartCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture and reach the fakes
  // through their global accessors. It has to run after the resets, which would otherwise wipe
  // what it arranges.
  void (*arrange)();
  bool loads;
  std::vector<std::string> startCalls;
  std::vector<std::string> stopCalls;
  std::string error;  // the first error line, "" for none
  // True in the two rows that fail after createEncounters. The rows that end at the claim or at
  // MumbleLink expect the line to be absent.
  bool stoppedEarlyLine;
};

// The rows copy the call lists above while the program initialises. Within one source file that
// happens in order of definition, so the lists must stay above this table; defined below it, they
// would be copied before they hold anything.
const StartCase kStartCases[] = {
    {"full start", [] {}, true, kFullStart, kFullStop, "", false},
    {"second copy",
     [] {
       // With the path set, the error names the other copy. The next row loses the claim without
       // setting it and expects the sentence without ", from ...".
       testWorld().claimWins = false;
       testWorld().otherCopyPath = "C:\\first\\Tessarine.dll";
     },
     false,
     {"modulePath", "systemText", "claimSingleInstance"},
     kInertStop,
     "ERROR  Another copy of Tessarine is already running, from C:\\first\\Tessarine.dll, so this "
     "one does nothing. Remove one of the two.",
     false},
    {"second copy whose path is unknown", [] { testWorld().claimWins = false; }, false,
     {"modulePath", "systemText", "claimSingleInstance"}, kInertStop,
     "ERROR  Another copy of Tessarine is already running, so this one does nothing. Remove one "
     "of the two.",
     false},
    {"no MumbleLink", [] { tsn::host::setDataLinks(fakeHost().hostState.data(), nullptr); }, false,
     {"modulePath", "systemText", "claimSingleInstance"}, kInertStop,
     "ERROR  MumbleLink could not be reached, so nothing can run.", false},
    {"effect hook fails", [] { testWorld().effectHookInstalls = false; }, false,
     {"modulePath", "systemText", "claimSingleInstance", "createEncounters", "installEffectHook"},
     kInertStop, "ERROR  The effect hook could not be installed: test.", true},
    {"world drawing fails", [] { testWorld().worldDrawingInstalls = false; }, false,
     {"modulePath", "systemText", "claimSingleInstance", "createEncounters", "installEffectHook",
      "installWorldDrawing", "uninstallEffectHook"},
     kInertStop, "", true},
};

TEST_F(LifecycleTest, StartRunsInOrderAndStopsAtTheFirstEssentialFailure) {
  for (const StartCase& c : kStartCases) {
    SCOPED_TRACE(c.name);
    // SetUp ran once for the whole test, so each row needs its own reset or it would inherit the
    // calls and failures of the row before.
    tsn::testing::resetFakeHost();
    tsn::testing::resetTestWorld();
    c.arrange();

    EXPECT_EQ(tsn::addon::start(), c.loads);
    EXPECT_EQ(tsn::addon::isLoaded(), c.loads);
    EXPECT_THAT(testWorld().calls, ElementsAreArray(c.startCalls));
    // The loading line comes first in every row, the failing ones included, so start has to log it
    // before anything can end it.
    const auto texts = fakeHost().texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(),
              "loading version 0.30, on Wine 8.0, through Nexus, from C:\\addons\\Tessarine.dll");
    // An empty error skips this check and doesn't assert that no error was logged. The row where
    // world drawing fails relies on the stopped-early line instead.
    if (!c.error.empty()) {
      EXPECT_THAT(texts, Contains(c.error));
    }
    const std::string stoppedEarly = "loading stopped early, the reason is in the options panel";
    if (c.stoppedEarlyLine) {
      EXPECT_THAT(texts, Contains(stoppedEarly));
    } else {
      EXPECT_THAT(texts, Not(Contains(stoppedEarly)));
    }
    if (c.loads) {
      EXPECT_EQ(texts.back(), "loaded");
    }

    // Drops start's calls, so that the exact comparison below sees only those of stop.
    testWorld().calls.clear();
    tsn::addon::stop();
    EXPECT_THAT(testWorld().calls, ElementsAreArray(c.stopCalls));
    EXPECT_EQ(fakeHost().lines.back().text, "unloaded");
    EXPECT_EQ(fakeHost().lines.back().level, 4);
    // Forwarding ends with the unload.
    const size_t before = fakeHost().lines.size();
    tsn::log::info("after unload");
    EXPECT_EQ(fakeHost().lines.size(), before);
  }
}

// The error text must survive stop, since the panel can still be read after a failed load, and
// must be emptied by the next start. It is the bare message, without the "ERROR  " that the host's
// lines carry.
TEST_F(LifecycleTest, AnInertLoadKeepsItsErrorsForTheOptionsPanelUntilTheNextLoad) {
  testWorld().effectHookInstalls = false;
  tsn::addon::start();
  EXPECT_EQ(tsn::log::errorText(), "The effect hook could not be installed: test.");
  tsn::addon::stop();
  EXPECT_EQ(tsn::log::errorText(), "The effect hook could not be installed: test.");
  testWorld().effectHookInstalls = true;
  tsn::addon::start();
  EXPECT_EQ(tsn::log::errorText(), "");
}

TEST_F(LifecycleTest, AnUnreachableSettingsFolderIsReportedAndLoadingGoesOn) {
  // A file where the folder should be.
  std::filesystem::create_directories(fakeHost().addonsFolder);
  // The temporary stream closes at the end of this statement, so the file exists before start
  // tries to make a folder of the same name.
  std::ofstream(fakeHost().addonsFolder / "Tessarine") << "not a folder";
  EXPECT_TRUE(tsn::addon::start());
  EXPECT_THAT(fakeHost().texts(),
              Contains("ERROR  Could not reach the settings folder; settings will not be kept."));
}

TEST_F(LifecycleTest, LoadRegistersEveryCallbackEvenWhenInertAndUnloadUndoesThemInReverse) {
  // Both rows expect the same registrations: a failed start must not keep onLoad from registering,
  // or onUnload from undoing it.
  for (bool inert : {false, true}) {
    SCOPED_TRACE(inert ? "inert" : "loaded");
    tsn::testing::resetFakeHost();
    tsn::testing::resetTestWorld();
    testWorld().effectHookInstalls = !inert;
    // A render thread keeps frames coming, so the release is handed to it.
    std::atomic<bool> running{true};
    // The callback is copied into a local, so the check and the call use the same value even if
    // the host's field changes in between.
    std::thread renderThread([&] {
      while (running) {
        if (auto postRender = fakeHost().postRender) postRender();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    tsn::addon::onLoad(tsn::testing::fakeHostRecord());
    EXPECT_THAT(fakeHost().registrations,
                ElementsAre("render+", "post-render+", "options+", "wndproc+",
                            "event+ EV_ARCDPS_COMBATEVENT_SQUAD_RAW"));
    fakeHost().registrations.clear();
    testWorld().calls.clear();
    tsn::addon::onUnload();
    // Only after onUnload has returned: the release waits for a frame, and ending the thread
    // earlier would leave it without one.
    running = false;
    renderThread.join();
    // The event, window and options callbacks go in reverse order, but render goes before
    // post-render. The callback that the render thread above calls is thus the last to be removed.
    EXPECT_THAT(fakeHost().registrations,
                ElementsAre("event- EV_ARCDPS_COMBATEVENT_SQUAD_RAW", "wndproc-", "options-",
                            "render-", "post-render-"));
    EXPECT_EQ(testWorld().count("stopGraphics"), inert ? 0 : 1);
    EXPECT_EQ(tsn::host::api(), nullptr);
    EXPECT_EQ(tsn::host::mumbleLink(), nullptr);
  }
}

// ---------------------------------------------------------------------------
// A moment still drawing when the host's thread releases the graphics itself
// ---------------------------------------------------------------------------
TEST_F(LifecycleTest, AMomentDrawingAtTheHostThreadsReleaseIsWaitedForOrKeepsItsEncounter) {
  struct Case {
    const char* name;
    bool returnsWithinTheWait;
  };
  const Case cases[] = {{"returns while the release waits", true}, {"still drawing after the wait", false}};
  // Static, so the lambdas can use them without capturing and the detached thread never touches a
  // local of a finished row. The moment sets inside on entry, spins until mayReturn, then sets
  // returned.
  static std::atomic<bool> inside{false}, mayReturn{false}, returned{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::testing::resetFakeHost();
    tsn::testing::resetTestWorld();
    inside = mayReturn = returned = false;
    fakeHost().setMapId(1188);
    fakeHost().setInGame(true);
    tsn::testing::FakeEncounter encounter;
    bool returnedBeforeUnload = false;
    encounter.whileDrawing = [](int) {
      inside = true;
      while (!mayReturn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      returned = true;
    };
    // Records whether the moment had already returned when the encounter was unloaded, which is
    // the order the first row must prove.
    encounter.whileUnloading = [&] { returnedBeforeUnload = returned.load(); };
    ASSERT_TRUE(tsn::addon::start());
    testWorld().staged = &encounter;
    testWorld().joined = true;
    tsn::addon::update();
    ASSERT_EQ(tsn::addon::currentEncounter, &encounter);

    // No frame comes: the device hooks fire a moment while the unload runs.
    std::thread render([] { tsn::addon::onMoment(0); });
    while (!inside) std::this_thread::yield();
    if (c.returnsWithinTheWait) {
      // Opens the gate from another thread, because this one is about to block in stop. About 30
      // ms later the moment returns while the release is still waiting for it.
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        mayReturn = true;
      }).detach();
    }
    testWorld().calls.clear();
    const int pinsBefore = tsn::hooks::pinCount();
    tsn::addon::stop();
    // In the second row nothing has opened the gate yet, and without this the join below would
    // never return.
    mayReturn = true;
    render.join();

    const auto texts = fakeHost().texts();
    if (c.returnsWithinTheWait) {
      EXPECT_EQ(encounter.unloads, 1);
      EXPECT_TRUE(returnedBeforeUnload) << "unloaded under a moment that was drawing it";
      EXPECT_EQ(testWorld().count("stopGraphics"), 1);
      EXPECT_EQ(testWorld().count("destroyEncounters"), 1);
      EXPECT_EQ(tsn::hooks::pinCount(), pinsBefore);
    } else {
      // Left alive, with the graphics it draws with, in a module that stays.
      EXPECT_EQ(encounter.unloads, 0);
      EXPECT_EQ(testWorld().count("stopGraphics"), 0);
      EXPECT_EQ(testWorld().count("destroyEncounters"), 0);
      EXPECT_GT(tsn::hooks::pinCount(), pinsBefore);
      EXPECT_THAT(texts, Contains(::testing::HasSubstr("A drawing moment was still running at unload")));
      tsn::addon::currentEncounter = nullptr;  // this test's encounter goes with the row
    }
    // Holds in both rows: giving up on the graphics must not cut short the rest of the stop.
    EXPECT_EQ(testWorld().count("saveSettings"), 1);
    EXPECT_EQ(texts.back(), "unloaded");
  }
}

// A pinned module loaded again keeps its statics: the frame starts afresh anyway.
TEST_F(LifecycleTest, ALoadAfterAnotherStartsTheFrameAfreshAndTracesItAgain) {
  fakeHost().setMapId(1188);
  fakeHost().setInGame(true);
  tsn::testing::FakeEncounter encounter;
  encounter.solo = true;
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load == 0 ? "first load" : "second load");
    tsn::testing::resetTestWorld();
    // The host isn't reset between the loads, since the map and in-game state set above must last
    // for both, so its lines are cleared by hand.
    fakeHost().lines.clear();
    ASSERT_TRUE(tsn::addon::start());
    testWorld().staged = &encounter;
    testWorld().now += std::chrono::minutes(10);  // the previous load's last frame was long ago
    tsn::addon::onRender();
    // The encounter is the same object in both loads and was last ticked with 16 ms, so the second
    // load has to bring this back to 0 itself.
    EXPECT_EQ(encounter.msTicked, 0.0f) << "the first update's step";
    EXPECT_THAT(fakeHost().texts(), Contains("frame: first in game"));
    testWorld().now += std::chrono::milliseconds(16);
    tsn::addon::onRender();
    EXPECT_FLOAT_EQ(encounter.msTicked, 16.0f);
    tsn::addon::stop();
  }
}

// ---------------------------------------------------------------------------
// The release hand-off
// ---------------------------------------------------------------------------
class ReleaseTest : public ::testing::Test {
 protected:
  // The release state outlives a test: the set-up test below ends in state 1. Releasing with an
  // empty job returns it to 0, so the next setUpOnce runs again.
  void SetUp() override {
    tsn::graphics_release::releaseIfNeeded([] {});
    released_ = 0;
    logged_.clear();
  }
  static void logLine(std::string_view text) { logged_.emplace_back(text); }

  // Static because the job and the logger are passed as plain function pointers. The counter is
  // atomic since the job may run on the render thread.
  static inline std::atomic<int> released_{0};
  static inline std::thread::id releasedOn_;
  static inline std::vector<std::string> logged_;
  static void job() {
    ++released_;
    releasedOn_ = std::this_thread::get_id();
  }
};

TEST_F(ReleaseTest, SetUpRunsOnlyOnce) {
  int setUps = 0;
  for (int i = 0; i < 3; ++i) tsn::graphics_release::setUpOnce([&] { ++setUps; });
  EXPECT_EQ(setUps, 1);
  EXPECT_EQ(tsn::graphics_release::state(), 1);
}

TEST_F(ReleaseTest, WhileFramesComeTheNextFrameReleasesAndStopDoesNotAgain) {
  tsn::graphics_release::setUpOnce([] {});
  std::atomic<bool> running{true};
  std::thread renderThread([&] {
    while (running) {
      tsn::graphics_release::runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Returns once a frame has run the job, so the render thread can be told to end right after.
  tsn::graphics_release::requestOnFrame(&job, &logLine);
  running = false;
  // Read before the join, because a joined std::thread reports an empty id.
  const std::thread::id renderId = renderThread.get_id();
  renderThread.join();

  EXPECT_EQ(released_, 1);
  EXPECT_EQ(releasedOn_, renderId);
  EXPECT_TRUE(tsn::graphics_release::isReleased());
  EXPECT_TRUE(logged_.empty());

  // The frame has already released, so the job isn't run a second time, yet the state still goes
  // back to 0.
  tsn::graphics_release::releaseIfNeeded(&job);
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(tsn::graphics_release::state(), 0);
  // The job is no longer pending: a late frame runs nothing.
  tsn::graphics_release::runPending();
  EXPECT_EQ(released_, 1);
}

TEST_F(ReleaseTest, WithoutFramesFiveSlicesPassAndStopReleasesOnTheHostThread) {
  tsn::graphics_release::setUpOnce([] {});
  int slices = 0;
  // Each slice times out at once: no wall-clock wait, and no frame runs between them.
  auto noFrames = [&](std::unique_lock<std::mutex>&, std::condition_variable&,
                      const std::function<bool()>&) { ++slices; };
  // Given a wait that does nothing, the request uses up its five slices, logs one line and returns
  // without running the job. The release is left to releaseIfNeeded, on the calling thread.
  tsn::graphics_release::requestOnFrame(&job, &logLine, noFrames);

  EXPECT_EQ(slices, 5);
  EXPECT_EQ(released_, 0);
  EXPECT_THAT(logged_,
              ElementsAre("no frame came to release the graphics, so the unload releases them"));
  tsn::graphics_release::releaseIfNeeded(&job);
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(releasedOn_, std::this_thread::get_id());
}

}  // namespace

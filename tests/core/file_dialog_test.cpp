/*
 * Drives the file dialog module through a scripted layer in place of the system's dialogs, so that
 * requests, answers, cancels and failures can be timed by the test. A request becomes a job on the
 * thread pool, the job calls the layer's show on a worker, and the test thread polls until the
 * dialog is no longer running and takes the answer by its key. FakeDialog is the state both
 * threads share, guarded by its mutex. The fixture installs the layer before the pool starts and
 * withdraws it only after the pool has stopped. The last tests check the filter helpers alone,
 * without a dialog.
 */
#include "core/file_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/file_dialog_platform.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "fixtures/patience.h"

namespace {

using namespace std::chrono_literals;
using tsn::file_dialog::Filter;
using tsn::file_dialog::detail::Kind;
using tsn::file_dialog::detail::Request;
using Answer = std::optional<std::filesystem::path>;
namespace file_dialog = tsn::file_dialog;

constexpr const char* kEditor = "golem editor";
constexpr const char* kOther = "options";
const std::vector<Filter> kJson = {{"JSON", "json"}};

// Nothing here may hang the run: every wait gives up after this.
using tsn::testing::kNoProgress;

// A dialog the test scripts: it shows its window (after a delay, if asked),
// then answers, throws, or stays open until the test lets it go or it is closed.
struct FakeDialog {
  std::mutex mutex;
  // Signalled when a dialog is shown, let go or closed, so it wakes both the waiting test and a
  // dialog that stays open.
  std::condition_variable changed;
  // Grows over the whole test and is never cleared, so tests that show several dialogs compare
  // with the count they started from.
  std::vector<Request> shown;
  Answer answer;
  bool throws = false;
  bool staysOpen = false;
  std::chrono::milliseconds windowDelay{0};
  // Stays set once released: a later dialog of the same test no longer waits, even with staysOpen.
  bool letGo = false;
  int closes = 0;
  int closesToEnd = 1;  // more when a question of its own keeps it open
  int window = 0;  // its address is the window

  void release() {
    std::lock_guard lock(mutex);
    letGo = true;
    changed.notify_all();
  }
  int closeCount() {
    std::lock_guard lock(mutex);
    return closes;
  }
  int shownCount() {
    std::lock_guard lock(mutex);
    return static_cast<int>(shown.size());
  }
  // Until a dialog is on screen, for the test thread.
  bool waitUntilShown(int count) {
    std::unique_lock lock(mutex);
    // At least, not exactly, because earlier dialogs stay counted. False means the wait timed out.
    return changed.wait_for(lock, kNoProgress, [&] { return static_cast<int>(shown.size()) >= count; });
  }
};

// The layer's functions capture nothing, so they reach the current test's dialog through this
// pointer.
FakeDialog* fake = nullptr;

const tsn::file_dialog::detail::Layer kFakeLayer{
    .show = [](const Request& request) -> Answer {
      {
        // Recorded before the throw and before the window exists, so waitUntilShown can return
        // while the dialog is still making its window.
        std::lock_guard lock(fake->mutex);
        fake->shown.push_back(request);
        fake->changed.notify_all();
        if (fake->throws) throw std::runtime_error("the dialog broke");
      }
      // Slept without the mutex, so the test thread can go on to call stop while there is no
      // window yet.
      std::this_thread::sleep_for(fake->windowDelay);
      // The mutex must be free here too, since the layer's close locks it and it is not recursive.
      tsn::file_dialog::detail::windowOpened(&fake->window);
      std::unique_lock lock(fake->mutex);
      if (fake->staysOpen) {
        fake->changed.wait_for(lock, kNoProgress,
                               [] { return fake->letGo || fake->closes >= fake->closesToEnd; });
      }
      // Enough closes win over a scripted answer, so a closed dialog reads as a Cancel. One that
      // was let go, or whose wait ran out, still answers.
      if (fake->closes >= fake->closesToEnd) return std::nullopt;
      return fake->answer;
    },
    .close =
        [](void* window) {
          std::lock_guard lock(fake->mutex);
          // Only the address handed to windowOpened counts; a close for another window would leave
          // the dialog open.
          if (window == &fake->window) ++fake->closes;
          fake->changed.notify_all();
        },
};

// Frames until the dialog has answered, then the key's take.
Answer takeOnceAnswered(const char* key) {
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that gives one back.
  EXPECT_TRUE(tsn::testing::eventually([] { return !file_dialog::isDialogRunning(); }, 1ms))
      << "the dialog never answered";
  return file_dialog::takeResult(key);
}

class FileDialogTest : public ::testing::Test {
 protected:
  // The pointer and the layer are in place before the pool starts, so no worker can run a job
  // without them.
  void SetUp() override {
    fake = &dialog;
    tsn::log::begin();
    tsn::file_dialog::detail::useLayer(&kFakeLayer);
    tsn::thread_pool::start();
  }
  // The dialog is let go first, because stopping the pool joins the worker that may still be
  // inside show. The layer and the pointer go only after that, when nothing can use them.
  void TearDown() override {
    dialog.release();
    tsn::thread_pool::stop();
    // An answer left untaken must not reach the next test.
    file_dialog::takeResult(kEditor);
    file_dialog::takeResult(kOther);
    tsn::file_dialog::detail::useLayer(nullptr);
    tsn::log::end();
    fake = nullptr;
  }

  FakeDialog dialog;
};

TEST_F(FileDialogTest, OnlyTheKeyThatAskedTakesTheAnswerAndOnlyOnce) {
  dialog.answer = std::filesystem::path("golems") / "export.json";
  dialog.staysOpen = true;
  file_dialog::requestSaveFile(kEditor, "kitty_golem", kJson);
  ASSERT_TRUE(dialog.waitUntilShown(1));
  // Takes by either key while the dialog is open must neither give an answer nor use up the one
  // still to come.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_TRUE(file_dialog::isDialogRunning());
    EXPECT_FALSE(file_dialog::takeResult(kOther));
    EXPECT_FALSE(file_dialog::takeResult(kEditor)) << "taken before the dialog answered";
  }
  dialog.release();
  // The wrong key asks first once the answer is there; it must leave the answer for the key that
  // requested it.
  EXPECT_FALSE(takeOnceAnswered(kOther));
  EXPECT_FALSE(file_dialog::takeResult(kOther));
  EXPECT_EQ(file_dialog::takeResult(kEditor), dialog.answer);
  EXPECT_FALSE(file_dialog::takeResult(kEditor)) << "the answer came twice";
}

TEST_F(FileDialogTest, ASecondRequestWhileOneRunsIsDropped) {
  dialog.answer = std::filesystem::path("first.json");
  dialog.staysOpen = true;
  // Two in one frame, and one more once the first is on screen.
  file_dialog::requestSaveFile(kEditor, "kitty_golem", kJson);
  file_dialog::requestOpenFile(kOther, kJson);
  ASSERT_TRUE(dialog.waitUntilShown(1));
  file_dialog::requestOpenFile(kOther, kJson);
  dialog.release();
  EXPECT_FALSE(takeOnceAnswered(kOther));
  EXPECT_EQ(file_dialog::takeResult(kEditor), dialog.answer);
  // One dialog shown, and of the Save kind, proves that both Open requests were dropped rather
  // than queued.
  ASSERT_EQ(dialog.shownCount(), 1);
  EXPECT_EQ(dialog.shown[0].kind, Kind::Save);
}

TEST_F(FileDialogTest, TheRequestReachesTheLayerAsAsked) {
  struct Case {
    const char* name;
    bool save;
    std::string defaultName;
    // What the layer should receive: an empty default name arrives as no name at all.
    std::optional<std::string> passedName;
  };
  const Case cases[] = {
      {"save with a name", true, "Boss_ Phase 1_.json", "Boss_ Phase 1_.json"},
      {"save with an empty name", true, "", std::nullopt},
      {"open", false, "", std::nullopt},
  };
  const std::vector<Filter> filters = {{"JSON", "json"}, {"Images", "png,jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = dialog.shownCount();
    if (c.save) {
      file_dialog::requestSaveFile(kEditor, c.defaultName, filters);
    } else {
      file_dialog::requestOpenFile(kEditor, filters);
    }
    // Waiting here also ends the worker's use of the shown list, which is then read without the
    // lock.
    takeOnceAnswered(kEditor);
    ASSERT_EQ(dialog.shownCount(), before + 1);
    const Request& shown = dialog.shown.back();
    EXPECT_EQ(shown.kind, c.save ? Kind::Save : Kind::Open);
    EXPECT_EQ(shown.defaultName, c.passedName);
    ASSERT_EQ(shown.filters.size(), 2u);
    EXPECT_EQ(shown.filters[1].name, "Images");
    EXPECT_EQ(shown.filters[1].spec, "png,jpg");
  }
}

// The fake's answer starts empty, which is how a cancelled dialog replies.
TEST_F(FileDialogTest, ACancelGivesNothingAndTheNextRequestIsAccepted) {
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_FALSE(takeOnceAnswered(kEditor));
  EXPECT_FALSE(file_dialog::isDialogRunning());

  dialog.answer = std::filesystem::path("chosen.json");
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_EQ(takeOnceAnswered(kEditor), dialog.answer);
  EXPECT_EQ(dialog.shownCount(), 2);
}

TEST_F(FileDialogTest, ADialogThatThrowsGivesNothingAndIsLogged) {
  dialog.throws = true;
  // An answer is set although the throw comes first, so an empty take shows that the failure
  // discarded it.
  dialog.answer = std::filesystem::path("never.json");
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_FALSE(takeOnceAnswered(kEditor));
  EXPECT_EQ(tsn::log::errorText(), "The file dialog failed, so no file was chosen: the dialog broke");

  dialog.throws = false;
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_EQ(takeOnceAnswered(kEditor), dialog.answer) << "the module did not recover";
}

TEST_F(FileDialogTest, AJobTheStoppedPoolDropsGivesNothing) {
  dialog.answer = std::filesystem::path("never.json");
  // With the pool stopped the job never runs, so the request must not leave the module marked as
  // running, or every later request would be dropped.
  tsn::thread_pool::stop();
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_FALSE(file_dialog::isDialogRunning());
  EXPECT_FALSE(file_dialog::takeResult(kEditor));
  EXPECT_EQ(dialog.shownCount(), 0);

  tsn::thread_pool::start();
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_EQ(takeOnceAnswered(kEditor), dialog.answer);
}

// At unload a dialog is closed as a Cancel before the pool joins its worker,
// however far it has come: on screen, still making its window, or asking a
// question of its own that keeps it open through the first close.
TEST_F(FileDialogTest, StopClosesTheOpenDialogAsACancel) {
  struct Case {
    const char* name;
    std::chrono::milliseconds windowDelay;
    int closesToEnd;
  };
  const Case cases[] = {
      {"its window is open", 0ms, 1},
      {"its window does not exist yet", 150ms, 1},
      {"a question keeps it open", 0ms, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog.staysOpen = true;
    // Closes add up across dialogs, so without this reset the next row's dialog would end at once.
    dialog.closes = 0;
    dialog.closesToEnd = c.closesToEnd;
    dialog.windowDelay = c.windowDelay;
    dialog.answer = std::filesystem::path("never.json");
    // The second row's 150ms delay starts after the request is recorded, so stop is called before
    // the window has been announced.
    const int before = dialog.shownCount();
    file_dialog::requestSaveFile(kEditor, "kitty_golem", kJson);
    ASSERT_TRUE(dialog.waitUntilShown(before + 1));

    file_dialog::stop();
    tsn::thread_pool::stop();
    // At least, since stop may ask more often than the dialog needs: the third row ends only at
    // its third close.
    EXPECT_GE(dialog.closeCount(), c.closesToEnd);
    EXPECT_FALSE(file_dialog::isDialogRunning());
    EXPECT_FALSE(file_dialog::takeResult(kEditor));
    tsn::thread_pool::start();
  }
  // Closing a dialog at unload is no error, even when it takes several attempts.
  EXPECT_EQ(tsn::log::errorText(), "");
}

TEST_F(FileDialogTest, ADialogThatWillNotCloseIsLoggedAndStopReturns) {
  dialog.staysOpen = true;
  // Far more closes than stop will send, so it has to give up and return with the dialog still
  // open. TearDown then lets the dialog go, or the pool could not join its worker.
  dialog.closesToEnd = 1000;
  file_dialog::requestSaveFile(kEditor, "kitty_golem", kJson);
  ASSERT_TRUE(dialog.waitUntilShown(1));
  file_dialog::stop();
  EXPECT_EQ(tsn::log::errorText(),
            "The file dialog would not close, so the unload waits until it is closed by hand.");
  EXPECT_GE(dialog.closeCount(), 2) << "asked only once";
}

TEST_F(FileDialogTest, AfterStopAJobStillQueuedShowsNothingUntilTheNextRequest) {
  // Every worker busy, so the dialog's job waits in the queue through the stop.
  std::mutex busyMutex;
  std::condition_variable busyChanged;
  bool busyLetGo = false;
  // One blocking job per worker, so none is left to start the dialog's job.
  const int workers = tsn::thread_pool::workerCount(std::thread::hardware_concurrency());
  std::vector<std::future<void>> busy;
  for (int i = 0; i < workers; ++i) {
    busy.push_back(tsn::thread_pool::run([&] {
      std::unique_lock lock(busyMutex);
      busyChanged.wait_for(lock, kNoProgress, [&] { return busyLetGo; });
    }));
  }
  file_dialog::requestOpenFile(kEditor, kJson);
  file_dialog::stop();
  {
    // The flag changes under the mutex, so a worker between testing it and going to sleep cannot
    // miss the wake-up.
    std::lock_guard lock(busyMutex);
    busyLetGo = true;
  }
  busyChanged.notify_all();
  // The jobs hold references to the locals above, so they must finish before the test returns.
  for (std::future<void>& job : busy) job.wait();
  // The queued job runs now, after the stop: it ends without calling show, and the module stops
  // counting as running.
  EXPECT_FALSE(takeOnceAnswered(kEditor));
  EXPECT_EQ(dialog.shownCount(), 0);

  dialog.answer = std::filesystem::path("after.json");
  file_dialog::requestOpenFile(kEditor, kJson);
  EXPECT_EQ(takeOnceAnswered(kEditor), dialog.answer);
}

// Each comma-separated extension becomes a pattern, joined by semicolons. Empty entries are
// skipped, so "png,,jpg," gives two patterns and an empty spec gives none.
TEST(FileDialogFilters, SpecsBecomeTheSystemsPatterns) {
  struct Case {
    const char* spec;
    const char* patterns;
  };
  const Case cases[] = {
      {"json", "*.json"}, {"a,b", "*.a;*.b"}, {"png,,jpg,", "*.png;*.jpg"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(tsn::file_dialog::detail::patterns(c.spec), c.patterns);
  }
}

// Later filters and later extensions are ignored, and with no filters the result is empty.
TEST(FileDialogFilters, TheDefaultExtensionIsTheFirstFiltersFirst) {
  using tsn::file_dialog::detail::defaultExtension;
  EXPECT_EQ(defaultExtension({{"JSON", "json"}, {"Text", "txt"}}), "json");
  EXPECT_EQ(defaultExtension({{"Images", "png,jpg"}}), "png");
  EXPECT_EQ(defaultExtension({}), "");
}

}  // namespace

// The dialogs against the system's own (Wine's, here), driven as a user drives
// them: a test thread finds the dialog of this process, fills in its name box
// and presses its buttons.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/file_dialog.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "fixtures/patience.h"

namespace {

using namespace std::chrono_literals;
namespace file_dialog = tsn::file_dialog;
using Answer = std::optional<std::filesystem::path>;

constexpr const char* kEditor = "golem editor";
const std::vector<file_dialog::Filter> kJson = {{"JSON", "json"}};

// A dialog box of this process, on screen, owned by the window given: the file
// dialog itself has no owner, and the questions it asks are owned by it.
struct Search {
  HWND owner;
  HWND found;
};

bool isDialogBoxOfOurs(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return process == GetCurrentProcessId() && std::wstring(name) == L"#32770" && IsWindowVisible(window);
}

HWND findDialogBox(HWND owner) {
  Search search{owner, nullptr};
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(out);
        if (!isDialogBoxOfOurs(window) || GetWindow(window, GW_OWNER) != search.owner) return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND findDialog() { return findDialogBox(nullptr); }

HWND waitFor(HWND (*find)(HWND), HWND owner) {
  HWND found = nullptr;
  tsn::testing::eventually([&] { return (found = find(owner)) != nullptr; }, 10ms);
  return found;
}

HWND waitForDialog() { return waitFor(&findDialogBox, nullptr); }

// The box the user types the file name into.
HWND nameBox(HWND dialog) {
  HWND found = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM out) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (std::wstring(name) != L"Edit" || !IsWindowVisible(child)) return TRUE;
        *reinterpret_cast<HWND*>(out) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring textOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

void press(HWND dialog, int button) {
  // Posted: pressing Save may bring up a question of the dialog's own thread.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// Frames until the dialog has answered, then the editor's take.
Answer takeOnceAnswered() {
  EXPECT_TRUE(tsn::testing::eventually([] { return !file_dialog::isDialogRunning(); }))
      << "the dialog never answered";
  return file_dialog::takeResult(kEditor);
}

// Cancels every dialog of ours once a test has waited too long, so that a
// broken test fails instead of keeping the pool's stop waiting for a user.
class Rescue {
 public:
  Rescue()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (ended_.wait_for(lock, tsn::testing::kNoProgress * 2, [this] { return done_; })) return;
          acted_ = true;
          while (!done_) {
            EnumWindows(
                [](HWND window, LPARAM) -> BOOL {
                  if (isDialogBoxOfOurs(window)) press(window, GetDlgItem(window, IDNO) ? IDNO : IDCANCEL);
                  return TRUE;
                },
                0);
            ended_.wait_for(lock, 100ms, [this] { return done_; });
          }
        }) {}
  // True when it had to step in.
  bool end() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
    return acted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool acted_ = false;
  std::thread thread_;
};

class SystemFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::log::begin();
    tsn::thread_pool::start();
    rescue_.emplace();
    folder_ = std::filesystem::temp_directory_path() / L"tsn dialogs \u03a9";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    workingFolder_ = std::filesystem::current_path();
  }
  void TearDown() override {
    file_dialog::stop();
    tsn::thread_pool::stop();
    EXPECT_FALSE(rescue_->end()) << "a dialog was left open";
    file_dialog::takeResult(kEditor);
    EXPECT_EQ(std::filesystem::current_path(), workingFolder_) << "the working folder moved";
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    EXPECT_EQ(tsn::log::errorText(), "");
    tsn::log::end();
  }

  std::optional<Rescue> rescue_;
  std::filesystem::path folder_;
  std::filesystem::path workingFolder_;
};

TEST_F(SystemFileDialogTest, SaveAndOpenGiveTheTypedPathUnchanged) {
  // Names outside every single-byte code page, typed with the folder's whole path.
  struct Case {
    const char* name;
    std::wstring typed;
    std::wstring chosen;
  };
  const Case cases[] = {
      {"with its extension", L"K\u00e4tzchen \u03a9 \u65e5\u672c \U0001F431.json",
       L"K\u00e4tzchen \u03a9 \u65e5\u672c \U0001F431.json"},
      {"without one", L"\u041a\u043e\u0448\u043a\u0430", L"\u041a\u043e\u0448\u043a\u0430.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_dialog::requestSaveFile(kEditor, "kitty_golem", kJson);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog appeared";
    HWND box = nameBox(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), L"kitty_golem");
    const std::filesystem::path typed = folder_ / c.typed;
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    press(dialog, IDOK);
    const Answer saved = takeOnceAnswered();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->native(), (folder_ / c.chosen).native());
    EXPECT_EQ(std::filesystem::current_path(), workingFolder_) << "the working folder moved";
  }

  // The file the editor would have written, opened again.
  const std::filesystem::path written = folder_ / cases[0].chosen;
  std::ofstream(written) << "{}\n";
  file_dialog::requestOpenFile(kEditor, kJson);
  HWND dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no open dialog appeared";
  HWND box = nameBox(dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(textOf(box), L"") << "an open dialog suggests no name";
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(written.c_str()));
  press(dialog, IDOK);
  const Answer opened = takeOnceAnswered();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->native(), written.native());
}

TEST_F(SystemFileDialogTest, CancelGivesNoPath) {
  file_dialog::requestSaveFile(kEditor, "", kJson);
  HWND dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no save dialog appeared";
  HWND box = nameBox(dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(textOf(box), L"") << "an empty default name suggests none";
  press(dialog, IDCANCEL);
  EXPECT_FALSE(takeOnceAnswered());
  EXPECT_FALSE(file_dialog::isDialogRunning());
}

// The unload's stop returns with the dialog still coming up, on screen, or
// asking whether to replace a file.
TEST_F(SystemFileDialogTest, StoppingWithADialogOpenReturns) {
  enum class Stage { Requested, Shown, Asking };
  struct Case {
    const char* name;
    Stage stage;
  };
  const Case cases[] = {
      {"just requested", Stage::Requested},
      {"on screen", Stage::Shown},
      {"asking whether to replace", Stage::Asking},
  };
  const std::filesystem::path existing = folder_ / L"saved \u03a9.json";
  std::ofstream(existing) << "{}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_dialog::requestSaveFile(kEditor, "kitty_golem", kJson);
    HWND dialog = nullptr;
    HWND question = nullptr;
    if (c.stage != Stage::Requested) {
      dialog = waitForDialog();
      ASSERT_NE(dialog, nullptr) << "no save dialog appeared";
    }
    if (c.stage == Stage::Asking) {
      SendMessageW(nameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(existing.c_str()));
      press(dialog, IDOK);
      question = waitFor(&findDialogBox, dialog);
      ASSERT_NE(question, nullptr) << "the dialog did not ask before replacing";
    }
    file_dialog::stop();
    tsn::thread_pool::stop();
    EXPECT_FALSE(file_dialog::isDialogRunning());
    EXPECT_FALSE(file_dialog::takeResult(kEditor));
    for (HWND window : {dialog, question}) {
      if (window != nullptr) {
        EXPECT_FALSE(IsWindow(window));
      }
    }
    EXPECT_EQ(findDialog(), nullptr);
    tsn::thread_pool::start();
  }
  std::ifstream kept(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{}\n");
}

}  // namespace

// The golem's editor window in headless Dear ImGui frames, worked as a user
// works it: the mouse goes onto each item where it was drawn and clicks it, the
// golem ticks as the frame ticks it, the file tasks run on the real pool in a
// golems folder of the test's own, and the system's dialogs are a fake behind
// the dialogs' layer. Each case runs frames until its result shows, then looks
// at what the window showed, what the files hold and which buttons are greyed.
#include "encounters/kitty_golem/golem_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/file_dialog.h"
#include "core/file_dialog_platform.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/golems_folder.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "fixtures/patience.h"
#include "fixtures/settings_folder.h"
#include "ui/headless_imgui.h"

namespace {

namespace kg = tsn::kitty_golem;
namespace file_dialog = tsn::file_dialog;
using Json = nlohmann::json;
using Path = std::filesystem::path;
using tsn::testing::fileNames;
using tsn::testing::readText;
using tsn::testing::writeText;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr float kFrameMs = 1000.0f / 60.0f;

constexpr const char* kDefaults = "\xEF\x8B\xAA Defaults";
constexpr const char* kExport = "\xEF\x83\x87 Export...";
constexpr const char* kImport = "\xEF\x95\xAF Import...";
constexpr const char* kSave = "\xEF\x83\x87 Save";
constexpr const char* kSaved = "\xEF\x80\xBA Saved encounters...";
constexpr const char* kFolder = "\xEF\x81\xBC Open folder";
constexpr const char* kPlay = "\xEF\x81\x8B";
constexpr const char* kClone = "\xEF\x89\x8D";
constexpr const char* kTrash = "\xEF\x87\xB8";
constexpr const char* kDropped = "Open the encounter again once the fight or attack test has ended.";
const std::string kOldBytes = "{\n\t\"title\": \"an older save\"\n}\n";

Path fromUtf8(const std::string& text) { return Path(std::u8string(text.begin(), text.end())); }
// What the settings writer puts in a file for the document.
std::string bytesOf(const Json& document) { return document.dump(1, '\t') + "\n"; }

// The system's dialogs: each answers at once with the path the test set (none,
// a cancel, unless it set one), and counts how often it was shown.
struct FakeDialogs {
  std::mutex mutex;
  int shown = 0;
  std::optional<Path> answer;
};
FakeDialogs dialogs;
const file_dialog::detail::Layer kFakeDialogs{
    .show = [](const file_dialog::detail::Request&) -> std::optional<Path> {
      std::lock_guard lock(dialogs.mutex);
      ++dialogs.shown;
      return dialogs.answer;
    },
    .close = [](void*) {},
};
int dialogsShown() {
  std::lock_guard lock(dialogs.mutex);
  return dialogs.shown;
}
void answerDialogsWith(std::optional<Path> path) {
  std::lock_guard lock(dialogs.mutex);
  dialogs.answer = std::move(path);
}

// Every worker of the pool busy until release, so that a task started meanwhile
// stays in flight: what the window shows while one is on its way.
class PoolHold {
 public:
  PoolHold() {
    const std::shared_future<void> gate = gate_.get_future().share();
    for (int i = 0; i < tsn::thread_pool::workerCount(std::thread::hardware_concurrency()); ++i) {
      tsn::thread_pool::post([gate] { gate.wait(); });
    }
  }
  ~PoolHold() { release(); }
  void release() {
    if (!released_) gate_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> gate_;
  bool released_ = false;
};

// An item of a window: the window's name, and the item's id as the window's id
// stack makes it from the labels and the numbers rows push on the way.
struct Item {
  std::string window;
  ImGuiID id = 0;
};
ImGuiID hashed(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
ImGuiID hashed(ImGuiID seed, int number) { return ImHashData(&number, sizeof number, seed); }
template <typename... Parts>
Item itemIn(std::string window, Parts... parts) {
  ImGuiID id = ImHashStr(window.c_str());
  ((id = hashed(id, parts)), ...);
  return {std::move(window), id};
}
// A popup of the editor window is a window of its own, named after its id.
std::string popupWindow(const char* popup) {
  return fmt::format("##Popup_{:08x}", hashed(ImHashStr(kg::kEditorTitle), popup));
}

class GolemEditorTest : public tsn::testing::GolemTest {
 protected:
  void SetUp() override {
    GolemTest::SetUp();
    {
      std::lock_guard lock(dialogs.mutex);
      dialogs.shown = 0;
      dialogs.answer.reset();
    }
    file_dialog::detail::useLayer(&kFakeDialogs);
    kg::useShellOpen([](const std::wstring&) { return true; });
    tsn::thread_pool::start();
    ImGui::GetIO().DisplaySize = ImVec2(1600.0f, 1300.0f);
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { logged() += text; };
    golem_.resetAttacks();
    golem_.editorOpen = true;
    frame();
    // The user made the window tall enough that every row is in sight.
    ImGui::SetWindowPos(kg::kEditorTitle, ImVec2(20.0f, 20.0f));
    ImGui::SetWindowSize(kg::kEditorTitle, ImVec2(820.0f, 1250.0f));
    frame();
  }
  void TearDown() override {
    tsn::thread_pool::stop();
    file_dialog::takeResult(kg::kDialogKey);
    file_dialog::detail::useLayer(nullptr);
    kg::useShellOpen(nullptr);
    GolemTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(tsn::testing::fakeHost().addonsFolder, ignored);
  }

  // For the next row of a table: the encounter as loaded, the window open with
  // nothing pending, and no golems folder.
  void startFresh() {
    EXPECT_TRUE(runUntil([&] { return settled(); })) << "a task of the row before never ended";
    golem_.editor = kg::EditorState{};
    golem_.header = {};
    golem_.resetAttacks();
    golem_.waves.clear();
    golem_.editorOpen = true;
    std::error_code ignored;
    std::filesystem::remove_all(golems(), ignored);
    frame();
    history_.clear();
  }

  // ---------------------------------------------------------------------------
  // Frames
  // ---------------------------------------------------------------------------

  // A frame of the addon's: the golem ticks, then draws its windows (unless the
  // encounter has been left), and the text it showed is kept. Dear ImGui's log
  // ends with the first window or popup that ends, handing what it holds to
  // the clipboard: a frame's text runs up to there, which holds a popup's whole
  // text, or the window's when no popup is open.
  void frame() {
    ImGui::NewFrame();
    logged().clear();
    ImGui::LogToClipboard(0);  // 0: logging opens no tree node
    golem_.tick(kFrameMs);
    if (encounterHere_) golem_.drawWindows();
    ImGui::LogFinish();
    ImGui::EndFrame();
    shown_ = logged();
    history_ += shown_;
  }
  static std::string& logged() {
    static std::string text;
    return text;
  }
  // Frames until done says so; false when it never did.
  template <typename Done>
  bool runUntil(Done done) {
    return tsn::testing::eventually(
        [&] {
          if (done()) return true;
          frame();
          return false;
        },
        std::chrono::milliseconds(1));
  }
  bool runUntilShown(const std::string& text) { return runUntil([&] { return shows(text); }); }
  // Shown in the last frame, and in any frame since the row began.
  bool shows(const std::string& text) const { return shown_.find(text) != std::string::npos; }
  bool showed(const std::string& text) const { return history_.find(text) != std::string::npos; }
  // Each text is shown after the one listed before it.
  bool showsInOrder(const std::vector<std::string>& texts) const {
    std::size_t at = 0;
    for (const std::string& text : texts) {
      at = shown_.find(text, at);
      if (at == std::string::npos) return false;
      at += text.size();
    }
    return true;
  }
  // No task of the window's on its way, and no dialog.
  bool settled() const {
    const kg::EditorState& e = golem_.editor;
    return !e.exportTask.valid() && !e.openTask.valid() && !e.listTask.valid() && !e.openFolderTask.valid() &&
           !e.saveTask.valid() && !file_dialog::isDialogRunning();
  }

  // ---------------------------------------------------------------------------
  // The mouse
  // ---------------------------------------------------------------------------

  // Where the item was drawn, found in a frame through the keyboard focus, whose
  // item's rectangle Dear ImGui keeps; none when the item was not drawn. A
  // window that has just appeared puts the focus on its first item: the search
  // is made again then.
  std::optional<ImRect> rectOf(const Item& item) {
    for (int tries = 0; tries < 5; ++tries) {
      ImGuiWindow* window = ImGui::FindWindowByName(item.window.c_str());
      if (window == nullptr || !window->Active) return std::nullopt;  // drawn in the last frame
      ImGui::SetFocusID(item.id, window);
      frame();
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      if (g.NavId == item.id && g.NavIdIsAlive) {
        return ImGui::WindowRectRelToAbs(window, window->NavRectRel[ImGuiNavLayer_Main]);
      }
    }
    return std::nullopt;
  }
  void moveMouse(ImVec2 to) { ImGui::GetIO().AddMousePosEvent(to.x, to.y); }
  void mouseAway() { ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX); }
  // A press and release where the mouse is, then the mouse taken away.
  void clickHere() {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
    mouseAway();
    frame();
  }
  // The mouse onto the item, a click, and the mouse away; false when the item
  // was not drawn.
  bool click(const Item& item) {
    const std::optional<ImRect> rect = rectOf(item);
    if (!rect) return false;
    moveMouse(rect->GetCenter());
    frame();
    clickHere();
    return true;
  }
  // A click where no window is.
  void clickElsewhere() {
    moveMouse(ImVec2(1590.0f, 1290.0f));
    frame();
    clickHere();
  }
  // Whether the item shows greyed out, as the mouse over it tells; none when it
  // was not drawn or the mouse cannot reach it.
  std::optional<bool> greyed(const Item& item) {
    const std::optional<ImRect> rect = rectOf(item);
    if (!rect) return std::nullopt;
    moveMouse(rect->GetCenter());
    frame();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool hovered = g.HoveredId == item.id;
    const bool disabled = g.HoveredIdDisabled;
    mouseAway();
    frame();
    if (!hovered) return std::nullopt;
    return disabled;
  }

  // ---------------------------------------------------------------------------
  // The window's items
  // ---------------------------------------------------------------------------

  static Item button(const char* label) { return itemIn(kg::kEditorTitle, label); }
  // An item on the row of the list's entry at that place.
  Item onRow(std::size_t entry, const char* label) const {
    return itemIn(kg::kEditorTitle, static_cast<int>(golem_.attacks.at(entry).id), label);
  }
  static Item savedRow(int index) { return itemIn(popupWindow("saved encounters"), index, "##row"); }
  static Item answer(const char* question, const char* button) { return itemIn(question, button); }

  // The saved encounters listed, and the one of that name chosen.
  void openSaved(const std::string& name) {
    ASSERT_TRUE(click(button(kSaved)));
    ASSERT_TRUE(runUntil([&] { return !golem_.editor.listTask.valid(); }));
    int index = -1;
    for (std::size_t i = 0; i < golem_.editor.savedList.size(); ++i) {
      if (golem_.editor.savedList[i].filename() == fromUtf8(name)) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0) << name << " is not listed";
    ASSERT_TRUE(click(savedRow(index)));
  }
  // The current encounter saved under the title, and the save seen through.
  void saveAs(const std::string& title) {
    golem_.header.title = title;
    ASSERT_TRUE(click(button(kSave)));
    ASSERT_TRUE(runUntilShown("Saved " + kg::fileNameForTitle(title) + "."));
  }
  // A golem file in the folder: the current encounter with these changes.
  Path putFile(const std::string& name, const std::function<void(Json&)>& change) {
    Json document = golem_.writeEncounter();
    change(document);
    std::filesystem::create_directories(golems());
    const Path path = golems() / fromUtf8(name);
    writeText(path, bytesOf(document));
    return path;
  }
  static Path golems() { return tsn::testing::fakeHost().addonsFolder / "Tessarine" / "golems"; }
  std::vector<std::string> labels() const {
    std::vector<std::string> found;
    for (const kg::AttackEntry& entry : golem_.attacks) found.push_back(entry.label);
    return found;
  }

  tsn::testing::HeadlessImGui imgui_;
  bool encounterHere_ = true;
  std::string shown_;
  std::string history_;
};

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

TEST_F(GolemEditorTest, SaveWritesTheTitlesFileAndAsksBeforeReplacingOne) {
  struct Case {
    const char* name;
    const char* title;
    const char* file;
    bool fileThere;
    const char* answer;  // to the question, when one is asked
    const char* message;  // "" for none
  };
  const Case cases[] = {
      {"a new title", "Training", "Training.json", false, nullptr, "Saved Training.json."},
      {"the same title, replaced", "100% hard", "100% hard.json", true, "Replace", "Saved 100% hard.json."},
      {"the same title, kept", "Training", "Training.json", true, "Cancel", ""},
      {"no title", "", "kitty_golem.json", false, nullptr, "Saved kitty_golem.json."},
      {"a title that reads as a format", "100% hard", "100% hard.json", false, nullptr, "Saved 100% hard.json."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFresh();
    const Path file = golems() / fromUtf8(c.file);
    if (c.fileThere) {
      std::filesystem::create_directories(golems());
      writeText(file, kOldBytes);
    }
    golem_.header.title = c.title;
    const std::string written = bytesOf(golem_.writeEncounter());
    ASSERT_TRUE(click(button(kSave)));
    const std::string question = fmt::format("Replace {} with the encounter you saved?", c.file);
    if (c.answer != nullptr) {
      ASSERT_TRUE(runUntilShown(question));
      EXPECT_EQ(readText(file), kOldBytes) << "untouched until the answer";
      ASSERT_TRUE(click(answer(kg::kReplaceQuestion, c.answer)));
    }
    if (*c.message != '\0') {
      ASSERT_TRUE(runUntilShown(c.message));
    } else {
      ASSERT_TRUE(runUntil([&] { return settled(); }));
      frame();
      EXPECT_FALSE(showed(fmt::format("Saved {}.", c.file))) << history_;
    }
    EXPECT_EQ(readText(file), std::string(c.message).empty() ? kOldBytes : written);
    EXPECT_THAT(fileNames(golems()), ElementsAre(c.file)) << "written whole, nothing left beside it";
    EXPECT_FALSE(shows(question));
    EXPECT_EQ(showed(question), c.answer != nullptr);
    // Whatever the answer, the save is over: nothing is greyed out for it.
    EXPECT_EQ(greyed(button(kSave)), false);
    EXPECT_EQ(greyed(button(kExport)), false);
  }
}

// A save whose window goes (closed, or the encounter left) before it ends: its
// result is taken while closed, or once the encounter is back, and shown then.
// The save waits on its worker until the test lets it go: a save that ended
// within the click's own frames would be taken while the window still shows.
std::atomic<bool> saveLetGo{true};

TEST_F(GolemEditorTest, ASaveEndingWhileTheWindowIsGoneShowsItsMessageOnceBack) {
  struct Case {
    const char* name;
    bool windowClosed;  // else the encounter was left
  };
  tsn::settings::FileCalls held = tsn::settings::systemFileCalls();
  held.createTemporary = [](const std::filesystem::path& folder, std::filesystem::path& file) {
    tsn::testing::eventually([] { return saveLetGo.load(); });
    return tsn::settings::systemFileCalls().createTemporary(folder, file);
  };
  for (const Case& c : {Case{"the window closed", true}, Case{"the encounter left", false}}) {
    SCOPED_TRACE(c.name);
    startFresh();
    golem_.header.title = "Training";
    saveLetGo = false;
    tsn::settings::setFileCalls(held);
    ASSERT_TRUE(click(button(kSave)));
    (c.windowClosed ? golem_.editorOpen : encounterHere_) = false;
    frame();
    saveLetGo = true;
    const std::future<bool>& task = golem_.editor.saveTask;
    ASSERT_TRUE(runUntil(
        [&] { return !task.valid() || task.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    frame();
    EXPECT_TRUE(std::filesystem::exists(golems() / "Training.json"));
    EXPECT_EQ(golem_.editor.saveTask.valid(), !c.windowClosed) << "taken only by the polls";
    EXPECT_FALSE(shows("Saved Training.json."));
    golem_.editorOpen = encounterHere_ = true;
    frame();
    EXPECT_TRUE(shows("Saved Training.json.")) << shown_;
  }
  tsn::settings::setFileCalls(tsn::settings::systemFileCalls());
}

// Dear ImGui drops a question whose window is not drawn. Its save still waits
// for the answer, so the question comes back with the window.
TEST_F(GolemEditorTest, AReplaceQuestionLostWithTheWindowIsAskedAgain) {
  const Path file = putFile("Training.json", [](Json& document) { document["lives"] = 7; });
  const std::string before = readText(file);
  golem_.header.title = "Training";
  ASSERT_TRUE(click(button(kSave)));
  const std::string question = "Replace Training.json with the encounter you saved?";
  ASSERT_TRUE(runUntilShown(question));

  encounterHere_ = false;
  for (int i = 0; i < 3; ++i) frame();
  clickElsewhere();
  EXPECT_FALSE(ImGui::IsPopupOpen(hashed(ImHashStr(kg::kEditorTitle), kg::kReplaceQuestion),
                                  ImGuiPopupFlags_AnyPopupLevel))
      << "Dear ImGui kept the question: this case shows nothing";
  encounterHere_ = true;
  frame();
  frame();
  EXPECT_TRUE(shows(question)) << shown_;
  EXPECT_EQ(readText(file), before);
  ASSERT_TRUE(click(answer(kg::kReplaceQuestion, "Replace")));
  ASSERT_TRUE(runUntilShown("Saved Training.json."));
  EXPECT_EQ(readText(file), bytesOf(golem_.writeEncounter()));
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

TEST_F(GolemEditorTest, OpeningAsksFirstUnlessTheEncounterIsAsItWasLastInAFile) {
  const Path exported = tsn::testing::fakeHost().addonsFolder / "exported.json";
  struct Case {
    const char* name;
    std::function<void()> before;
    bool asks;
  };
  const Case cases[] = {
      {"right after the load", [] {}, true},
      {"after a save", [&] { saveAs("Mine"); }, false},
      {"after an export",
       [&] {
         answerDialogsWith(exported);
         ASSERT_TRUE(click(button(kExport)));
         ASSERT_TRUE(runUntilShown("Settings exported."));
         EXPECT_EQ(readText(exported), bytesOf(golem_.writeEncounter()));
       },
       false},
      {"after an open",
       [&] {
         openSaved("Earlier.json");
         ASSERT_TRUE(click(answer(kg::kOpenQuestion, "Open")));
         ASSERT_TRUE(runUntilShown("Opened Earlier."));
       },
       false},
      {"after a save and an edit",
       [&] {
         saveAs("Mine");
         golem_.attacks[1].label = "edited";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFresh();
    putFile("Other.json", [](Json& document) {
      document["title"] = "Other";
      document["lives"] = 5;
    });
    putFile("Earlier.json", [](Json& document) { document["title"] = "Earlier"; });
    c.before();
    history_.clear();
    openSaved("Other.json");
    const std::string question =
        "Replace the current encounter with Other.json? Anything changed since it was last in a file is lost.";
    if (c.asks) {
      ASSERT_TRUE(runUntilShown(question));
      EXPECT_EQ(golem_.header.lives, 3) << "nothing read before the answer";
      ASSERT_TRUE(click(answer(kg::kOpenQuestion, "Open")));
    }
    ASSERT_TRUE(runUntilShown("Opened Other."));
    EXPECT_EQ(showed(question), c.asks);
    EXPECT_EQ(golem_.header.title, "Other");
    EXPECT_EQ(golem_.header.lives, 5);
  }
}

// A wave of the Test still in flight: the saved rows are greyed out, and a file
// chosen through Import is read and then dropped.
TEST_F(GolemEditorTest, AWaveOfTheTestInFlightKeepsFilesFromReplacingTheEncounter) {
  const Path other = putFile("Other.json", [](Json& document) { document["lives"] = 5; });
  // Half a minute of frames, however slowly the file tasks come back.
  golem_.attacks[0].attack->settings().timing.telegraph_ms = 30000;
  ASSERT_TRUE(click(onRow(0, kPlay)));
  ASSERT_EQ(golem_.waves.size(), 1u) << "the Test fires outside a fight";
  ASSERT_FALSE(golem_.fightUnderWay());

  ASSERT_TRUE(click(button(kSaved)));
  ASSERT_TRUE(runUntilShown("Other.json"));
  EXPECT_TRUE(shows("Open an encounter after the fight or attack test ends."));
  EXPECT_EQ(greyed(savedRow(0)), true);

  answerDialogsWith(other);
  ASSERT_TRUE(click(button(kImport)));
  ASSERT_TRUE(runUntilShown(kg::kOpenQuestion));
  ASSERT_TRUE(click(answer(kg::kOpenQuestion, "Open")));
  ASSERT_TRUE(runUntilShown(kDropped));
  EXPECT_EQ(golem_.header.lives, 3);
  EXPECT_EQ(golem_.waves.size(), 1u) << "dropped for the wave in flight";
  EXPECT_EQ(dialogsShown(), 1);
}

TEST_F(GolemEditorTest, TheSavedListShowsTheFolderOrWhyItCannot) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> shown;  // in this order
  };
  const Case cases[] = {
      {"an empty folder", [] { std::filesystem::create_directories(golems()); },
       {"No saved encounters. Save one, or copy JSON files into the folder."}},
      {"a folder that cannot be made",
       [] {
         std::filesystem::create_directories(golems().parent_path());
         writeText(golems(), "a file where the folder should be");
       },
       {"Could not read saved encounters: the golems folder could not be created: "}},
      {"its files, every name whole",
       [&] {
         for (const char* name : {"b.json", "A.JSON", "100% hard.json", "a##b.json"}) putFile(name, [](Json&) {});
         writeText(golems() / "notes.txt", "not an encounter");
       },
       {"100% hard.json", "a##b.json", "A.JSON", "b.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFresh();
    c.prepare();
    ASSERT_TRUE(click(button(kSaved)));
    ASSERT_TRUE(runUntil([&] { return !golem_.editor.listTask.valid(); }));
    frame();
    EXPECT_TRUE(showsInOrder(c.shown)) << shown_;
    EXPECT_FALSE(shows("notes.txt"));
    EXPECT_FALSE(shows("Open an encounter after"));
    clickElsewhere();
  }
}

// ---------------------------------------------------------------------------
// Greyed out
// ---------------------------------------------------------------------------

// What is greyed out while one thing is on its way, the pool held so that it
// stays on its way for as long as the case looks.
TEST_F(GolemEditorTest, FileWorkOnItsWayGreysOutWhatWouldStartMore) {
  struct Case {
    const char* name;
    std::function<void()> start;
    std::vector<const char*> greyedOut;
    std::vector<const char*> enabled;
  };
  const Case cases[] = {
      {"a save", [&] { ASSERT_TRUE(click(button(kSave))); }, {kSave, kExport, kImport}, {kDefaults, kSaved, kFolder}},
      {"a file dialog", [&] { ASSERT_TRUE(click(button(kExport))); }, {kSave}, {kExport, kImport, kDefaults, kSaved}},
      {"an open",
       [&] {
         const Path file = putFile("Other.json", [](Json&) {});
         golem_.editor.lastInFile = golem_.writeEncounter();
         golem_.openFile(file);
       },
       {kSave, kExport, kImport},
       {kDefaults, kSaved, kFolder}},
      {"the folder opening", [&] { ASSERT_TRUE(click(button(kFolder))); }, {kFolder}, {kSave, kExport, kImport}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFresh();
    PoolHold hold;
    c.start();
    for (const char* label : c.greyedOut) EXPECT_EQ(greyed(button(label)), true) << label;
    for (const char* label : c.enabled) EXPECT_EQ(greyed(button(label)), false) << label;
    hold.release();
  }
  EXPECT_TRUE(runUntil([&] { return settled(); }));
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

TEST_F(GolemEditorTest, RowsCloneDeleteAndCreateInPlace) {
  struct Case {
    const char* name;
    std::size_t entry;  // whose row's button
    const char* button;
    std::vector<std::string> labels;
    std::optional<std::size_t> opened;  // the new entry
  };
  const Case cases[] = {
      {"cloning the third", 2, kClone, {"one", "two", "three", "three", "four", "five"}, 3},
      {"deleting the first", 0, kTrash, {"two", "three", "four", "five"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFresh();
    golem_.attacks.resize(5);
    const char* names[] = {"one", "two", "three", "four", "five"};
    for (std::size_t i = 0; i < 5; ++i) golem_.attacks[i].label = names[i];
    golem_.attacks[2].attack->settings().timing.priority = 7;
    golem_.attacks[2].attack->settings().timing.cooldown_ms = 12345;
    const Json third = golem_.attacks[2].attack->settingsToJson();
    ASSERT_TRUE(click(onRow(c.entry, c.button)));
    EXPECT_EQ(labels(), c.labels);
    for (std::size_t i = 0; i < golem_.attacks.size(); ++i) EXPECT_EQ(golem_.attacks[i].open, c.opened == i) << i;
    if (c.opened) {
      const kg::AttackEntry& copy = golem_.attacks[*c.opened];
      EXPECT_STREQ(copy.attack->typeKey(), golem_.attacks[2].attack->typeKey());
      EXPECT_EQ(copy.attack->settingsToJson(), third);
      EXPECT_NE(copy.attack, golem_.attacks[2].attack) << "a copy of its own";
      EXPECT_NE(copy.id, golem_.attacks[2].id);
      frame();
      EXPECT_TRUE(shows("Cooldown at start")) << "drawn open";
    }
  }
}

TEST_F(GolemEditorTest, CreateNewAppendsTheKindOpenAtItsDefaults) {
  ASSERT_TRUE(click(button("+ Create new...")));
  ASSERT_TRUE(click(itemIn(popupWindow("create"), 1, "Cones")));
  ASSERT_EQ(golem_.attacks.size(), 8u);
  const kg::AttackEntry& added = golem_.attacks.back();
  EXPECT_STREQ(added.attack->typeKey(), "cones");
  EXPECT_EQ(added.attack->settingsToJson(), kg::makeAttack("cones")->settingsToJson());
  EXPECT_TRUE(added.open);
  EXPECT_EQ(added.label, "");
}

// Labels are the user's own: a "##" in one is shown, not taken as an id.
TEST_F(GolemEditorTest, ALabelIsShownWhole) {
  golem_.attacks[0].label = "a##b 100%";
  frame();
  EXPECT_TRUE(shows("a##b 100%")) << shown_;
}

// The slider stops at 3000 ms; a file's 8000 is kept while the lives are shown.
TEST_F(GolemEditorTest, AnImportedInvulnerabilityPastTheSliderStays) {
  const Path file = putFile("Hard.json", [](Json& document) {
    document["title"] = "Hard";
    document["invulnerable_ms"] = 8000;
  });
  answerDialogsWith(file);
  ASSERT_TRUE(click(button(kImport)));
  ASSERT_TRUE(runUntilShown(kg::kOpenQuestion));
  ASSERT_TRUE(click(answer(kg::kOpenQuestion, "Open")));
  ASSERT_TRUE(runUntilShown("Opened Hard."));
  ASSERT_TRUE(click(button("lives")));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(shows("Invulnerable after a hit")) << shown_;
  EXPECT_TRUE(shows("8000 ms")) << shown_;
  EXPECT_EQ(golem_.header.invulnerable_ms, 8000);
}

// Defaults in a fight: the list is the default list at once, the header's lives
// rules their defaults with the title and author kept, and the wave in flight
// plays out with the attack it was fired with.
TEST_F(GolemEditorTest, DefaultsInAFightReplaceTheListWhileItsWavesFinish) {
  golem_.header = {5, 2.0f, 2500, "Mine", "Me"};
  golem_.attacks.erase(golem_.attacks.begin() + 1, golem_.attacks.end());
  golem_.attacks[0].label = "mine";
  setInCombat(true);
  frame();
  ASSERT_TRUE(golem_.fightUnderWay());
  ASSERT_TRUE(click(onRow(0, kPlay)));
  ASSERT_FALSE(golem_.waves.empty());
  const std::shared_ptr<kg::Attack> fired = golem_.waves.front().attack;

  ASSERT_TRUE(click(button(kDefaults)));
  std::vector<std::string> types;
  for (const kg::AttackEntry& entry : golem_.attacks) types.push_back(entry.attack->typeKey());
  EXPECT_THAT(types, ElementsAre("reds", "cones", "beams", "greens", "grid", "shockwave", "orbs"));
  EXPECT_THAT(labels(), ElementsAreArray(std::vector<std::string>(7, "")));
  EXPECT_EQ(golem_.header.lives, 3);
  EXPECT_EQ(golem_.header.lives_per_minute, 0.0f);
  EXPECT_EQ(golem_.header.invulnerable_ms, 1000);
  EXPECT_EQ(golem_.header.title, "Mine");
  EXPECT_EQ(golem_.header.author, "Me");
  const auto inFlight = [&] {
    for (const kg::Wave& wave : golem_.waves) {
      if (wave.attack == fired) return true;
    }
    return false;
  };
  EXPECT_TRUE(inFlight());
  EXPECT_TRUE(runUntil([&] { return !inFlight(); })) << "the wave never finished";
}

}  // namespace

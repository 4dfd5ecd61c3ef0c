#pragma once
// The golem's editor window, where the user builds the fight: its lives, title
// and author, and the attack list with each attack's settings, each attack
// testable at once. Beside it the file work that keeps and shares the fight:
// Save into the golems folder, the saved encounters, the folder in the system's
// file browser, Export and Import through the system's dialogs, and back to the
// defaults. The window is KittyGolem::drawWindows.
//
// Render thread. Every file operation is a task on the pool; the encounter polls
// the futures with a zero wait every frame, whether or not the window is open,
// and the outcome of each is the window's one message line. The tasks get
// copies of the path and the document and touch nothing of the encounter.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tsn::kitty_golem {

class Attack;

inline constexpr const char* kEditorTitle = "Tessarine: Kitty Golem attacks";
// The key the editor's dialogs are asked for under, and their answers taken with.
inline constexpr const char* kDialogKey = "Kitty Golem settings";
// The two questions, each a modal popup of the window under this title.
inline constexpr const char* kReplaceQuestion = "Replace saved encounter?";
inline constexpr const char* kOpenQuestion = "Open encounter?";

// A Save on its way, or waiting for the answer to whether it replaces the file.
struct PendingSave {
  std::filesystem::path path;
  nlohmann::json document;
};

// The window's state, kept by the encounter for as long as it lives. A task
// still running when the encounter goes ends on its worker, its result dropped
// with its future.
struct EditorState {
  std::int32_t scrollTarget = 0;  // the entry id to scroll to
  bool scrollRequest = false;
  bool dialogIsImport = false;  // what the file dialog was asked for
  std::future<nlohmann::json> exportTask;  // the document it wrote
  std::future<nlohmann::json> openTask;  // the file's document
  std::string message;  // the window's last word, until the next
  // The encounter as it was last saved, exported or opened. Null until then, so
  // the first opening after a load asks first.
  nlohmann::json lastInFile;
  std::optional<std::filesystem::path> pendingOpen;  // waiting for "Open encounter?"
  bool askToOpen = false;
  std::future<std::vector<std::filesystem::path>> listTask;
  std::vector<std::filesystem::path> savedList;
  std::string listError;
  std::future<void> openFolderTask;
  std::optional<PendingSave> pendingSave;
  std::future<bool> saveTask;  // true when written, false when the file was there
  bool askToReplace = false;
  // The kinds the "create" popup offers, built the first time it opens.
  std::vector<std::shared_ptr<Attack>> kinds;
};

struct Confirmation {
  bool confirmed = false;  // the confirm button
  bool answered = false;  // either button
};
// The modal question under the title: the text wrapped, the confirm button and
// "Cancel", each of which closes it. Nothing while it is not open.
Confirmation confirmPopup(const char* title, const std::string& text, const char* confirmLabel);

}  // namespace tsn::kitty_golem

// The golem's editor window and the polling of its file tasks.
//
// Index:
// - Tasks: taking a finished task's outcome, and the five polls
// - Rows: the texts and rows every part of the window shares
// - The window: its steps in order, top to bottom
//
// Texts from the user or a file (titles, labels, file names, failure texts) are
// never handed to Dear ImGui as a format or a label: a "%" would be read as a
// format and a "##" would hide the rest of a name. They go through the
// unformatted text call, and each row has an id of its own.
#include "encounters/kitty_golem/golem_editor.h"

#include <chrono>
#include <exception>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "core/file_dialog.h"
#include "core/text.h"
#include "encounters/kitty_golem/attack_editor.h"
#include "encounters/kitty_golem/golem_json.h"
#include "encounters/kitty_golem/golem_settings.h"
#include "encounters/kitty_golem/golems_folder.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "framework/lives.h"
#include "ui/widgets.h"

namespace tsn::kitty_golem {
namespace {

using Json = nlohmann::json;
using Path = std::filesystem::path;

constexpr const char* kDefaultsLabel = "\xEF\x8B\xAA Defaults";  // U+F2EA
constexpr const char* kExportLabel = "\xEF\x83\x87 Export...";  // U+F0C7
constexpr const char* kImportLabel = "\xEF\x95\xAF Import...";  // U+F56F
constexpr const char* kSaveLabel = "\xEF\x83\x87 Save";  // U+F0C7
constexpr const char* kSavedLabel = "\xEF\x80\xBA Saved encounters...";  // U+F03A
constexpr const char* kFolderLabel = "\xEF\x81\xBC Open folder";  // U+F07C
constexpr const char* kHelpLabel = "\xEF\x81\x9A Help and info";  // U+F05A
constexpr const char* kPlay = "\xEF\x81\x8B";  // U+F04B
constexpr const char* kClone = "\xEF\x89\x8D";  // U+F24D
constexpr const char* kTrash = "\xEF\x87\xB8";  // U+F1F8

constexpr const char* kSavedPopup = "saved encounters";
constexpr const char* kCreatePopup = "create";
constexpr const char* kDroppedOpen = "Open the encounter again once the fight or attack test has ended.";

constexpr float kFirstWidth = 820.0f;
constexpr float kFirstHeight = 720.0f;
constexpr float kQuestionEms = 28.0f;
// Each settings column's widgets leave this many font sizes for their labels.
constexpr float kLabelEms = 9.0f;

constexpr const char* kHelpTexts[] = {
    "Everything in this window can be exported to a file, or imported from one, to keep or to share with others.",
    "Save writes Title.json in the golems folder. Saved encounters opens a file from that folder, using its filename "
    "as the title once it has been renamed or copied. Open folder lets you copy, rename, or delete files. Opening a "
    "file replaces the current encounter, asking first if it has changes not in a file. Anything a file leaves out "
    "or holds wrong is at its default, and said in the log.",
};
constexpr const char* kHelpBullets[] = {
    "Telegraph: time between an item appearing and it going off.",
    "Stagger: time between the first of an attack's items appearing and the last. The attack goes off with its last "
    "item.",
    "Channel: attacks take turns only with those of their own channel. Each channel runs alongside the others with "
    "turns of its own, so one can repeat an attack while another goes through several.",
    "Aftercast: time after the attack goes off before the next one of its channel starts. Below zero, the next "
    "starts that long before it goes off.",
    "Cooldown: time after the attack goes off before it can be picked again.",
    "Cooldown at start: time after the pull before the attack can first be picked.",
    "Most times: how many times the attack can be picked in a fight, or no limit at 0.",
    "Priority: of a channel's attacks off cooldown, the highest priority goes next; a tie is picked at random.",
    "Golem HP start and end: the attack is only picked while the golem's health is between the two, so the fight "
    "can have phases.",
};

std::vector<file_dialog::Filter> jsonFilter() { return {{"JSON", "json"}}; }

// ---------------------------------------------------------------------------
// Tasks
// ---------------------------------------------------------------------------

template <typename T>
bool inFlight(const std::future<T>& task) {
  return task.valid() && task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// What a task's failure says to the user: the golems folder's texts, or the
// pool's when the task never ran.
std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::future_error&) {
    return "the task was dropped before it ran";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the task failed";
  }
}

// A finished task is taken once, in the frame it is found ready: its value goes
// to done, or its failure's text to failed. Nothing of it is thrown on here.
template <typename T, typename Done, typename Failed>
void takeFinished(std::future<T>& task, Done done, Failed failed) {
  if (!task.valid() || inFlight(task)) return;
  std::future<T> finished = std::move(task);
  if constexpr (std::is_void_v<T>) {
    try {
      finished.get();
    } catch (...) {
      failed(failureText(std::current_exception()));
      return;
    }
    done();
  } else {
    std::optional<T> value;
    try {
      value.emplace(finished.get());
    } catch (...) {
      failed(failureText(std::current_exception()));
      return;
    }
    done(std::move(*value));
  }
}

// A fight, or a wave of the Test still in flight: no file may replace the
// encounter under it.
bool fightOrTestRunning(const KittyGolem& golem) { return golem.fightUnderWay() || !golem.waves.empty(); }

// A file's name as UTF-8, extension included. Through the system's conversion,
// which puts U+FFFD where a name does not convert, where the standard library
// would throw on the render thread.
template <typename Native>
std::string utf8Of(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, char>) {
    return native;
  } else {
    return text::toUtf8(native);
  }
}
std::string nameOf(const Path& path) { return utf8Of(path.filename().native()); }

void pollTasks(KittyGolem& golem) {
  EditorState& e = golem.editor;
  takeFinished(
      e.listTask,
      [&](std::vector<Path> paths) {
        e.savedList = std::move(paths);
        e.listError.clear();
      },
      [&](const std::string& failure) {
        e.savedList.clear();
        e.listError = "Could not read saved encounters: " + failure;
      });
  takeFinished(
      e.saveTask,
      [&](bool written) {
        if (!e.pendingSave) return;
        if (!written) {
          e.askToReplace = true;
          return;
        }
        e.message = "Saved " + nameOf(e.pendingSave->path) + ".";
        e.lastInFile = std::move(e.pendingSave->document);
        e.pendingSave.reset();
      },
      [&](const std::string& failure) {
        e.message = "Save failed: " + failure;
        e.pendingSave.reset();
      });
  takeFinished(
      e.exportTask,
      [&](Json written) {
        e.lastInFile = std::move(written);
        e.message = "Settings exported.";
      },
      [&](const std::string& failure) { e.message = "Export failed: " + failure; });
  takeFinished(
      e.openTask,
      [&](Json document) {
        if (fightOrTestRunning(golem)) {
          e.message = kDroppedOpen;
          return;
        }
        // Read on a worker, with what no reader takes already dropped there.
        golem.readEncounter(std::move(document));
        e.lastInFile = golem.writeEncounter();
        e.message = "Opened " + golem.header.title + ".";
      },
      [&](const std::string& failure) { e.message = "Open failed: " + failure; });
  takeFinished(
      e.openFolderTask, [] {}, [&](const std::string& failure) { e.message = "Open folder failed: " + failure; });
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

// A tree node with no label of its own that spans the row, leaving the cursor on
// its row after it for what shows there. The node pushes no id when open, so the
// row's other items keep theirs either way.
bool rowNode(const char* id) {
  const bool shown = ImGui::TreeNodeEx(id,
                                       ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_AllowOverlap |
                                           ImGuiTreeNodeFlags_NoTreePushOnOpen,
                                       "%s", "");
  ImGui::SameLine(0.0f, ImGui::GetStyle().FramePadding.x * 2.0f);
  return shown;
}

// Text on the row, right after the item before it.
void sameLineText(const std::string& text) {
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// A selectable row of the text shown whole, its id that of the row.
bool textSelectable(const std::string& text) {
  const char* end = text.data() + text.size();
  const float startX = ImGui::GetCursorPosX();
  const float width = ImGui::CalcTextSize(text.data(), end, false).x;
  const bool chosen = ImGui::Selectable("##row", false, ImGuiSelectableFlags_None, ImVec2(width, 0.0f));
  ImGui::SameLine(startX);
  ImGui::TextUnformatted(text.data(), end);
  return chosen;
}

// A run of small buttons ending at the right edge of the row.
void alignSmallButtonsRight(std::initializer_list<const char*> labels) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = 0.0f;
  for (const char* label : labels) width += ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f;
  width += style.ItemSpacing.x * static_cast<float>(labels.size() - 1);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width);
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

// A Save, an Open or an Export on its way: none of them may start another.
bool fileWorkPending(const EditorState& e) {
  return e.pendingSave.has_value() || e.openTask.valid() || e.exportTask.valid();
}

void save(KittyGolem& golem) {
  EditorState& e = golem.editor;
  const Path folder = golemsFolder();
  Json document = golem.writeEncounter();
  e.pendingSave = PendingSave{savePathFor(folder, golem.header.title), document};
  e.saveTask = startSave(folder, std::move(document));
}

void drawFileButtons(KittyGolem& golem) {
  EditorState& e = golem.editor;
  if (ImGui::Button(kDefaultsLabel)) {
    FightHeader defaults;
    defaults.title = std::move(golem.header.title);
    defaults.author = std::move(golem.header.author);
    golem.header = std::move(defaults);
    golem.resetAttacks();
  }
  tooltip("The lives and the list of attacks back to their defaults, keeping the title and author");

  ImGui::SameLine();
  ui::beginDisabled(fileWorkPending(e));
  if (ImGui::Button(kExportLabel) && !file_dialog::isDialogRunning()) {
    e.dialogIsImport = false;
    file_dialog::requestSaveFile(kDialogKey, fileNameForTitle(golem.header.title), jsonFilter());
  }
  tooltip("Save the lives and the attacks to a file");
  ImGui::SameLine();
  if (ImGui::Button(kImportLabel) && !file_dialog::isDialogRunning()) {
    e.dialogIsImport = true;
    file_dialog::requestOpenFile(kDialogKey, jsonFilter());
  }
  tooltip("Load the lives and the attacks from a file");
  ui::endDisabled();

  // Taken only here, while the window is drawn: an answer that comes while it
  // is closed waits for it.
  if (std::optional<Path> chosen = file_dialog::takeResult(kDialogKey)) {
    if (e.dialogIsImport) {
      golem.openFile(*chosen);
    } else {
      e.exportTask = startExport(std::move(*chosen), golem.writeEncounter());
    }
  }

  ui::beginDisabled(fileWorkPending(e) || file_dialog::isDialogRunning());
  if (ImGui::Button(kSaveLabel)) save(golem);
  tooltip("Save the current encounter as Title.json in the golems folder");
  ui::endDisabled();
  ImGui::SameLine();
  if (ImGui::Button(kSavedLabel)) {
    e.savedList.clear();
    e.listError.clear();
    e.listTask = startList(golemsFolder());
    ImGui::OpenPopup(kSavedPopup);
  }
  ImGui::SameLine();
  ui::beginDisabled(e.openFolderTask.valid());
  if (ImGui::Button(kFolderLabel)) e.openFolderTask = startOpenFolder(golemsFolder());
  tooltip("Open the golems folder to copy, rename, or delete encounter files");
  ui::endDisabled();
}

void drawSavedList(KittyGolem& golem) {
  if (!ImGui::BeginPopup(kSavedPopup)) return;
  EditorState& e = golem.editor;
  if (e.listTask.valid()) {
    ImGui::TextUnformatted("Loading...");
  } else if (!e.listError.empty()) {
    ImGui::TextUnformatted(e.listError.data(), e.listError.data() + e.listError.size());
  } else if (e.savedList.empty()) {
    ImGui::TextUnformatted("No saved encounters. Save one, or copy JSON files into the folder.");
  } else {
    const bool running = fightOrTestRunning(golem);
    if (running) ImGui::TextUnformatted("Open an encounter after the fight or attack test ends.");
    std::optional<Path> chosen;
    ui::beginDisabled(fileWorkPending(e) || file_dialog::isDialogRunning() || running);
    for (std::size_t i = 0; i < e.savedList.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (textSelectable(nameOf(e.savedList[i]))) chosen = e.savedList[i];
      ImGui::PopID();
    }
    ui::endDisabled();
    if (chosen) golem.openFile(*chosen);
  }
  ImGui::EndPopup();
}

void drawQuestions(KittyGolem& golem) {
  EditorState& e = golem.editor;
  // A question lost with the window (closed, or the encounter left) while its
  // save waits for the answer is asked again: else the save would wait for good,
  // and Save, Export and Import with it.
  if (e.askToReplace || (e.pendingSave && !e.saveTask.valid() && !ImGui::IsPopupOpen(kReplaceQuestion))) {
    ImGui::OpenPopup(kReplaceQuestion);
    e.askToReplace = false;
  }
  if (e.pendingSave && ImGui::IsPopupOpen(kReplaceQuestion)) {
    const Confirmation answer = confirmPopup(
        kReplaceQuestion, "Replace " + nameOf(e.pendingSave->path) + " with the encounter you saved?", "Replace");
    if (answer.confirmed) {
      e.saveTask = startReplace(e.pendingSave->path.parent_path(), e.pendingSave->document);
    } else if (answer.answered) {
      e.pendingSave.reset();
    }
  }

  if (e.askToOpen) {
    ImGui::OpenPopup(kOpenQuestion);
    e.askToOpen = false;
  }
  if (e.pendingOpen && ImGui::IsPopupOpen(kOpenQuestion)) {
    const Confirmation answer = confirmPopup(kOpenQuestion,
                                             "Replace the current encounter with " + nameOf(*e.pendingOpen) +
                                                 "? Anything changed since it was last in a file is lost.",
                                             "Open");
    if (answer.confirmed) e.openTask = startRead(*e.pendingOpen);
    if (answer.answered) e.pendingOpen.reset();
  }

  if (e.saveTask.valid()) ImGui::TextUnformatted("Saving encounter...");
  if (!e.message.empty()) ImGui::TextWrapped("%s", e.message.c_str());
}

void drawHeader(KittyGolem& golem) {
  FightHeader& header = golem.header;
  ui::inputText("Title", header.title, kMaxTextBytes);
  tooltip("Optional");
  ui::inputText("Author", header.author, kMaxTextBytes);
  tooltip("Optional");

  if (ImGui::TreeNode(kHelpLabel)) {
    for (const char* text : kHelpTexts) ImGui::TextWrapped("%s", text);
    for (const char* text : kHelpBullets) {
      ImGui::Bullet();
      ImGui::TextWrapped("%s", text);
    }
    ImGui::TreePop();
  }

  const bool livesOpen = rowNode("lives");
  iconText(kHeart, kHeartColour);
  ImGui::SameLine();
  ImGui::TextUnformatted("Lives settings");
  if (livesOpen) {
    ImGui::TreePush("lives");
    LivesSettings lives{header.lives, header.lives_per_minute};
    LivesSettings::edit(lives, true);
    header.lives = lives.lives;
    header.lives_per_minute = lives.perMinute;
    ImGui::SliderInt("Invulnerable after a hit", &header.invulnerable_ms, 0, 3000, "%d ms");
    tooltip("How long after losing a life before another can be lost");
    ImGui::TreePop();
  }
  // Every frame, so a value a file brought past a slider's range stays as read.
  clampFightHeader(header);
}

// A new entry for the attack, open and scrolled to.
void addEntry(KittyGolem& golem, std::size_t at, std::shared_ptr<Attack> attack, std::string label) {
  AttackEntry entry = golem.makeEntry(std::move(attack), std::move(label));
  entry.open = true;
  golem.editor.scrollTarget = entry.id;
  golem.editor.scrollRequest = true;
  golem.attacks.insert(golem.attacks.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void drawCreate(KittyGolem& golem) {
  ImGui::Separator();
  if (ImGui::Button("+ Create new...")) ImGui::OpenPopup(kCreatePopup);
  tooltip("Add a new attack to the end of the list");
  if (!ImGui::BeginPopup(kCreatePopup)) return;
  EditorState& e = golem.editor;
  if (e.kinds.empty()) e.kinds = defaultAttacks();
  for (std::size_t i = 0; i < e.kinds.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    e.kinds[i]->drawIcon();
    ImGui::SameLine();
    if (ImGui::Selectable(e.kinds[i]->name())) {
      if (std::shared_ptr<Attack> attack = makeAttack(e.kinds[i]->typeKey())) {
        addEntry(golem, golem.attacks.size(), std::move(attack), "");
      }
    }
    ImGui::PopID();
  }
  ImGui::EndPopup();
}

// One column of an attack's settings, its widgets leaving room for their labels
// and its texts wrapped at its own edge.
template <typename Draw>
void settingsColumn(Draw draw) {
  ImGui::TableNextColumn();
  ImGui::PushItemWidth(-kLabelEms * ImGui::GetFontSize());
  ImGui::PushTextWrapPos(0.0f);
  draw();
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
}

void drawAttacks(KittyGolem& golem) {
  EditorState& e = golem.editor;
  if (golem.attacks.empty()) ImGui::TextUnformatted("No attacks: the golem only stands there.");
  std::optional<std::size_t> cloneAt;
  std::optional<std::size_t> deleteAt;
  for (std::size_t i = 0; i < golem.attacks.size(); ++i) {
    AttackEntry& entry = golem.attacks[i];
    if (!entry.attack) continue;
    Attack& attack = *entry.attack;
    ImGui::PushID(entry.id);
    ImGui::SetNextItemOpen(entry.open);
    entry.open = rowNode("attack");
    attack.drawIcon();
    ImGui::SameLine();
    ImGui::TextUnformatted(attack.name());
    if (!entry.label.empty()) {
      sameLineText(": ");
      sameLineText(entry.label);
    }
    alignSmallButtonsRight({kPlay, kClone, kTrash});
    if (ImGui::SmallButton(kPlay)) golem.fire(entry.attack);
    tooltip("Test: fire it once now, as it is set");
    ImGui::SameLine();
    if (ImGui::SmallButton(kClone)) cloneAt = i;
    tooltip("Clone: a copy of it, just after it in the list");
    ImGui::SameLine();
    if (ImGui::SmallButton(kTrash)) deleteAt = i;
    tooltip("Delete: take it off the list");

    if (entry.open) {
      ImGui::TreePush("attack");
      if (e.scrollRequest && e.scrollTarget == entry.id) ImGui::SetScrollHereY(0.0f);
      ui::inputText("Label", entry.label, kMaxTextBytes);
      tooltip("A note of your own, shown after its name");
      ImGui::SameLine();
      ImGui::Checkbox("Enabled", &attack.settings().timing.enabled);
      tooltip("Off, the golem never picks it");
      if (ImGui::BeginTable("settings", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_BordersInnerV)) {
        settingsColumn([&] { editScheduling(attack.settings().timing); });
        settingsColumn([&] { attack.drawEditor(); });
        ImGui::EndTable();
      }
      ImGui::TreePop();
    }
    ImGui::PopID();
  }
  e.scrollRequest = false;

  if (cloneAt) {
    const AttackEntry& source = golem.attacks[*cloneAt];
    if (std::shared_ptr<Attack> copy = makeAttack(source.attack->typeKey())) {
      copy->settingsFromJson(source.attack->settingsToJson());
      addEntry(golem, *cloneAt + 1, std::move(copy), source.label);
    }
  } else if (deleteAt) {
    golem.attacks.erase(golem.attacks.begin() + static_cast<std::ptrdiff_t>(*deleteAt));
  }
}

void drawEditor(KittyGolem& golem) {
  drawFileButtons(golem);
  drawSavedList(golem);
  drawQuestions(golem);
  drawHeader(golem);
  drawCreate(golem);
  drawAttacks(golem);
}

}  // namespace

Confirmation confirmPopup(const char* title, const std::string& text, const char* confirmLabel) {
  Confirmation answer;
  ImGui::SetNextWindowSize(ImVec2(kQuestionEms * ImGui::GetFontSize(), 0.0f));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return answer;
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::Spacing();
  if (ImGui::Button(confirmLabel)) answer.confirmed = answer.answered = true;
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) answer.answered = true;
  if (answer.answered) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

void KittyGolem::openFile(const std::filesystem::path& path) {
  if (writeEncounter() == editor.lastInFile) {
    editor.openTask = startRead(path);
    return;
  }
  editor.pendingOpen = path;
  editor.askToOpen = true;
}

void KittyGolem::drawWindows() {
  pollTasks(*this);
  if (!editorOpen) return;
  ImGui::SetNextWindowSize(ImVec2(kFirstWidth, kFirstHeight), ImGuiCond_FirstUseEver);
  if (ui::beginWindow(kEditorTitle, &editorOpen, 0)) drawEditor(*this);
  ui::endWindow();
}

}  // namespace tsn::kitty_golem

// The leaderboard window and the options' "Leaderboards" section.
//
//   1. Rows and texts: what a board shows in each view, platform-free
//   2. The window's state and the calls it makes
//   3. Settings, the board's table and the log editor
//   4. The window, once a frame, and the options section
#include "leaderboard/leaderboard_window.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include <imgui.h>

#include "drawing/fonts.h"
#include "framework/encounter.h"
#include "framework/registry.h"
#include "leaderboard/runs.h"
#include "server/lobby.h"
#include "ui/widgets.h"

namespace tsn::leaderboard {

// ===========================================================================
// 1. Rows and texts
// ===========================================================================
namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Rounds towards minus infinity, so a time before 1970 falls on the day before.
constexpr std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  // C++ division cuts toward zero, so a remainder with unlike signs means the quotient is one too
  // high. For -1 ms over a day it is 0 and becomes -1, the day before the epoch.
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1 January 1970 to the proleptic Gregorian calendar, by 400-year
// eras of 146,097 days counted from 1 March of the year 0, so that the leap
// day ends its year.
constexpr CivilDate civilFromDays(std::int64_t days) {
  const std::int64_t shifted = days + 719468;  // from 0000-03-01
  // Floored, so that days before the year 0 still get a dayOfEra that is not negative. 29 February
  // 2000 is day 11016, shifted 730484, one short of five eras (730485): era 4, day 146096.
  const std::int64_t era = floorDivide(shifted, 146097);
  const std::int64_t dayOfEra = shifted - era * 146097;                                              // 0..146096
  // A plain division by 365 would run ahead by the leap days, so finished ones are taken out
  // first, with the century and era corrections after. Day 1460 is the leap day ending year 3:
  // (1460 - 1) / 365 is 3, where 1460 / 365 would be 4. Day 146096 gives 145999 / 365, year 399.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
  // Takes off the days of the years before, leap days included: 146096 - (145635 + 99 - 3) is 365,
  // the leap day at the end of its year.
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);     // 0..365
  // Months from March run 31, 30, 31, 30, 31 days, 153 in five, and this inverts that pattern. Day
  // 365 gives 1827 / 153, month 11; the days before it are (153 * 11 + 2) / 5 = 337, so the day
  // below is 365 - 337 + 1 = 29.
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;                                    // 0..11
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February close a year that began the March before, so they belong to the next one:
  // 399 + 1600 + 1 is 2000.
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}
static_assert(civilFromDays(0).year == 1970 && civilFromDays(0).month == 1 && civilFromDays(0).day == 1);
static_assert(civilFromDays(-1).year == 1969 && civilFromDays(-1).month == 12 && civilFromDays(-1).day == 31);
static_assert(civilFromDays(11016).month == 2 && civilFromDays(11016).day == 29);  // 29 February 2000

constexpr std::int64_t kMsPerDay = 86'400'000;

}  // namespace

// Gives indices into the board's runs, not copies. World's first keeps every run in the site's
// order; the other view keeps only kills with a duration, so the sort can read the durations
// without a test.
std::vector<std::size_t> rowsForView(const Board& board, View view) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < board.runs.size(); ++i) {
    const BoardRun& run = board.runs[i];
    if (view == View::WorldsFirst || (run.killed && run.durationMs.has_value())) rows.push_back(i);
  }
  if (view == View::FastestKills) {
    // Shortest first, then the earlier of two equal times; runs equal in both stay in the site's
    // order, as the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
      const BoardRun& left = board.runs[a];
      const BoardRun& right = board.runs[b];
      if (*left.durationMs != *right.durationMs) return *left.durationMs < *right.durationMs;
      return left.endedMs < right.endedMs;
    });
  }
  return rows;
}

std::string durationText(int durationMs) {
  char text[48];
  // The seconds take six places with a leading zero, so 125250 ms, which is 2 minutes and 5.250
  // seconds, reads 2:05.250.
  std::snprintf(text, sizeof text, "%d:%06.3f", durationMs / 60000, (durationMs % 60000) / 1000.0);
  return text;
}

std::string dateText(std::int64_t endedMs) {
  // ended_ms / 1000 as seconds, then whole days: one floor division does both.
  const CivilDate date = civilFromDays(floorDivide(endedMs, kMsPerDay));
  // Outside these years the date is left blank. The check also keeps the cast to int below in
  // range.
  if (date.year < 1 || date.year > 9999) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%d %s %d", date.day, kMonths[date.month - 1], static_cast<int>(date.year));
  return text;
}

std::string bestText(const BoardRun& run, View view) {
  if (view == View::FastestKills) return run.durationMs ? durationText(*run.durationMs) : std::string();
  return run.killed ? std::string("Kill") : run.text;
}

bool isOwnRun(const BoardRun& run, const std::optional<std::string>& me) {
  if (!me) return false;
  // A player's id matches when our pseudonym begins with it, so a shortened id is enough. Every
  // string begins with the empty one, so without the first test an empty id would claim the run as
  // ours.
  return std::any_of(run.players.begin(), run.players.end(),
                     [&](const BoardPlayer& player) { return !player.id.empty() && me->starts_with(player.id); });
}

std::vector<BoardRow> boardRows(const Board& board, View view) {
  const std::vector<std::size_t> indices = rowsForView(board, view);
  std::vector<BoardRow> rows;
  rows.reserve(indices.size());
  for (std::size_t position = 0; position < indices.size(); ++position) {
    const BoardRun& run = board.runs[indices[position]];
    // The rank is the place in this view, from 1, while the first member keeps the run's index in
    // the board; sorting makes the two differ.
    rows.push_back({indices[position], std::to_string(position + 1), dateText(run.endedMs), bestText(run, view)});
  }
  return rows;
}

// ===========================================================================
// 2. The window's state and the calls it makes
// ===========================================================================
namespace {

constexpr const char* kTitle = "Tessarine: leaderboard";
constexpr const char* kEditorPopup = "Edit log";
constexpr int kOpenBeta = 2;  // an encounter's availability
constexpr float kWidthEms = 44.0f;
constexpr float kHeightEms = 24.0f;
constexpr float kEditorWidthEms = 28.0f;
constexpr float kComboWidthEms = 12.0f;
constexpr std::size_t kLogBytes = 512;
constexpr ImU32 kLinkColour = 0xffffa86e;

struct LogEditor {
  LogEdit edit;
  // True from a submit until its result is read, so the result of an edit since cancelled is not
  // shown in the next editor.
  bool awaiting = false;
  std::string message;
};

struct WindowState {
  bool shownLastFrame = false;
  std::uint32_t activeBoardId = 0;  // the active encounter's, last frame
  // Set when a fetch is asked for, not when it succeeds, so a board that failed is not asked for
  // again every frame.
  std::uint32_t lastFetched = 0;
  View view = View::WorldsFirst;
  bool banner = false;
  // Having a value is what opens the popup, and losing it is what closes it.
  std::optional<LogEditor> editor;
};
WindowState window;

// One view's rows of the board they were made for. The client replaces its board
// in place, so a board is told by its runs' storage and size, and by a change of
// the board's state: a fetch's answer always moves it.
struct RowCache {
  bool made = false;
  const Board* board = nullptr;
  const BoardRun* runs = nullptr;
  std::size_t size = 0;
  int encounter = 0;
  std::vector<BoardRow> rows;
};
RowCache rowCaches[2];
BoardState stateSeen = BoardState::None;

const std::vector<BoardRow>& rowsOf(const Board& board, View view) {
  RowCache& cache = rowCaches[view == View::FastestKills ? 1 : 0];
  if (!cache.made || cache.board != &board || cache.runs != board.runs.data() || cache.size != board.runs.size() ||
      cache.encounter != board.encounter) {
    cache.rows = boardRows(board, view);
    cache.made = true;
    cache.board = &board;
    cache.runs = board.runs.data();
    cache.size = board.runs.size();
    cache.encounter = board.encounter;
  }
  return cache.rows;
}

// Points at a table held inside a function and built at its first call, so it is ready whatever
// the order in which globals are set up.
const WindowCalls* calls = &builtWindowCalls();

}  // namespace

const WindowCalls& builtWindowCalls() {
  static const WindowCalls built{
      .fetchBoard = &fetchBoard,
      .sendLogEdit = &sendLogEdit,
      .openLog = &openLog,
      .isCommander = &server::isCommander,
      .ownPseudonym = &server::ownPseudonym,
      .isFollowing = &runs::isFollowing,
  };
  return built;
}

void useWindowCalls(const WindowCalls* replacement) {
  calls = replacement != nullptr ? replacement : &builtWindowCalls();
}

namespace testing {
void resetWindow() {
  window = WindowState{};
  for (RowCache& cache : rowCaches) cache = RowCache{};
  stateSeen = BoardState::None;
}
std::optional<LogEdit> openEditor() {
  if (!window.editor) return std::nullopt;
  return window.editor->edit;
}
}  // namespace testing

// ===========================================================================
// 3. Settings, the board's table and the log editor
// ===========================================================================
void drawSettings() {
  const bool commander = calls->isCommander();
  // Render thread only; keeps its room between frames.
  static std::string field;

  // Filled from the stored value each frame, which is why one buffer serves both fields. The
  // commander edits the bare group; the others see the label, whose fallback text must not become
  // an editable value.
  field = commander ? group() : groupLabel();
  ui::beginDisabled(!commander);
  // The second test of commander keeps the label from being stored as our own group, should the
  // disabled field still report an edit.
  if (ui::inputText("Your group name", field, kMaxNameBytes) && commander) setGroup(field);
  if (ImGui::IsItemDeactivatedAfterEdit()) markSettingsChanged();
  ui::endDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", "Your group name on leaderboard submissions.\nOptional.\nOnly commander can edit this.");
  }

  field = name();
  if (ui::inputText("Your name", field, kMaxNameBytes)) setName(field);
  if (ImGui::IsItemDeactivatedAfterEdit()) markSettingsChanged();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Your name on leaderboard submissions.\nOptional.");

  if (ImGui::Checkbox("Open leaderboard on personal best", &windowSettings().openOnPersonalBest)) {
    markSettingsChanged();
  }
}

namespace {

// The run's players by name, bright where this run is their best of the view.
void drawPlayersTooltip(const BoardRun& run, View view) {
  ImGui::BeginTooltip();
  for (const BoardPlayer& player : run.players) {
    const bool best = view == View::FastestKills ? player.fastestKill : player.bestProgress;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(best ? ImGuiCol_Text : ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(player.name.data(), player.name.data() + player.name.size());
    ImGui::PopStyleColor();
  }
  ImGui::EndTooltip();
}

void drawRow(const BoardRow& row, const BoardRun& run, View view, const std::optional<std::string>& me) {
  ImGui::TableNextRow();
  const bool own = isOwnRun(run, me);
  if (own) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImGuiCol_TextSelectedBg));

  // The Log and Edit labels are the same in each row, so the run's id is what tells their widgets
  // apart.
  ImGui::PushID(run.id.data(), run.id.data() + run.id.size());
  ImGui::TableNextColumn();
  // Spans the row so that hovering it brings up the players; the overlap flag lets the Log and
  // Edit widgets on top still take the mouse.
  ImGui::Selectable(row.rank.c_str(), false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap);
  if (ImGui::IsItemHovered()) drawPlayersTooltip(run, view);
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(row.date.c_str());
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(row.best.data(), row.best.data() + row.best.size());
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(run.group.data(), run.group.data() + run.group.size());
  ImGui::TableNextColumn();
  if (run.log) {
    ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
    if (ImGui::Selectable("Log", false, ImGuiSelectableFlags_None, ImGui::CalcTextSize("Log"))) calls->openLog(*run.log);
    ImGui::PopStyleColor();
  }
  if (own) {
    if (run.log) ImGui::SameLine();
    // A run is our own only when me has a value, so the dereference holds. A run without a link
    // starts from empty text.
    if (ImGui::SmallButton("Edit")) window.editor = LogEditor{{run.id, *me, run.log.value_or(std::string())}, false, {}};
  }
  ImGui::PopID();
}

}  // namespace

void drawBoard(const Board& board, View view) {
  const std::vector<BoardRow>& rows = rowsOf(board, view);
  if (rows.empty()) {
    ImGui::TextUnformatted(view == View::WorldsFirst ? "No runs yet." : "No kills yet.");
    return;
  }
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerH |
                                     ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
  if (!ImGui::BeginTable("runs", 5, kFlags)) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  for (const char* header : {"Rank", "Date", "Best", "Group", "Log"}) ImGui::TableSetupColumn(header);
  ImGui::TableHeadersRow();

  const std::optional<std::string> me = calls->ownPseudonym();
  // Only the rows in sight are drawn, so a board of thousands costs a screenful.
  ImGuiListClipper clipper;
  // The clipper counts in int, hence the cap. It works from a single row height, so rows should
  // stay equally high.
  clipper.Begin(static_cast<int>(std::min<std::size_t>(rows.size(), INT32_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const BoardRow& row = rows[static_cast<std::size_t>(i)];
      drawRow(row, board.runs[row.run], view, me);
    }
  }
  ImGui::EndTable();
}

void drawLogEditor(const std::optional<LogEditResult>& result) {
  // Opened here and not at the Edit button: that button sits under a row's pushed id, and ImGui
  // resolves a popup's name under the ids in force, so opening and beginning must share them.
  if (window.editor && !ImGui::IsPopupOpen(kEditorPopup)) ImGui::OpenPopup(kEditorPopup);
  ImGui::SetNextWindowSize(ImVec2(kEditorWidthEms * ImGui::GetFontSize(), 0.0f));
  if (!ImGui::BeginPopupModal(kEditorPopup, nullptr, ImGuiWindowFlags_None)) return;
  if (window.editor) {
    LogEditor& editor = *window.editor;
    if (result && editor.awaiting) {
      editor.awaiting = false;
      editor.message = result->text;
      // Ends the life of the reference above, so it has to be the last use; the state is tested
      // anew below.
      if (result->ok) window.editor.reset();
    }
  }
  if (window.editor) {
    LogEditor& editor = *window.editor;
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ui::inputText("##log", editor.edit.log, kLogBytes);
    if (!editor.message.empty()) ImGui::TextWrapped("%s", editor.message.c_str());
    // Disabled, and refused should the button be activated anyway (navigation
    // activates disabled items), so one edit is in flight at a time.
    const bool inFlight = logEditInFlight();
    ui::beginDisabled(inFlight);
    if (ImGui::Button("Submit") && !inFlight) {
      calls->sendLogEdit(editor.edit);
      editor.awaiting = true;
      editor.message.clear();
    }
    ui::endDisabled();
    ImGui::SameLine();
    // Closes the editor but not the request. Submit stays disabled in the next editor until that
    // answer is in.
    if (ImGui::Button("Cancel")) window.editor.reset();
  }
  if (!window.editor) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// ===========================================================================
// 4. The window, once a frame, and the options section
// ===========================================================================
namespace {

struct Choice {
  Encounter* chosen = nullptr;
  Encounter* first = nullptr;
};

// Among the encounters that have a board, in the registry's order.
Choice findChoice(std::uint32_t chosenId) {
  Choice choice;
  for (Encounter* encounter : encounters::list()) {
    if (!encounter->hasLeaderboard()) continue;
    if (choice.first == nullptr) choice.first = encounter;
    if (choice.chosen == nullptr && encounter->bossSpecies() == chosenId) choice.chosen = encounter;
  }
  return choice;
}

void fetchChosen() {
  const std::uint32_t chosen = windowSettings().encounter;
  calls->fetchBoard(chosen);
  window.lastFetched = chosen;
}

void drawChoice(Encounter* chosen) {
  WindowSettings& settings = windowSettings();
  ImGui::SetNextItemWidth(kComboWidthEms * ImGui::GetFontSize());
  if (ImGui::BeginCombo("##Encounter", chosen != nullptr ? chosen->name() : "None")) {
    for (Encounter* encounter : encounters::list()) {
      if (!encounter->hasLeaderboard()) continue;
      if (ImGui::Selectable(encounter->name(), encounter == chosen)) {
        // Only the setting changes here; the fetch follows on the next frame, when drawWindow()
        // finds it different from lastFetched.
        settings.encounter = encounter->bossSpecies();
        markSettingsChanged();
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (ImGui::RadioButton("World's first", window.view == View::WorldsFirst)) window.view = View::WorldsFirst;
  ImGui::SameLine();
  if (ImGui::RadioButton("Fastest kills", window.view == View::FastestKills)) window.view = View::FastestKills;
  ImGui::SameLine();
  if (ImGui::Button("Refresh")) fetchChosen();
}

void drawContent(Encounter* chosen, const std::optional<LogEditResult>& editResult) {
  if (window.banner) {
    fonts::pushLargeWindowFont();
    ImGui::TextUnformatted("\xEF\x82\x91 New personal best!");
    fonts::popFont();
  }
  if (ui::section("leaderboard_window_settings", "\xEF\x87\x9E", "Settings", ui::textColour())) {
    drawSettings();
    ImGui::TreePop();
  }
  drawChoice(chosen);
  if (chosen != nullptr && chosen->availability() == kOpenBeta) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.5f, 0.5f, 1.0f));
    ImGui::TextUnformatted("\xEF\x81\xB1 Open beta - leaderboard may reset if balance changes.");
    ImGui::PopStyleColor();
  }
  const Board& current = board();
  // Tested first, so a failed refresh shows the failure even though the earlier board is still
  // held.
  if (boardState() == BoardState::Failed) {
    ImGui::TextUnformatted("The leaderboard cannot be reached.");
  } else if (static_cast<std::int64_t>(current.encounter) == windowSettings().encounter) {
    // Also reached while a refresh is under way: the held board stays on show until the answer
    // comes. Another encounter's board is not drawn under the chosen one's name.
    drawBoard(current, window.view);
  } else {
    ImGui::TextUnformatted("Fetching the board.");
  }
  drawLogEditor(editResult);
}

}  // namespace

void drawWindow(Encounter* current) {
  WindowSettings& settings = windowSettings();
  // A fetch's answer moves the board's state between frames; the rows of the
  // board before it are made again.
  if (boardState() != stateSeen) {
    for (RowCache& cache : rowCaches) cache.made = false;
  }

  // The window follows the encounter the player is at, only as they come to it.
  const std::uint32_t activeId = current != nullptr && current->hasLeaderboard() ? current->bossSpecies() : 0;
  // Compared with the last frame's, so the player may pick another board while staying at the
  // encounter, and leaving it keeps the choice.
  if (activeId != window.activeBoardId) {
    window.activeBoardId = activeId;
    if (activeId != 0) settings.encounter = activeId;
  }

  // Taken even while the window is closed, so results do not pile up. With the window shown, any
  // result also causes a fetch below, counted or not.
  const std::vector<ReportResult> results = takeResults();
  for (const ReportResult& result : results) {
    if (!result.personalBest || !settings.openOnPersonalBest) continue;
    window.banner = true;
    // Set before wasShown is read, so the window opens in this same frame. Of several bests, the
    // last one's encounter is shown.
    settings.shown = true;
    settings.encounter = result.encounter;
    markSettingsChanged();
  }
  const std::optional<LogEditResult> editResult = takeLogEditResult();
  const bool editDone = editResult && editResult->ok;
  // A new run under way: the best of the last one is old news.
  if (calls->isFollowing()) window.banner = false;

  // Kept because the window's close button may clear the setting during drawing; the difference is
  // what marks the settings changed below.
  const bool wasShown = settings.shown;
  if (wasShown) {
    const bool opened = !window.shownLastFrame;
    Choice choice = findChoice(settings.encounter);
    if (choice.chosen == nullptr && choice.first != nullptr) {
      settings.encounter = choice.first->bossSpecies();
      choice.chosen = choice.first;
    }
    // Fetches on opening, after a report or an edit that may have changed the board, and when the
    // encounter differs from the one last asked for. Several reasons at once still make one
    // request here.
    if (opened || !results.empty() || editDone || settings.encounter != window.lastFetched) fetchChosen();

    const float em = ImGui::GetFontSize();
    ImGui::SetNextWindowSize(ImVec2(kWidthEms * em, kHeightEms * em), ImGuiCond_FirstUseEver);
    if (ui::beginWindow(kTitle, &settings.shown, ImGuiWindowFlags_NoFocusOnAppearing)) {
      drawContent(choice.chosen, editResult);
    }
    ui::endWindow();
  }
  if (wasShown && !settings.shown) markSettingsChanged();
  if (!settings.shown) window.banner = false;
  // Read after drawing, so a window closed in this frame counts as newly opened when it is shown
  // again.
  window.shownLastFrame = settings.shown;
  // Noted last, after any fetch asked for above: the move to Fetching then keeps the rows, and the
  // answer's move away from it drops them on the next frame.
  stateSeen = boardState();
}

void drawOptions() {
  const bool open = ui::section("leaderboards", "\xEF\x82\x91", "Leaderboards", ui::textColour());
  ImGui::SameLine();
  if (ImGui::SmallButton("Open")) {
    windowSettings().shown = true;
    markSettingsChanged();
  }
  // The Open button sits on the section's header line and works with the section folded, so the
  // return comes after it.
  if (!open) return;
  drawSettings();
  ImGui::TreePop();
}

}  // namespace tsn::leaderboard

#include "leaderboard/leaderboard.h"

#include <utility>

#include "core/settings.h"
#include "core/text.h"

namespace tsn::leaderboard {
namespace {

std::string runName;
std::string runGroup;
WindowSettings window;
bool settingsChanged = false;

Board currentBoard;
BoardState currentState = BoardState::None;
std::vector<ReportResult> results;
std::optional<LogEditResult> editResult;
bool editInFlight = false;

}  // namespace

void readSettings(const nlohmann::json& object) {
  settings::readString(object, "name", runName);
  settings::readString(object, "group", runGroup);
  text::truncateUtf8(runName, kMaxNameBytes);
  text::truncateUtf8(runGroup, kMaxNameBytes);
}

void readWindowSettings(const nlohmann::json& object) {
  settings::readBool(object, "window_shown", window.shown);
  settings::readBool(object, "open_on_personal_best", window.openOnPersonalBest);
  settings::readUnsigned(object, "encounter", window.encounter);
}

void writeSettings(nlohmann::json& object) {
  object["name"] = runName;
  object["group"] = runGroup;
}

void writeWindowSettings(nlohmann::json& object) {
  object["window_shown"] = window.shown;
  object["open_on_personal_best"] = window.openOnPersonalBest;
  object["encounter"] = window.encounter;
}

const std::string& name() { return runName; }
const std::string& group() { return runGroup; }
void setName(const std::string& text) {
  runName = text;
  text::truncateUtf8(runName, kMaxNameBytes);
  settingsChanged = true;
}
void setGroup(const std::string& text) {
  runGroup = text;
  text::truncateUtf8(runGroup, kMaxNameBytes);
  settingsChanged = true;
}
WindowSettings& windowSettings() { return window; }
void markSettingsChanged() { settingsChanged = true; }
bool takeSettingsChanged() { return std::exchange(settingsChanged, false); }

// Nothing reaches the site yet.
void queueReport(RunReport) {}
std::string groupName() { return runGroup; }
void update(float) {}
void shutDown() {}
void fetchBoard(std::uint32_t) {}
void sendLogEdit(const LogEdit&) {}
void openLog(const std::string&) {}

const Board& board() { return currentBoard; }
BoardState boardState() { return currentState; }
std::vector<ReportResult> takeResults() { return std::exchange(results, {}); }
std::optional<LogEditResult> takeLogEditResult() { return std::exchange(editResult, std::nullopt); }
bool logEditInFlight() { return editInFlight; }
std::string groupLabel() { return runGroup.empty() ? "Unnamed group" : runGroup; }

namespace testing {
void setBoard(Board board, BoardState state) {
  currentBoard = std::move(board);
  currentState = state;
}
void addResult(ReportResult result) { results.push_back(std::move(result)); }
void setLogEditResult(std::optional<LogEditResult> result) { editResult = std::move(result); }
void setLogEditInFlight(bool inFlight) { editInFlight = inFlight; }
}  // namespace testing

}  // namespace tsn::leaderboard

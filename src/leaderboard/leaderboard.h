#pragma once
// The leaderboards of the addon's site: finished runs submitted with retries,
// an encounter's board fetched and shown, a run's log link edited by one of its
// players, and the commander's group name published through the lobby. Render
// thread only; the requests run as pool jobs whose futures the frame polls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/web.h"

namespace tsn {
class Encounter;
}

namespace tsn::leaderboard {

// A finished run as the run tracker hands it over, in the order its JSON keys
// are listed (they come out sorted).
struct RunReport {
  int v = 1;
  std::uint32_t encounter = 0;
  std::string lobby;
  std::string me;
  std::vector<std::string> roster;
  std::string name;
  std::string group;
  std::string addon;  // stamped with the version when queued
  bool killed = false;
  int durationMs = 0;
  int agoMs = 0;  // measured again at each sending
  int phase = 0;
  float remaining = 0.0f;
  std::string text;
  int disconnectedMs = 0;
};

// What the site said of a submitted run.
struct ReportResult {
  std::uint32_t encounter = 0;
  std::string run;
  bool counted = false;
  std::optional<std::string> personalBest;
  bool operator==(const ReportResult&) const = default;
};

struct BoardPlayer {
  std::string id;  // a pseudonym
  std::string name;
  bool bestProgress = false;
  bool fastestKill = false;
};

struct BoardRun {
  std::string id;
  std::int64_t endedMs = 0;  // since 1970, UTC
  std::string group;
  bool killed = false;
  std::optional<int> durationMs;
  int phase = 0;
  float remaining = 0.0f;
  std::string text;
  std::optional<std::string> log;
  std::vector<BoardPlayer> players;
};

// One encounter's runs, in the site's order.
struct Board {
  int encounter = 0;
  std::vector<BoardRun> runs;
};

enum class BoardState : int { None = 0, Fetching = 1, Ready = 2, Failed = 3 };

struct LogEdit {
  std::string run;
  std::string me;
  std::string log;
};

struct LogEditResult {
  bool ok = false;
  std::string text;
};

// At most this many bytes, never splitting a character.
inline constexpr std::size_t kMaxNameBytes = 24;

// --- For the run tracker ---------------------------------------------------
void queueReport(RunReport report);
// The group a run is submitted under: our own when commanding, else the lobby's.
std::string groupName();
const std::string& name();

// --- Once a frame, and at unload --------------------------------------------
void update(float dtMs);
void shutDown();

// --- Requests -----------------------------------------------------------------
void fetchBoard(std::uint32_t boardId);
void sendLogEdit(const LogEdit& edit);
// Only an https link the browser's command line cannot misread is opened.
void openLog(const std::string& link);

// --- The frame's steps, each also reached alone by the tests -------------------
// A report on its way to the site.
struct PendingReport {
  RunReport report;
  std::chrono::steady_clock::time_point queued;
  // The answer of the request under way; none while it waits to try again.
  std::optional<std::future<web::Answer>> answer;
  int tries = 0;              // failures so far
  float retryDelayMs = 0.0f;  // left before the next try
};
// Measures ago_ms again and posts the report.
void startSending(PendingReport& pending);
void pollReports(float dtMs);
void pollBoard();
void pollLogEdit();
// Only as the lobby's commander: our group and name, when the lobby's differ.
void publishGroup();
// An error line for a site that refused, each distinct text once.
void noteRefusal(std::string_view what, const web::Answer& answer);
// The site's JSON, each read whole or refused with a reason naming the place.
std::string reportJson(const RunReport& report);
std::optional<ReportResult> readReportAnswer(std::string_view body, std::uint32_t encounter, std::string& reason);
std::optional<Board> readBoard(std::string_view body, std::string& reason);

// --- For the window ---------------------------------------------------------
const Board& board();
BoardState boardState();
std::vector<ReportResult> takeResults();
std::optional<LogEditResult> takeLogEditResult();
bool logEditInFlight();
std::string groupLabel();
const std::string& group();
void setName(const std::string& text);
void setGroup(const std::string& text);

// The window's settings, saved with the others under "leaderboard".
struct WindowSettings {
  bool shown = false;
  bool openOnPersonalBest = true;
  std::uint32_t encounter = 0;
};
WindowSettings& windowSettings();
// Marks the settings changed, so the frame saves them.
void markSettingsChanged();
// True once after a leaderboard setting changed, so the frame saves at once.
bool takeSettingsChanged();

// --- The "leaderboard" member of settings.json ---------------------------------
// The name and group runs are sent under, then (read second, written second)
// the window's own settings, all on the one object.
void readSettings(const nlohmann::json& object);
void readWindowSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);
void writeWindowSettings(nlohmann::json& object);

// --- The window (leaderboard_window.cpp) ---------------------------------------
void drawWindow(Encounter* current);
// The options panel's "Leaderboards" section.
void drawOptions();

// --- For tests of the window: the client's state set as an answer would -------
namespace testing {
void setBoard(Board board, BoardState state);
void addResult(ReportResult result);
void setLogEditResult(std::optional<LogEditResult> result);
void setLogEditInFlight(bool inFlight);
}  // namespace testing

// --- What the requests go through, the tests' own in place of the system's ------
namespace detail {
using Now = std::chrono::steady_clock::time_point (*)();
using Post = bool (*)(std::function<void()> job);
using ShellOpen = bool (*)(const std::wstring& target);
// Null puts the steady clock, the thread pool's post and the shell back.
void useClock(Now now);
void usePost(Post post);
void useShellOpen(ShellOpen open);
// The last refusal text, so a test sees the same refusal logged once.
const std::string& lastRefusal();
// The reports on their way, in queueing order.
const std::vector<PendingReport>& pendingReports();
}  // namespace detail

}  // namespace tsn::leaderboard

/*
 * Sends finished runs, board requests and log edits to the site as pool jobs, and keeps what came
 * back until the window takes it. Each request leaves a future in the module's state; update()
 * polls these without blocking and moves a ready answer into the results, the board or the edit
 * result. Answers are read strictly, so a body with one wrong member yields no result and leaves
 * the held board as it was. The state has no lock and belongs to the thread that calls update();
 * request jobs own their path and body. The squad's group name travels separately, through the
 * lobby's settings.
 */
#include "leaderboard/leaderboard.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/bounded_json.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/shell.h"
#include "core/text.h"
#include "core/thread_pool.h"
#include "core/version.h"
#include "framework/lobby_calls.h"

namespace tsn::leaderboard {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// What the site may answer at most; the rest of a longer answer is never read.
constexpr std::uint64_t kMostAnswerBytes = 0x400000;
// A board nests five deep (board, runs, a run, its players, a player).
constexpr int kMostAnswerDepth = 8;
// Waits after the first, second and third failure; the fourth is the last try.
constexpr float kRetryDelaysMs[] = {5000.0f, 20000.0f, 60000.0f};
// A report's failure count indexes the table above and must stay below this, so adding a delay
// there adds a try. With three delays a report is sent at most four times.
constexpr int kMostRetries = static_cast<int>(std::size(kRetryDelaysMs));
// The group settings ride on an encounter id no fight has.
constexpr unsigned kGroupEncounter = 0;
constexpr const char* kGroupDifficulty = "group";
// A link is handed to the browser on its command line: only a plain https one
// of a sane length, with nothing there that could end it or add arguments.
constexpr std::string_view kLinkScheme = "https://";
constexpr std::size_t kMostLinkBytes = 2048;
constexpr const char* kUnreachable = "The leaderboard cannot be reached.";

// --- Settings -------------------------------------------------------------------
std::string runName;
std::string runGroup;
WindowSettings window;
// Raised by markSettingsChanged() and by a setter whose value really changed;
// takeSettingsChanged() clears it as it reads, so one change is seen once.
bool settingsChanged = false;

// --- Requests and what they came to -----------------------------------------------
std::vector<PendingReport> pending;
// Answers that read well gather here in the order they came until takeResults() empties it.
std::vector<ReportResult> results;
// An answer replaces this only when it read in full. The earlier board stays while a fetch runs or
// after one failed, so look at currentState and the board's own encounter before showing it.
Board currentBoard;
BoardState currentState = BoardState::None;
// One slot: a second fetch overwrites the future, and the answer of the first is dropped unseen.
std::optional<std::future<web::Answer>> boardAnswer;
std::optional<std::future<web::Answer>> editAnswer;
// Stands for an edit in flight in the window's tests, which have no request.
bool editInFlightForTests = false;
std::optional<LogEditResult> editResult;
// Only the latest text is kept: the same refusal in a row is logged once, while two that alternate
// are logged each time.
std::string lastRefusalText;

// --- The lobby's group, read again only when the commander's settings change ------
struct LobbyGroup {
  // Empty until the first read, so that a generation of 0 is not mistaken for one already read.
  std::optional<std::uint32_t> generation;
  std::string group;
  std::string by;
};
LobbyGroup lobbyGroup;

// --- Seams ------------------------------------------------------------------------
Clock::time_point systemNow() { return Clock::now(); }
bool poolPost(std::function<void()> job) { return thread_pool::post(std::move(job)); }
bool systemShellOpen(const std::wstring& target) { return shell::open(target); }
// None of these three is ever null: the setters in detail put the system's function back in place
// of a null pointer, so callers need no check.
detail::Now nowFunction = &systemNow;
detail::Post postFunction = &poolPost;
detail::ShellOpen shellOpenFunction = &systemShellOpen;

// A request as a job: its answer, or a broken promise when the job never ran.
std::future<web::Answer> request(std::wstring_view method, std::wstring path, std::string body) {
  // A std::function must be copyable and a packaged_task is not, so the job holds it through a
  // shared pointer. The method is kept as a view and has to outlive the job; the callers pass
  // literals.
  auto task = std::make_shared<std::packaged_task<web::Answer()>>(
      [method, path = std::move(path), body = std::move(body)] {
        return web::request(method, path, body, kMostAnswerBytes);
      });
  std::future<web::Answer> future = task->get_future();
  // The post's own result is not looked at. If the job is dropped, the last pointer to the task
  // goes with it, the promise breaks, and take() turns that into an empty answer, which counts as
  // a failed try.
  postFunction([task] { (*task)(); });
  return future;
}

// A wait of zero only asks, so the frame does not block on a request. The future must be valid:
// callers test the optional first and empty it after take().
bool isReady(const std::future<web::Answer>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A job that failed or never ran reached nothing: status 0, error 0.
web::Answer take(std::future<web::Answer>& future) {
  try {
    // Rethrows what the job threw, or throws for a broken promise, and leaves the future without a
    // state, so it cannot be polled again.
    return future.get();
  } catch (...) {
    return {};
  }
}

// A 4xx is taken as the site's final word: a report that gets one is not sent again, whereas any
// other status but 200 earns another try.
bool isRefusal(const web::Answer& answer) { return answer.status >= 400 && answer.status <= 499; }

// No indent gives a single line. Bytes that are not valid UTF-8 become the replacement character;
// under the library's default handling they would throw here.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The reference is to the one cached copy, which a later call rewrites in place once the
// generation has moved.
const LobbyGroup& currentLobbyGroup() {
  const LobbyCalls& lobby = lobbyCalls();
  const std::uint32_t generation = lobby.settingsGeneration();
  if (lobbyGroup.generation == generation) return lobbyGroup;
  // Noted before the read, so settings that are absent or malformed are not asked for again every
  // frame, only when the generation moves.
  lobbyGroup.generation = generation;
  // Emptied first: a commander without settings must not leave the previous group and name behind.
  lobbyGroup.group.clear();
  lobbyGroup.by.clear();
  const std::optional<server::EncounterSettings> settings = lobby.commanderSettings(kGroupEncounter);
  if (settings && settings->values.is_object()) {
    settings::readString(settings->values, "group", lobbyGroup.group);
    settings::readString(settings->values, "by", lobbyGroup.by);
  }
  return lobbyGroup;
}

// ---------------------------------------------------------------------------
// The strict readers: every member there and of its kind, numbers within their
// type, or the whole answer refused with the first place that was not.
// ---------------------------------------------------------------------------
struct Place {
  // Both empty means the answer's top level. A player's place has its run set too, since the path
  // is written from the run down.
  std::optional<std::size_t> run;
  std::optional<std::size_t> player;
};

// Wraps one JSON object for a chain of reads joined by &&: the first that fails returns false,
// ends the chain and leaves its reason. It holds references to the object and the reason, so both
// must outlive it. Members read before the failure are already written, so callers drop the
// half-filled result.
class StrictObject {
 public:
  StrictObject(const Json& object, Place place, std::string& reason)
      : object_(object), place_(place), reason_(reason) {}

  bool string(const char* key, std::string& out) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    if (!value->is_string()) return refuse(key, "is not a string");
    out = value->get_ref<const std::string&>();
    return true;
  }
  bool optionalString(const char* key, std::optional<std::string>& out) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    // Null is a proper value here and empties the result, but the key itself has to be there.
    if (value->is_null()) {
      out.reset();
      return true;
    }
    if (!value->is_string()) return refuse(key, "is neither a string nor null");
    out = value->get_ref<const std::string&>();
    return true;
  }
  bool boolean(const char* key, bool& out) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) return refuse(key, "is not a boolean");
    out = value->get<bool>();
    return true;
  }
  template <typename Int>
  bool integer(const char* key, Int& out, bool booleanCounts = false) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    // With booleanCounts, true reads as 1 and false as 0; without it a boolean falls through to
    // integerOf() and is refused as not a number.
    if (booleanCounts && value->is_boolean()) {
      out = value->get<bool>() ? 1 : 0;
      return true;
    }
    return integerOf(key, *value, out);
  }
  bool optionalInt(const char* key, std::optional<int>& out) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    if (value->is_null()) {
      out.reset();
      return true;
    }
    // Read into a local first, so a refused number leaves the caller's optional as it was.
    int read = 0;
    if (!integerOf(key, *value, read)) return false;
    out = read;
    return true;
  }
  bool float32(const char* key, float& out) {
    const Json* value = find(key);
    if (value == nullptr) return false;
    if (!value->is_number()) return refuse(key, "is not a number");
    const double read = value->get<double>();
    // Written as a negated <= so that a NaN, for which the comparison is false, is refused as
    // well. The test comes before the cast, which is undefined beyond the range: 1e39 is refused,
    // as a float ends near 3.4e38.
    if (!(std::abs(read) <= static_cast<double>(FLT_MAX))) return refuse(key, "is beyond a float's range");
    out = static_cast<float>(read);
    return true;
  }
  const Json* array(const char* key) {
    const Json* value = find(key);
    if (value == nullptr) return nullptr;
    if (!value->is_array()) {
      refuse(key, "is not an array");
      return nullptr;
    }
    return value;
  }

 private:
  const Json* find(const char* key) {
    const auto found = object_.find(key);
    if (found == object_.end()) {
      refuse(key, "is missing");
      return nullptr;
    }
    return &*found;
  }

  // A number taken as the integer type, a fraction cut toward zero.
  template <typename Int>
  bool integerOf(const char* key, const Json& value, Int& out) {
    if (!value.is_number()) return refuse(key, "is not a number");
    constexpr auto kLeast = std::numeric_limits<Int>::min();
    constexpr auto kMost = std::numeric_limits<Int>::max();
    bool fits = false;
    // The unsigned case must come first, because the library's is_number_integer() is true for
    // unsigned values too, and one above the signed maximum would turn negative when read as
    // int64. For an int, 3000000000 is compared with 2147483647 and refused.
    if (value.is_number_unsigned()) {
      const std::uint64_t read = value.get<std::uint64_t>();
      fits = read <= static_cast<std::uint64_t>(kMost);
      if (fits) out = static_cast<Int>(read);
    } else if (value.is_number_integer()) {
      const std::int64_t read = value.get<std::int64_t>();
      fits = read >= kLeast && read <= kMost;
      if (fits) out = static_cast<Int>(read);
    } else {
      // Both bounds are powers of two, so exact as doubles.
      const double read = value.get<double>();
      const double least = static_cast<double>(kLeast);
      // The upper bound is strict because the negated minimum is one past the maximum. For an int,
      // 2147483647.9 is cut to 2147483647 while 2147483648.0 is refused.
      fits = read >= least && read < -least;
      if (fits) out = static_cast<Int>(read);
    }
    return fits || refuse(key, "is beyond its integer's range");
  }

  bool refuse(const char* key, const char* what) {
    // The first reason stands, so the string must come in empty or a new fault goes unrecorded.
    if (!reason_.empty()) return false;
    // The path is built from the outside in: a missing name in player 1 of run 3 gives
    // "/runs/3/players/1/name is missing".
    if (place_.run) reason_ += fmt::format("/runs/{}", *place_.run);
    if (place_.player) reason_ += fmt::format("/players/{}", *place_.player);
    reason_ += fmt::format("/{} {}", key, what);
    return false;
  }

  const Json& object_;
  Place place_;
  std::string& reason_;
};

std::optional<Json> readObject(std::string_view body, const char* what, std::string& reason) {
  json::BoundedRead read = json::readBounded(body, kMostAnswerBytes, kMostAnswerDepth);
  if (!read) {
    reason = std::move(read.reason);
    return std::nullopt;
  }
  if (!read.value.is_object()) {
    reason = fmt::format("{} is not an object", what);
    return std::nullopt;
  }
  return std::move(read.value);
}

// Needs both indices of the place set, as the message for a value that is not an object
// dereferences them.
bool readPlayer(const Json& value, Place place, BoardPlayer& player, std::string& reason) {
  if (!value.is_object()) {
    reason = fmt::format("/runs/{}/players/{} is not an object", *place.run, *place.player);
    return false;
  }
  StrictObject in(value, place, reason);
  return in.string("id", player.id) && in.string("name", player.name) &&
         in.boolean("best_progress", player.bestProgress) && in.boolean("fastest_kill", player.fastestKill);
}

bool readRun(const Json& value, std::size_t index, BoardRun& run, std::string& reason) {
  if (!value.is_object()) {
    reason = fmt::format("/runs/{} is not an object", index);
    return false;
  }
  StrictObject in(value, {index, std::nullopt}, reason);
  const Json* players = nullptr;
  // The chain stops at the first fault, so the order here decides which one is named when several
  // members are wrong.
  const bool read = in.string("id", run.id) && in.integer("ended_ms", run.endedMs) && in.string("group", run.group) &&
                    in.boolean("killed", run.killed) && in.optionalInt("duration_ms", run.durationMs) &&
                    in.integer("phase", run.phase) && in.float32("remaining", run.remaining) &&
                    in.string("text", run.text) && in.optionalString("log", run.log) &&
                    (players = in.array("players")) != nullptr;
  if (!read) return false;
  run.players.resize(players->size());
  for (std::size_t i = 0; i < players->size(); ++i) {
    if (!readPlayer((*players)[i], {index, i}, run.players[i], reason)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// One report's answer: true when the report is done with.
// ---------------------------------------------------------------------------
bool handleReportAnswer(PendingReport& report, const web::Answer& answer) {
  if (answer.status == 200) {
    std::string reason;
    std::optional<ReportResult> result = readReportAnswer(answer.body, report.report.encounter, reason);
    if (!result) {
      // A 200 that does not read still ends the report: it is logged, not sent again, and adds no
      // result.
      log::errorFormat("The leaderboard's answer did not read: {}", text::textForLog(reason));
      return true;
    }
    log::debugFormat("leaderboard: run {}{}{}", text::textForLog(result->run),
                     result->counted ? " counted" : " not counted",
                     result->personalBest ? ", a personal best of " + text::textForLog(*result->personalBest) : "");
    results.push_back(std::move(*result));
    return true;
  }
  if (isRefusal(answer)) {
    noteRefusal("a report", answer);
    return true;
  }
  if (report.tries < kMostRetries) {
    log::debugFormat("leaderboard: a report did not reach it, status {}, error {}; trying again", answer.status,
                     answer.error);
    // Indexed before the count goes up: the first three failures wait 5000, 20000 and 60000 ms. At
    // the fourth, tries is 3 and this branch is passed over.
    report.retryDelayMs = kRetryDelaysMs[report.tries];
    ++report.tries;
    return false;
  }
  log::debugFormat("leaderboard: gave up on a report after {} tries, status {}, error {}", kMostRetries + 1,
                   answer.status, answer.error);
  return true;
}

// A report is in one of two states: without an answer it counts down to its next try, with one it
// waits for the request. True tells the caller to remove it.
bool pollReport(PendingReport& report, float dtMs) {
  if (!report.answer) {
    report.retryDelayMs -= dtMs;
    if (report.retryDelayMs <= 0.0f) startSending(report);
    return false;
  }
  if (!isReady(*report.answer)) return false;
  const web::Answer answer = take(*report.answer);
  // Emptied before the answer is handled: take() has used the future up, and the empty slot is
  // what puts a report to be retried on its countdown.
  report.answer.reset();
  return handleReportAnswer(report, answer);
}

// Any character below a blank, the blank itself, DEL, a C1 control (U+0080 to
// U+009F, C2 80 to C2 9F in UTF-8) or a double quote.
bool isSafeLink(std::string_view link) {
  if (!link.starts_with(kLinkScheme) || link.size() > kMostLinkBytes) return false;
  for (std::size_t i = 0; i < link.size(); ++i) {
    // Where plain char is signed, a byte from 0x80 up is negative and would count as a control
    // character in the comparison below.
    const auto byte = static_cast<unsigned char>(link[i]);
    if (byte <= 0x20 || byte == 0x7F || byte == '"') return false;
    if (byte == 0xC2 && i + 1 < link.size() && static_cast<unsigned char>(link[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(link[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
void readSettings(const nlohmann::json& object) {
  settings::readString(object, "name", runName);
  settings::readString(object, "group", runGroup);
  // The settings may hold longer texts than the setters let in, so the same limit is applied here.
  // Reading marks nothing as changed.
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
  // Cut before comparing: typing past the limit gives the stored text again and counts as no
  // change.
  std::string cut = text;
  text::truncateUtf8(cut, kMaxNameBytes);
  if (cut == runName) return;
  runName = std::move(cut);
  settingsChanged = true;
}

void setGroup(const std::string& text) {
  std::string cut = text;
  text::truncateUtf8(cut, kMaxNameBytes);
  if (cut == runGroup) return;
  runGroup = std::move(cut);
  settingsChanged = true;
}

WindowSettings& windowSettings() { return window; }
void markSettingsChanged() { settingsChanged = true; }
bool takeSettingsChanged() { return std::exchange(settingsChanged, false); }

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------
std::string reportJson(const RunReport& report) {
  // The object keeps its keys sorted, as the site expects them.
  const Json body = {
      {"v", report.v},
      {"encounter", report.encounter},
      {"lobby", report.lobby},
      {"me", report.me},
      {"roster", report.roster},
      {"name", report.name},
      {"group", report.group},
      {"addon", report.addon},
      {"killed", report.killed},
      {"duration_ms", report.durationMs},
      {"ago_ms", report.agoMs},
      {"phase", report.phase},
      {"remaining", static_cast<double>(report.remaining)},
      {"text", report.text},
      {"disconnected_ms", report.disconnectedMs},
  };
  return compact(body);
}

void queueReport(RunReport report) {
  report.addon = versionText();
  PendingReport queued;
  queued.report = std::move(report);
  // Set before startSending(), which measures the run's age from it.
  queued.queued = nowFunction();
  startSending(queued);
  pending.push_back(std::move(queued));
}

void startSending(PendingReport& report) {
  const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(nowFunction() - report.queued).count();
  // The age counts from queueing on a clock that does not run backwards, so a try 25 seconds later
  // sends 25000. The clamp keeps it within an int, which holds some 24.8 days of milliseconds.
  report.report.agoMs = static_cast<int>(std::clamp<std::int64_t>(ago, 0, std::numeric_limits<int>::max()));
  report.answer = request(L"POST", L"/api/runs", reportJson(report.report));
}

std::optional<ReportResult> readReportAnswer(std::string_view body, std::uint32_t encounter, std::string& reason) {
  const std::optional<Json> object = readObject(body, "the answer", reason);
  if (!object) return std::nullopt;
  ReportResult result;
  result.encounter = encounter;
  StrictObject in(*object, {}, reason);
  if (!in.string("run", result.run) || !in.boolean("counted", result.counted) ||
      !in.optionalString("personal_best", result.personalBest)) {
    return std::nullopt;
  }
  return result;
}

void pollReports(float dtMs) {
  for (std::size_t i = 0; i < pending.size();) {
    if (pollReport(pending[i], dtMs)) {
      // The next report has moved into slot i, so the index stays. Erasing by shifting also keeps
      // the queueing order.
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void noteRefusal(std::string_view what, const web::Answer& answer) {
  // The body is the site's, up to 4 MiB: quoted as a log line may quote it.
  std::string refusal = fmt::format("The leaderboard refused {}: HTTP {}, {}", what, answer.status,
                                    text::textForLog(answer.body));
  if (refusal == lastRefusalText) return;
  log::error(refusal);
  lastRefusalText = std::move(refusal);
}

std::vector<ReportResult> takeResults() { return std::exchange(results, {}); }

// ---------------------------------------------------------------------------
// Boards
// ---------------------------------------------------------------------------
std::optional<Board> readBoard(std::string_view body, std::string& reason) {
  const std::optional<Json> object = readObject(body, "the board", reason);
  if (!object) return std::nullopt;
  Board board;
  StrictObject in(*object, {}, reason);
  const Json* runs = nullptr;
  // The encounter may come as true or false, read as 1 or 0; this is the one place where a boolean
  // passes for a number.
  if (!in.integer("encounter", board.encounter, true) || (runs = in.array("runs")) == nullptr) return std::nullopt;
  board.runs.resize(runs->size());
  for (std::size_t i = 0; i < runs->size(); ++i) {
    // One bad run refuses the whole board, so the board on show is not replaced by a partial one.
    if (!readRun((*runs)[i], i, board.runs[i], reason)) return std::nullopt;
  }
  return board;
}

void fetchBoard(std::uint32_t boardId) {
  const std::string digits = std::to_string(boardId);
  // Decimal digits are ASCII, so widening them one by one is enough. Overwriting the future does
  // not wait for the earlier request.
  boardAnswer = request(L"GET", L"/api/boards/" + std::wstring(digits.begin(), digits.end()), {});
  currentState = BoardState::Fetching;
}

void pollBoard() {
  if (!boardAnswer || !isReady(*boardAnswer)) return;
  const web::Answer answer = take(*boardAnswer);
  boardAnswer.reset();
  if (answer.status == 200) {
    std::string reason;
    std::optional<Board> read = readBoard(answer.body, reason);
    if (read) {
      // Moved into the same object, so its address tells a holder nothing of the change; the step
      // from Fetching to Ready does.
      currentBoard = std::move(*read);
      currentState = BoardState::Ready;
    } else {
      log::errorFormat("A board from the leaderboard did not read: {}", text::textForLog(reason));
      currentState = BoardState::Failed;
    }
    return;
  }
  // Only a 4xx gets an error line here. Any other failure just sets the state, and no new try
  // follows until fetchBoard() is called again.
  if (isRefusal(answer)) noteRefusal("to show a board", answer);
  currentState = BoardState::Failed;
}

const Board& board() { return currentBoard; }
BoardState boardState() { return currentState; }

// ---------------------------------------------------------------------------
// Log links
// ---------------------------------------------------------------------------
void sendLogEdit(const LogEdit& edit) {
  const Json body = {{"run", edit.run}, {"me", edit.me}, {"log", edit.log}};
  // Sent once, with no retry: the outcome is handed to the window, where the user may submit
  // again.
  editAnswer = request(L"POST", L"/api/runs/log", compact(body));
}

void pollLogEdit() {
  if (!editAnswer || !isReady(*editAnswer)) return;
  web::Answer answer = take(*editAnswer);
  editAnswer.reset();
  log::debugFormat("leaderboard: a log edit came to status {}, error {}", answer.status, answer.error);
  if (answer.status == 200) {
    editResult = LogEditResult{true, {}};
  } else if (isRefusal(answer)) {
    // Shown in the window: a site's page of text, not its megabytes.
    text::truncateUtf8(answer.body, text::kMaxQuotedBytes);
    editResult = LogEditResult{false, std::move(answer.body)};
  } else {
    editResult = LogEditResult{false, kUnreachable};
  }
}

std::optional<LogEditResult> takeLogEditResult() { return std::exchange(editResult, std::nullopt); }
bool logEditInFlight() { return editAnswer.has_value() || editInFlightForTests; }

void openLog(const std::string& link) {
  if (!isSafeLink(link)) return;
  // The job copies the link, as the caller's string may be gone by the time it runs. With the
  // pool's post the shell is called off the render thread.
  postFunction([link] { shellOpenFunction(text::toWide(link)); });
}

// ---------------------------------------------------------------------------
// The squad's group
// ---------------------------------------------------------------------------
void publishGroup() {
  const LobbyCalls& lobby = lobbyCalls();
  if (!lobby.isCommander()) return;
  const LobbyGroup& published = currentLobbyGroup();
  // Compared by value, so a change of either text goes out once. With both empty and nothing
  // published they are equal too, and nothing is sent.
  if (published.group == runGroup && published.by == runName) return;
  // Stored at once for the commander, so the next frame finds them equal.
  lobby.setSettings(kGroupEncounter, {kGroupDifficulty, Json{{"group", runGroup}, {"by", runName}}});
}

std::string groupName() {
  if (lobbyCalls().isCommander()) return runGroup;
  return currentLobbyGroup().group;
}

std::string groupLabel() {
  const bool commanding = lobbyCalls().isCommander();
  // Group and name come from the same side, ours when commanding and the lobby's otherwise. With
  // no group, a name of Mira gives "Mira's group"; with neither, the fixed text is used.
  const std::string group = commanding ? runGroup : currentLobbyGroup().group;
  if (!group.empty()) return group;
  const std::string& by = commanding ? runName : currentLobbyGroup().by;
  if (!by.empty()) return by + "'s group";
  return "Unnamed group";
}

// ---------------------------------------------------------------------------
// The frame and the unload
// ---------------------------------------------------------------------------
void update(float dtMs) {
  pollReports(dtMs);
  pollBoard();
  pollLogEdit();
  publishGroup();
}

void shutDown() {
  // Dropping a packaged_task's future does not wait: a job still running keeps its own task alive
  // and its answer goes nowhere. The name, group and window settings are left as they are.
  pending.clear();
  results.clear();
  boardAnswer.reset();
  currentBoard = {};
  currentState = BoardState::None;
  editAnswer.reset();
  editInFlightForTests = false;
  editResult.reset();
  lastRefusalText.clear();
  // Forgets the generation too, so the next look at the lobby reads the settings afresh.
  lobbyGroup = {};
}

namespace testing {
void setBoard(Board board, BoardState state) {
  currentBoard = std::move(board);
  currentState = state;
}
void addResult(ReportResult result) { results.push_back(std::move(result)); }
void setLogEditResult(std::optional<LogEditResult> result) { editResult = std::move(result); }
void setLogEditInFlight(bool inFlight) { editInFlightForTests = inFlight; }
}  // namespace testing

namespace detail {
void useClock(Now now) { nowFunction = now != nullptr ? now : &systemNow; }
void usePost(Post post) { postFunction = post != nullptr ? post : &poolPost; }
void useShellOpen(ShellOpen open) { shellOpenFunction = open != nullptr ? open : &systemShellOpen; }
const std::string& lastRefusal() { return lastRefusalText; }
const std::vector<PendingReport>& pendingReports() { return pending; }
}  // namespace detail

}  // namespace tsn::leaderboard

/*
 * Funnels each log call through one mutex into logLine, which joins prefix and text and passes the
 * line to the host only while forwarding is on. Collecting errors and raising notices don't depend
 * on that switch, so both also work before begin() and after end(). The mutex isn't recursive:
 * neither the host's log call nor a notice sink may call back into these functions. FirstRunTrace
 * takes no lock itself and relies on the logger it is given.
 */
#include "core/log.h"

#include <mutex>
#include <vector>

#include "core/host.h"

namespace tsn::log {
namespace {

std::mutex logMutex;
bool forwarding = false;
// An error logged every frame must not grow the options panel's list without
// bound: the first entries are kept and the rest only counted.
std::vector<std::string> errors;
std::uint64_t errorsLeftOut = 0;
NoticeSink noticeSink;

// Called only with the log mutex held.
void writeLine(int level, std::string_view text) {
  if (forwarding) host::log(level, text);
}

void logLine(int level, std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size());
  line.append(prefix).append(text);
  writeLine(level, line);
}

void logNoting(int level, std::string_view prefix, notices::Kind kind, float seconds,
               std::string_view text) {
  // Held over both steps, so notices reach the sink in the order of their log lines.
  std::lock_guard lock(logMutex);
  logLine(level, prefix, text);
  if (noticeSink.push) noticeSink.push(kind, seconds, text);
}

constexpr float kNoticeSeconds = 5.0f;

}  // namespace

void error(std::string_view text) {
  std::lock_guard lock(logMutex);
  logLine(Error, "ERROR  ", text);
  if (errors.size() < kMaxErrorEntries) {
    errors.emplace_back(text);
  } else {
    ++errorsLeftOut;
  }
}

void warn(std::string_view text) {
  std::lock_guard lock(logMutex);
  logLine(Warning, "WARN  ", text);
}

void miss(std::string_view text) {
  logNoting(Warning, "MISS  ", notices::Kind::Miss, kNoticeSeconds, text);
}

void info(std::string_view text) {
  std::lock_guard lock(logMutex);
  logLine(Info, "", text);
}

void note(std::string_view text) {
  logNoting(Info, "NOTE  ", notices::Kind::Note, kNoticeSeconds, text);
}

void noteFor(float seconds, std::string_view text) {
  logNoting(Info, "NOTE  ", notices::Kind::Note, seconds, text);
}

void warnNotice(std::string_view text) {
  logNoting(Info, "WARN  ", notices::Kind::Warning, kNoticeSeconds, text);
}

void debug(std::string_view text) {
  std::lock_guard lock(logMutex);
  logLine(Debug, "", text);
}

std::string errorText() {
  std::lock_guard lock(logMutex);
  std::string text;
  for (const std::string& entry : errors) {
    if (!text.empty()) text += '\n';
    text += entry;
  }
  // A count above zero means the list is full: with 70 errors, 64 are listed and this line reports
  // 6.
  if (errorsLeftOut == 1) {
    text += "\n1 more error was left out.";
  } else if (errorsLeftOut > 1) {
    text += fmt::format("\n{} more errors were left out.", errorsLeftOut);
  }
  return text;
}

void begin() {
  std::lock_guard lock(logMutex);
  forwarding = true;
  errors.clear();
  errorsLeftOut = 0;
}

// Taking the mutex waits out a line in progress, so once this returns nothing more is forwarded
// until begin(). The collected errors stay readable, and the sink stays set.
void end() {
  std::lock_guard lock(logMutex);
  forwarding = false;
  if (noticeSink.clear) noticeSink.clear();
}

void setNoticeSink(NoticeSink sink) {
  std::lock_guard lock(logMutex);
  noticeSink = sink;
}

// The exchange lets exactly one of several threads arriving together see 0 and become armed. The
// name is kept as a view, so its text must outlive the trace.
FirstRunTrace::FirstRunTrace(std::atomic<std::uint8_t>& flag, LogFunction log,
                             std::string_view name)
    : log_(log), name_(name), armed_(flag.exchange(1) == 0) {
  if (armed_) log_(std::string(name_) + ": first run");
}

FirstRunTrace::~FirstRunTrace() {
  if (armed_) log_(std::string(name_) + ": first run done");
}

}  // namespace tsn::log

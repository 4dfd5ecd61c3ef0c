#pragma once
// The addon's one failure and progress channel. Lines go to the host's log from
// begin() to end(); errors are also collected for the options panel; noting calls
// also raise an on-screen notice. Every call may come from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/notice_kind.h"

namespace tsn::log {

enum Level : int { Error = 0, Warning = 1, Info = 2, Debug = 3 };

void error(std::string_view text);
void warn(std::string_view text);
void miss(std::string_view text);
void info(std::string_view text);
void note(std::string_view text);
void noteFor(float seconds, std::string_view text);
// A warning meant for the player: its line goes out at info level, with a notice.
void warnNotice(std::string_view text);
void debug(std::string_view text);

// The errors logged since the last begin(), bare, one per line. Only the first
// kMaxErrorEntries are kept; a last line says how many more were left out.
std::string errorText();
inline constexpr int kMaxErrorEntries = 64;

// Forwarding on and the error text emptied: the first thing a load does.
void begin();
// Forwarding off and every notice dropped: the last thing an unload does.
void end();

template <typename... Args>
void debugFormat(fmt::format_string<Args...> format, Args&&... args) {
  debug(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void errorFormat(fmt::format_string<Args...> format, Args&&... args) {
  error(fmt::format(format, std::forward<Args>(args)...));
}

using LogFunction = void (*)(std::string_view text);

// A logger a module was handed at its start and reads from game threads too; the
// log's own function until one is handed.
class HandedLogger {
 public:
  explicit constexpr HandedLogger(LogFunction fallback) : fallback_(fallback) {}
  void set(LogFunction handed) { handed_.store(handed); }
  LogFunction get() const {
    const LogFunction handed = handed_.load();
    return handed != nullptr ? handed : fallback_;
  }

 private:
  std::atomic<LogFunction> handed_{nullptr};
  LogFunction fallback_;
};

// Where noting calls put their notices. Called with the log mutex held, so the
// notices may take their own lock after it (never the other way round).
struct NoticeSink {
  void (*push)(notices::Kind kind, float seconds, std::string_view text) = nullptr;
  void (*clear)() = nullptr;
};
void setNoticeSink(NoticeSink sink);

// Logs "<name>: first run" the first time its place is entered in this load of
// the module, and "<name>: first run done" when that first run leaves the scope,
// by an exception too. Each place owns one flag, zero-initialised:
//   static std::atomic<std::uint8_t> traced;
//   tsn::log::FirstRunTrace trace(traced, tsn::log::info, "window messages");
class FirstRunTrace {
 public:
  FirstRunTrace(std::atomic<std::uint8_t>& flag, LogFunction log, std::string_view name);
  ~FirstRunTrace();
  FirstRunTrace(const FirstRunTrace&) = delete;
  FirstRunTrace& operator=(const FirstRunTrace&) = delete;

 private:
  LogFunction log_;
  std::string_view name_;
  bool armed_;
};

}  // namespace tsn::log

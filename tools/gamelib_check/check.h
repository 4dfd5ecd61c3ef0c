#pragma once
// gamelib_check's work, apart from reading the file: every signature record
// resolved against a game executable's bytes with the addon's own scans, and
// judged as the addon judges it.

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

namespace tsn::gamelib_check {

// Exit codes.
inline constexpr int kAllResolved = 0;  // every record the addon needs resolves (a fallback may stand in)
inline constexpr int kSomeFailed = 1;   // a record the addon needs does not
inline constexpr int kNotAnImage = 2;   // the file cannot be read or is no PE image
inline constexpr int kUsageError = 3;   // not run with exactly one file

// The records the addon tries only when another does not resolve: (fallback, first choice).
struct Fallback {
  int number;
  int firstChoice;
};
inline constexpr Fallback kFallbacks[] = {{8, 7}, {25, 24}};

// The records whose function the addon hooks through a vtable slot: the
// function's address must stand exactly once among .rdata's aligned words.
inline constexpr int kSlotRecords[] = {3, 5, 6};

// Prints one line per record (number, name, the RVA it resolved to or that it did
// not, and what a fallback means), then a summary, and returns the exit code.
int check(std::span<const std::uint8_t> file, std::string_view fileName, std::ostream& out);

}  // namespace tsn::gamelib_check

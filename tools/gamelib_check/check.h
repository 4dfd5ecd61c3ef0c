#pragma once
// gamelib_check's work, apart from reading the file: every signature record
// resolved against a game executable's bytes with the addon's own scans.

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

namespace tsn::gamelib_check {

// Exit codes: every record resolved, some did not, the file is no PE image.
inline constexpr int kAllResolved = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kNotAnImage = 2;

// Prints one line per record (number, name, the RVA it resolved to or that it did
// not), then a summary, and returns the exit code.
int check(std::span<const std::uint8_t> file, std::string_view fileName, std::ostream& out);

}  // namespace tsn::gamelib_check

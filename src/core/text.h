#pragma once
// Text conversions every module shares: UTF-8 cut on a character boundary,
// UTF-8 to and from the system's wide text (UTF-16 on Windows), a text from
// outside made fit to quote in a log line, and a text taken apart piece by
// piece. Free of state, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tsn::text {

// Cuts the text to at most n bytes, back to the start of a UTF-8 character, so
// that it never ends inside one.
void truncateUtf8(std::string& text, std::size_t n);

// The whole text converted; what does not convert becomes U+FFFD, as the
// system's own conversion does.
std::string toUtf8(std::wstring_view wide);
std::wstring toWide(std::string_view utf8);

// Longest a text from outside (a shared file, a server, another player) may
// stand quoted in a log line: it must neither begin a forged line nor write a
// megabyte into one.
inline constexpr std::size_t kMaxQuotedBytes = 1024;

// The text as it stands inside JSON quotes, escaped as JSON escapes it (invalid
// UTF-8 as U+FFFD), then cut as `cutForLog` cuts: what a log line may quote of it.
std::string textForLog(std::string_view text);
// JSON text cut to kMaxQuotedBytes on the boundary of a character or an escape,
// with "..." after it; a shorter text as it is.
std::string cutForLog(std::string jsonText);

// The piece of rest before the first separator (all of rest when it has none),
// taken off rest together with that separator: a last separator leaves rest
// empty, not holding one empty piece more.
std::string_view takePiece(std::string_view& rest, char separator);

// Two lower-case hex digits a byte, high digit first, in the bytes' order.
std::string lowerHex(std::span<const std::uint8_t> bytes);

}  // namespace tsn::text

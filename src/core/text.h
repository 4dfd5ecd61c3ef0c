#pragma once
// Text conversions every module shares: UTF-8 cut on a character boundary,
// UTF-8 to and from the system's wide text (UTF-16 on Windows), and a text taken
// apart piece by piece. Free of state, any thread.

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

// The piece of rest before the first separator (all of rest when it has none),
// taken off rest together with that separator: a last separator leaves rest
// empty, not holding one empty piece more.
std::string_view takePiece(std::string_view& rest, char separator);

// Two lower-case hex digits a byte, high digit first, in the bytes' order.
std::string lowerHex(std::span<const std::uint8_t> bytes);

}  // namespace tsn::text

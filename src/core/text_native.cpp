// Natively there is no system conversion to call, so the two directions are
// decoded here, with U+FFFD for whatever is not a character, as Windows does.
#include <cstdint>
#include <type_traits>

#include "core/text.h"

namespace tsn::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendWide(std::wstring& out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(c);
}

// One character from the front of the text; a byte that starts no valid
// sequence is one U+FFFD on its own.
char32_t decodeUtf8(std::string_view text, std::size_t& at) {
  // Needs `at` inside the text; every path moves it on by at least one byte, which is what ends
  // the loop in `toWide`.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t c = 0;
  // The smallest value that needs this length, so that an overlong form is refused: C0 80 decodes
  // to 0, below 0x80.
  char32_t lowest = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, lowest = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  if (text.size() - at < static_cast<std::size_t>(length)) {
    ++at;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Only the lead byte is used up, so the bytes after it are decoded afresh: E2 41 42 gives
      // U+FFFD, then "AB".
      ++at;
      return kReplacement;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // An encoded surrogate such as ED A0 80 ends here and becomes three U+FFFD, since its two
  // remaining bytes start nothing either.
  if (c < lowest || c > 0x10FFFF || isSurrogate(c)) {
    ++at;
    return kReplacement;
  }
  at += static_cast<std::size_t>(length);
  return c;
}

}  // namespace

std::string toUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
          wide[i + 1] <= 0xDFFF) {
        // Consumes the low half as well: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(wide[++i]) - 0xDC00);
      }
    }
    // A surrogate still here had no partner; `appendUtf8` checks nothing itself, so it must be
    // replaced before the call.
    if (isSurrogate(c) || c > 0x10FFFF) c = kReplacement;
    appendUtf8(out, c);
  }
  return out;
}

std::wstring toWide(std::string_view utf8) {
  std::wstring out;
  // Enough for any input: no byte yields more than one wide unit, and four bytes make at most two.
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) appendWide(out, decodeUtf8(utf8, at));
  return out;
}

}  // namespace tsn::text

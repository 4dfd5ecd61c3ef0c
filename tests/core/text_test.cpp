// The shared text conversions, the system's own on the Windows build.
#include "core/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using tsn::text::kMaxQuotedBytes;
using tsn::text::takePiece;
using tsn::text::textForLog;
using tsn::text::toUtf8;
using tsn::text::toWide;
using tsn::text::truncateUtf8;

// The length is a byte count, and the cut moves back to the start of a character it would split.
// "a\xC3\xA9" cut to 2 would keep the lead byte 0xC3 alone, so only "a" is left. With nothing but
// continuation bytes the step back has to end at the start of the text, leaving it empty.
TEST(Text, TruncationNeverEndsInsideACharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t n;
    std::string expected;
  };
  const Case cases[] = {
      {"a letter and a two-byte character, to 2", "a\xC3\xA9", 2, "a"},
      {"the same to 3, whole", "a\xC3\xA9", 3, "a\xC3\xA9"},
      {"longer than the text", "abc", 10, "abc"},
      {"to 0", "abc", 0, ""},
      {"inside a four-byte character", "\xF0\x9F\x98\x80x", 3, ""},
      {"only continuation bytes", "\x80\x80\x80", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // truncateUtf8 shortens its argument in place, so it works on a copy of the const case.
    std::string text = c.text;
    truncateUtf8(text, c.n);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Text, WideAndUtf8RoundTrip) {
  EXPECT_EQ(toWide("Zo\xC3\xAB"), std::wstring(L"Zo\u00EB"));
  EXPECT_EQ(toUtf8(toWide("Zo\xC3\xAB")), "Zo\xC3\xAB");
  // Beyond the first plane: a surrogate pair on Windows, one unit natively.
  EXPECT_EQ(toUtf8(toWide("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(toWide(""), std::wstring());
  EXPECT_EQ(toUtf8(L""), std::string());
}

TEST(Text, WhatDoesNotConvertBecomesTheReplacementCharacter) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::wstring unpaired = L"a";
  unpaired += static_cast<wchar_t>(0xD800);
  unpaired += L"b";
  EXPECT_EQ(toUtf8(unpaired), "a" + replacement + "b");
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(toWide("a\xFF" "b"), std::wstring(L"a\uFFFDb"));
}

TEST(Text, ATextForTheLogIsEscapedAsJsonAndCutOnACharacterOrAnEscape) {
  const std::string a(kMaxQuotedBytes, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain text as it is", "Cairn", "Cairn"},
      {"UTF-8 as it is", "Zo\xC3\xAB", "Zo\xC3\xAB"},
      {"a line break, a quote and a backslash escaped", "a\n\"b\"\\", R"(a\n\"b\"\\)"},
      {"a control character as a \\u escape", "\x01", R"(\u0001)"},
      {"invalid UTF-8 as the replacement character", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"empty", "", ""},
      {"exactly the longest, whole", a, a},
      {"a byte more, cut", a + "b", a + "..."},
      {"a two-byte character across the end", a.substr(1) + "\xC3\xA9", a.substr(1) + "..."},
      {"an escape across the end", a.substr(1) + "\t", a.substr(1) + "..."},
      {"a \\u escape across the end", a.substr(4) + "\x01", a.substr(4) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textForLog(c.text), c.quoted);
  }
}

TEST(Text, PiecesComeOffTheFrontOneSeparatorAtATime) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"no separator", "one", {"one"}},
      {"two pieces", "one\ntwo", {"one", "two"}},
      {"a last separator ends the last piece", "one\n", {"one"}},
      {"an empty piece between two", "one\n\ntwo", {"one", "", "two"}},
      {"a first separator gives an empty first piece", "\none", {"", "one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> pieces;
    // takePiece shortens rest as it returns each piece, and the loop ends once rest is empty. That
    // is why "one\n" gives one piece and no empty last one, while "one\n\ntwo" leaves "\ntwo"
    // after the first and so gives an empty second.
    for (std::string_view rest = c.text; !rest.empty();) pieces.push_back(takePiece(rest, '\n'));
    EXPECT_EQ(pieces, c.pieces);
  }
}

}  // namespace

// The one bounded reader of outside JSON: what it refuses and why, and that the
// depth it counts is the parser's depth (brackets inside strings are text).
#include "core/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tsn::json::readBounded;
using tsn::json::Refusal;

// Wraps the inside text in the given number of arrays, so nested(2, "7") gives [[7]], two levels
// deep.
std::string nested(int levels, const std::string& inside = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + inside + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(BoundedJson, RefusesPastItsBoundsAndSaysWhich) {
  struct Case {
    const char* name;
    std::string text;
    Refusal refusal;
    const char* reason;  // the start of it
  };
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < 65; ++i) text += "{\"a\":";
    text += "1";
    for (int i = 0; i < 65; ++i) text += "}";
    return text;
  }();
  // The depth limit is inclusive: 64 passes, 65 does not. Stray closers must not take the count
  // below zero, or four of them would leave nested(65) at 61 and let it through. In the escaped
  // backslash row the string ends before the arrays, so they do count.
  const Case cases[] = {
      {"64 levels", nested(64), Refusal::None, ""},
      {"65 levels", nested(65), Refusal::TooDeep, "it nests deeper than 64 levels"},
      {"65 objects", deepObject, Refusal::TooDeep, "it nests deeper than 64 levels"},
      {"brackets in a string", nested(3, "\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\""),
       Refusal::None, ""},
      {"an escaped quote keeps the string open", nested(2, R"("\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[")"),
       Refusal::None, ""},
      {"an escaped backslash closes it", "[\"\\\\\"," + nested(65) + "]", Refusal::TooDeep, "it nests deeper"},
      {"stray closers first", "]]]]" + nested(65), Refusal::TooDeep, "it nests deeper"},
      {"one byte past the size", std::string(1025, ' '), Refusal::TooLarge, "it is larger than 1024 bytes"},
      {"no JSON", "{\"a\": }", Refusal::NotJson, "[json.exception.parse_error"},
      {"a comment", "{} // note", Refusal::NotJson, "[json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the size row gets the 1024 byte limit, which its 1025 spaces exceed by one.
    const tsn::json::BoundedRead read = readBounded(c.text, c.name == std::string("one byte past the size") ? 1024 : 1 << 20, 64);
    EXPECT_EQ(read.refusal, c.refusal);
    // rfind from position 0 matches only at the start, so an empty expected reason accepts any
    // text.
    EXPECT_EQ(read.reason.rfind(c.reason, 0), 0u) << read.reason;
    EXPECT_EQ(static_cast<bool>(read), c.refusal == Refusal::None);
    if (!read) {
      EXPECT_TRUE(read.value.is_null());
    }
  }
}

TEST(BoundedJson, ReadsWhatItAcceptsAsTheParserDoes) {
  // Object, array, object make three levels, exactly the limit; the bracket in the string adds
  // none.
  const tsn::json::BoundedRead read = readBounded(R"({"b": [1, {"c": "]"}], "a": "é"})", 1 << 20, 3);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value, nlohmann::json::parse(R"({"a": "é", "b": [1, {"c": "]"}]})"));
  // With a limit of 0 even an empty array is one level too deep, while a bare number has no depth.
  EXPECT_EQ(readBounded("[]", 1 << 20, 0).refusal, Refusal::TooDeep);
  EXPECT_TRUE(readBounded("7", 1 << 20, 0));
}

}  // namespace

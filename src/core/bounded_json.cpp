/*
 * Checks untrusted JSON in order of cost: size first, then a scan of nesting that allocates
 * nothing, and only then the parse. Every failure comes back as a refusal with a reason, so
 * callers need not catch parse errors.
 */
#include "core/bounded_json.h"

#include <exception>

#include <fmt/format.h>

namespace tsn::json {

int nestingDepth(std::string_view text, int stopAbove) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // An escaped character never ends the string, so the bracket in "a\"[" is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          // With a limit of 64, the scan ends at the 65th open container.
          if (deepest > stopAbove) return deepest;
        }
        break;
      // A stray closer is the parser's to refuse; it never lowers the count below none.
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

BoundedRead readBounded(std::string_view text, std::size_t maxBytes, int maxDepth) {
  BoundedRead read;
  if (text.size() > maxBytes) {
    read.refusal = Refusal::TooLarge;
    // A limit of 16777216 reads as "16 MiB", one of 1000 as "1000 bytes".
    read.reason = maxBytes % (1024 * 1024) == 0 ? fmt::format("it is larger than {} MiB", maxBytes / (1024 * 1024))
                                                : fmt::format("it is larger than {} bytes", maxBytes);
    return read;
  }
  if (nestingDepth(text, maxDepth) > maxDepth) {
    read.refusal = Refusal::TooDeep;
    read.reason = fmt::format("it nests deeper than {} levels", maxDepth);
    return read;
  }
  try {
    read.value = nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const std::exception& e) {
    read.value = nullptr;
    read.refusal = Refusal::NotJson;
    read.reason = e.what();
  }
  return read;
}

}  // namespace tsn::json

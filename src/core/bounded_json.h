#pragma once
// The one reader of JSON that comes from outside (settings.json, golem files,
// and whatever the squad's server, the packs and other players send): bounded
// in size and depth before anything is built, in time that grows with the text.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tsn::json {

enum class Refusal {
  None,
  TooLarge,  // more bytes than allowed
  TooDeep,   // containers nested deeper than allowed
  NotJson,   // does not parse
};

struct BoundedRead {
  nlohmann::json value;  // null when refused
  Refusal refusal = Refusal::None;
  std::string reason;  // empty when read: "it is larger than 16 MiB", "it nests deeper than 64 levels", the parser's text
  explicit operator bool() const { return refusal == Refusal::None; }
};

// Parses the text strictly (no comments) when it holds at most maxBytes bytes
// and no container inside maxDepth others; refused otherwise, with the reason.
// The depth is counted over the text first, strings skipped, so that nothing is
// built past it and the parse itself runs without a callback.
BoundedRead readBounded(std::string_view text, std::size_t maxBytes, int maxDepth);

// How deeply the text's containers nest at the most (0 for a scalar, 1 for [] or
// {}), counted outside strings; the count stops early once it passes stopAbove.
int nestingDepth(std::string_view text, int stopAbove);

}  // namespace tsn::json

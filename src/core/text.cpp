/*
 * Prepares outside text for log lines, trims UTF-8, splits off pieces and writes hex. `textForLog`
 * escapes through the JSON library and hands the result to `cutForLog`, which steps over whole
 * units measured by `unitLength`.
 */
#include "core/text.h"

#include <nlohmann/json.hpp>

namespace tsn::text {
namespace {

// The bytes of the character or the escape that starts at `at` in JSON text.
std::size_t unitLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead == '\\') return at + 1 < text.size() && text[at + 1] == 'u' ? 6 : 2;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

void truncateUtf8(std::string& text, std::size_t n) {
  // Also keeps `text[n]`, the first byte to be dropped, in range for the loop.
  if (n >= text.size()) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

std::string cutForLog(std::string jsonText) {
  if (jsonText.size() <= kMaxQuotedBytes) return jsonText;
  std::size_t end = 0;
  while (end < jsonText.size()) {
    const std::size_t next = end + unitLength(jsonText, end);
    // The dots are not counted: a three-byte character starting at 1022 would end at 1025, so 1022
    // bytes stay and 1025 are returned.
    if (next > kMaxQuotedBytes) break;
    end = next;
  }
  jsonText.resize(end);
  jsonText += "...";
  return jsonText;
}

std::string textForLog(std::string_view text) {
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return cutForLog(quoted.substr(1, quoted.size() - 2));
}

std::string_view takePiece(std::string_view& rest, char separator) {
  const std::size_t end = rest.find(separator);
  const std::string_view piece = rest.substr(0, end);
  // Without the npos case, `end + 1` would wrap to 0 and rest would never shrink.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

std::string lowerHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace tsn::text

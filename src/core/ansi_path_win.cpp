/*
 * Converts ANSI text to a wide path in two passes, the first only measuring; empty or
 * unconvertible text gives an empty path.
 */
#include <windows.h>

#include <string>

#include "core/ansi_path.h"

namespace tsn {

std::filesystem::path pathFromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The explicit size means the view needs no terminator, and none is counted in the result.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return std::filesystem::path(wide);
}

}  // namespace tsn

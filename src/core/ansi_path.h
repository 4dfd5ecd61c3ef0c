#pragma once
// Narrow texts from Windows (the host's folders, module names) are in the
// process's ANSI code page, not UTF-8.

#include <filesystem>
#include <string_view>

namespace tsn {

std::filesystem::path pathFromAnsi(std::string_view text);

}  // namespace tsn

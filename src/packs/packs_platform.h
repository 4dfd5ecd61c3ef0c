#pragma once
// The file calls that differ by system, behind the packs' file table.

#include <filesystem>
#include <string>

namespace tsn::packs {

bool platformReplace(const std::filesystem::path& from, const std::filesystem::path& to);
std::string platformRemoveEntry(const std::filesystem::path& path);

}  // namespace tsn::packs

#pragma once
// A link to a folder, as a user or another program may leave one in the packs
// folder: a symbolic link here, one the system makes where links are its own.

#include <filesystem>
#include <string>

namespace tsn::testing {

// "" when the link was made, else why not.
std::string linkFolder(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace tsn::testing

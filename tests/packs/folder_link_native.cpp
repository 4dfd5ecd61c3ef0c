/*
 * Makes the folder link through std::filesystem, with failure taken as an error code and returned
 * as text, not thrown.
 */
#include <system_error>

#include "packs/folder_link.h"

namespace tsn::testing {

std::string linkFolder(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code failed;
  std::filesystem::create_directory_symlink(target, link, failed);
  return failed ? failed.message() : std::string();
}

}  // namespace tsn::testing

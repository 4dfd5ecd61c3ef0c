#include <system_error>

#include "packs/packs_platform.h"

namespace tsn::packs {

bool platformReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code failed;
  std::filesystem::rename(from, to, failed);
  return !failed;
}

std::string platformRemoveEntry(const std::filesystem::path& path) {
  std::error_code failed;
  // A link is removed as itself; remove_all never follows one below it either.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
  if (!failed) {
    if (std::filesystem::is_directory(status)) {
      std::filesystem::remove_all(path, failed);
    } else {
      std::filesystem::remove(path, failed);
    }
  }
  return failed ? failed.message() : std::string();
}

}  // namespace tsn::packs

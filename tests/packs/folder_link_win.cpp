#include <windows.h>

#include <string>

#include "packs/folder_link.h"

namespace tsn::testing {

std::string linkFolder(const std::filesystem::path& target, const std::filesystem::path& link) {
  // Unprivileged where developer mode allows it; Wine makes it a link of its own system.
  constexpr DWORD kUnprivileged = 0x2;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
      !CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    return "CreateSymbolicLinkW failed, error " + std::to_string(GetLastError());
  }
  // Wine answers success and makes nothing.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return "the system said so but made no link";
  return {};
}

}  // namespace tsn::testing

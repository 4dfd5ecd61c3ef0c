/*
 * Renames and removes directory entries through the Windows API. removeTree works depth first,
 * carries on past what it cannot remove and hands back an error code, which platformRemoveEntry
 * turns into text, empty for success. platformReplace moves a finished file over the one it
 * replaces.
 */
#include <windows.h>

#include <string>

#include "packs/packs_platform.h"

namespace tsn::packs {

namespace {

std::string messageOf(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break, which would split the log line they are
  // put into.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// The first failure's code, or 0. A reparse point (a junction or a symbolic
// link) is removed as itself and never entered: what it points to may lie
// outside the packs folder.
DWORD removeTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  // Windows refuses to delete a read-only entry, so the mark is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return removed ? 0 : GetLastError();
  }
  if (!folder) return DeleteFileW(path.c_str()) ? 0 : GetLastError();
  DWORD first = 0;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Without this skip the walk would enter the folder itself again and climb to its parent.
      if (name == L"." || name == L"..") continue;
      const DWORD failed = removeTree(path + L"\\" + name);
      if (first == 0) first = failed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // A folder with something left in it fails here as not empty; the earlier code, which says why,
  // is kept.
  if (!RemoveDirectoryW(path.c_str()) && first == 0) first = GetLastError();
  return first;
}

}  // namespace

bool platformReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string platformRemoveEntry(const std::filesystem::path& path) {
  const DWORD failed = removeTree(path.wstring());
  return failed == 0 ? std::string() : messageOf(failed);
}

}  // namespace tsn::packs

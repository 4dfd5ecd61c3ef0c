/*
 * Guards against a second copy with a named block of shared memory whose name includes the process
 * id, so copies in different processes never meet. The winner writes its path into the block and
 * keeps handle and view until release; a loser reads that path and lets go of both.
 */
#include "addon/single_instance.h"

#include <windows.h>

#include <cstring>

#include "addon/lifecycle.h"

namespace tsn::single_instance {
namespace {

constexpr DWORD kBlockSize = 520;
HANDLE mapping = nullptr;
void* view = nullptr;

}  // namespace

std::wstring mappingName() {
  return L"Local\\Tessarine.instance." + std::to_wstring(GetCurrentProcessId());
}

bool claim(std::string& otherPath) {
  // A repeated claim would otherwise find our own block and report this copy as the other one.
  if (mapping != nullptr) return true;
  HANDLE handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize,
                                     mappingName().c_str());
  // Without a block there is no guard, which is better than refusing to run.
  if (handle == nullptr) return true;
  // Creation succeeds for an existing name too; only the last error tells, so read it before any
  // other call.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void* mapped = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, kBlockSize);
  if (mapped == nullptr) {
    CloseHandle(handle);
    return true;
  }
  if (existed) {
    const char* text = static_cast<const char*>(mapped);
    otherPath.assign(text, strnlen(text, kBlockSize));
    UnmapViewOfFile(mapped);
    CloseHandle(handle);
    return false;
  }
  const std::string path = addon::modulePath();
  // Leaves room for the terminator: a path of 600 bytes is cut to 519.
  const std::size_t length = path.size() < kBlockSize - 1 ? path.size() : kBlockSize - 1;
  std::memcpy(mapped, path.data(), length);
  static_cast<char*>(mapped)[length] = '\0';
  mapping = handle;
  view = mapped;
  return true;
}

void release() {
  if (view != nullptr) UnmapViewOfFile(view);
  if (mapping != nullptr) CloseHandle(mapping);
  view = nullptr;
  mapping = nullptr;
}

}  // namespace tsn::single_instance

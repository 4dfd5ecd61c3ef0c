// The named blocks Brisquel shares, as file mappings of the paging file.
#include <windows.h>

#include <string>

#include "drawing/shared_moments.h"
#include "drawing/world_drawing.h"
#include "game/hooks.h"

namespace tsn::shared_moments {
namespace {

// Handles and views stay here from openBlocks to closeBlocks, because the Blocks handed out carry
// only the addresses.
HANDLE momentsMapping = nullptr;
HANDLE followerMapping = nullptr;
Blocks mapped;

void* mapBlock(const std::wstring& name, DWORD size, HANDLE& handle) {
  // If the name exists already, Windows returns that same mapping, so whichever module comes first
  // creates it. A new one is filled with zeros, which reads as no version served and all slots
  // free.
  handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  if (handle == nullptr) return nullptr;
  void* view = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (view == nullptr) {
    // A mapping that cannot be viewed counts as not opened.
    CloseHandle(handle);
    handle = nullptr;
  }
  return view;
}

Blocks openBlocks() {
  // The process id keeps two running games apart: process 4242 uses Brisquel.v1.4242.
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  mapped.moments = static_cast<unsigned char*>(
      mapBlock(L"Brisquel.v1." + pid, static_cast<DWORD>(kBlockSize), momentsMapping));
  // Opened independently of the first block, so either pointer can be null alone.
  mapped.follower = static_cast<std::uint32_t*>(
      mapBlock(L"Brisquel.v1.follower." + pid, sizeof(std::uint32_t), followerMapping));
  return mapped;
}

// Accepts nulls, so a block that never opened can be passed too.
void unmap(void* view, HANDLE& handle) {
  if (view != nullptr) UnmapViewOfFile(view);
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

// Every copy of the Blocks dangles after this, so the caller has to drop its own.
void closeBlocks() {
  unmap(mapped.follower, followerMapping);
  unmap(mapped.moments, momentsMapping);
  mapped = Blocks{};
}

}  // namespace

const Platform& systemPlatform() {
  static const Platform platform{&openBlocks,         &closeBlocks,         &world_drawing::hook,
                                 &world_drawing::isHooked, &world_drawing::unhook,
                                 [](int ms) { Sleep(static_cast<DWORD>(ms)); },
                                 &hooks::pinModule};
  return platform;
}

}  // namespace tsn::shared_moments

// The process's image on Windows: the main module's file, mapped read-only whole,
// and the loaded module's own headers to check it against.
#include <windows.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "game/game_image.h"

namespace tsn::gamelib {
namespace {

std::wstring mainModuleFileName() {
  std::vector<wchar_t> name(260);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::wstring(name.data(), length);
    name.resize(name.size() * 2);
  }
  return {};
}

// The loaded module's headers, copied through the guarded read, as long as their
// SizeOfHeaders says (at the same offset in both optional header kinds).
std::vector<std::uint8_t> loadedHeaders(std::uintptr_t base) {
  const auto* module = reinterpret_cast<const std::uint8_t*>(base);
  std::uint32_t lfanew = 0;
  std::uint32_t length = 0;
  if (!readMemory(module + 60, &lfanew, sizeof lfanew) ||
      !readMemory(module + std::uint64_t{lfanew} + 24 + 60, &length, sizeof length)) {
    return {};
  }
  // Headers are a few pages at most; the bound keeps a strange value finite.
  std::vector<std::uint8_t> headers(std::min<std::uint32_t>(length, 1 << 20));
  if (!readMemory(module, headers.data(), headers.size())) return {};
  return headers;
}

std::unique_ptr<GameImage> loadImage() {
  const std::wstring name = mainModuleFileName();
  if (name.empty()) {
    log::info("game image: the game's file name could not be read");
    return nullptr;
  }
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    log::info("game image: the game's file could not be opened");
    return nullptr;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) {
    CloseHandle(file);
    log::info("game image: the game's file is empty or its size could not be read");
    return nullptr;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);
  if (mapping == nullptr) {
    log::info("game image: the game's file could not be mapped");
    return nullptr;
  }
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);  // the view keeps the mapping alive
  if (view == nullptr) {
    log::info("game image: the game's file could not be mapped");
    return nullptr;
  }
  std::shared_ptr<const void> storage(view, [](const void* v) { UnmapViewOfFile(v); });
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(view),
                                            static_cast<std::size_t>(size.QuadPart));
  const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  const auto headers = loadedHeaders(base);
  auto image = GameImage::create(bytes, std::move(storage), headers, base);
  if (!image) log::info("game image: the game's file on disk is not the build that is running");
  return image;
}

}  // namespace

const GameImage* image() {
  // A function-local static: its one-time initialisation is safe against
  // concurrent first calls, and a failed load stays null.
  static const std::unique_ptr<GameImage> loaded = loadImage();
  return loaded.get();
}

}  // namespace tsn::gamelib

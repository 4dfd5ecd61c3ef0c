// gamelib_check GAME.exe: which of the addon's signatures resolve against a game
// executable. It reads the file only; the game need not run.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "gamelib_check/check.h"

namespace {

std::string narrow(const wchar_t* text) {
  // With -1 the length counts the closing zero: "ab" gives 3 and a string of 2. A failed call
  // gives 0 and so an empty name.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::cerr << "usage: gamelib_check PATH\\TO\\Gw2-64.exe\n";
    return tsn::gamelib_check::kUsageError;
  }
  // Only for the messages; the file is opened by the wide path as given.
  const std::string name = narrow(argv[1]);
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  // An empty file is turned away here, since Windows makes no mapping of one.
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart <= 0) {
    std::cout << "gamelib_check: " << name << " could not be read\n";
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return tsn::gamelib_check::kNotAnImage;
  }
  // Mapped read-only, as the addon maps the game's file.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // The mapping keeps the file open by itself, and the view below keeps the mapping, so both
  // handles can go at once.
  CloseHandle(file);
  const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (mapping) CloseHandle(mapping);
  if (view == nullptr) {
    std::cout << "gamelib_check: " << name << " could not be mapped\n";
    return tsn::gamelib_check::kNotAnImage;
  }
  // The span has the file's own size, because the view is made of whole pages and can run past the
  // file's end.
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(view),
                                            static_cast<std::size_t>(size.QuadPart));
  const int result = tsn::gamelib_check::check(bytes, name, std::cout);
  std::cout.flush();
  UnmapViewOfFile(view);
  return result;
}

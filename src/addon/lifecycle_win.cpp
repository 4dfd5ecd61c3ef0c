// The Windows side of the lifecycle: the export, and what the load line says of
// this module and the system it runs on.
#include <windows.h>

#include "addon/definition.h"
#include "addon/lifecycle.h"

extern "C" __declspec(dllexport) const tsn::addon::AddonDefinition* GetAddonDef() {
  return tsn::addon::definition(&tsn::addon::onLoad, &tsn::addon::onUnload);
}

namespace tsn::addon {

std::string modulePath() {
  HMODULE self = nullptr;
  // Found from one of our own addresses, without touching the reference count,
  // so that asking never keeps the module loaded.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&modulePath), &self)) {
    return {};
  }
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  return std::string(path, length > MAX_PATH ? MAX_PATH : length);
}

bool cursorShowing() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  return GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING) != 0;
}

std::string systemText() {
  using WineVersion = const char*(__cdecl*)();
  if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
    auto wine = reinterpret_cast<WineVersion>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    if (wine != nullptr) return std::string("Wine ") + wine();
  }
  return "Windows";
}

}  // namespace tsn::addon

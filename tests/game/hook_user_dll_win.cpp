// A DLL that hooks a slot the way the addon does, so that the tests can unload
// it and load it again: the hook records live in its static storage.
#include <windows.h>

#include <cstring>
#include <string>

#include "game/hooks.h"

namespace {

int detour() { return 100; }

void copyReason(const std::string& reason, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  const std::size_t n = std::min<std::size_t>(reason.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, reason.data(), n);
  out[n] = 0;
}

}  // namespace

extern "C" __declspec(dllexport) void* tsnHookUserDetour() { return reinterpret_cast<void*>(&detour); }

extern "C" __declspec(dllexport) int tsnHookUserHook(void* slot, void** previous, char* reason, int size) {
  std::string why;
  const bool hooked = tsn::hooks::hookSlot(slot, reinterpret_cast<void*>(&detour), previous, why);
  copyReason(why, reason, size);
  return hooked ? 1 : 0;
}

extern "C" __declspec(dllexport) int tsnHookUserUnhook(void* slot, char* reason, int size) {
  std::string why;
  const bool given = tsn::hooks::unhookSlot(slot, &why);
  copyReason(why, reason, size);
  return given ? 1 : 0;
}

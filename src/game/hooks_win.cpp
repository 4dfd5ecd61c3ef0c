// The hook records' Windows calls: protected slot writes, pinning, and naming the
// module an address lies in.
#include <windows.h>

#include "game/hooks.h"
#include "game/hooks_platform.h"

namespace tsn::hooks {

bool writeSlot(void* slot, void* value) {
  MEMORY_BASIC_INFORMATION page{};
  if (slot == nullptr || VirtualQuery(slot, &page, sizeof page) == 0) return false;
  // Protections below PAGE_EXECUTE carry no execute right, so PAGE_READONLY becomes
  // PAGE_READWRITE. An executable page keeps its execute access, or threads running code in it
  // would fault during the write.
  const DWORD wanted = page.Protect < PAGE_EXECUTE ? PAGE_READWRITE : PAGE_EXECUTE_READWRITE;
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), wanted, &old)) return false;
  (void)__atomic_exchange_n(static_cast<void**>(slot), value, __ATOMIC_ACQ_REL);
  // VirtualProtect fails when given no place for the previous protection, so that value is taken
  // here and dropped.
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  return true;
}

namespace platform {

void pinSelf() {
  HMODULE self = nullptr;
  // An address inside the module stands in for its name, and the pin keeps it loaded until the
  // process ends, whatever FreeLibrary calls follow.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&pinSelf), &self);
}

std::string moduleNameOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  wchar_t path[260] = {};
  const DWORD length = GetModuleFileNameW(module, path, 260);
  std::string name;
  for (DWORD i = 0; i < length && i < 260; ++i) {
    if (path[i] == L'\\') {
      // Each separator starts the name over, so C:\a\b.dll ends as b.dll.
      name.clear();
    } else {
      name.push_back(path[i] < 128 ? static_cast<char>(path[i]) : '?');
    }
  }
  return name;
}

}  // namespace platform
}  // namespace tsn::hooks

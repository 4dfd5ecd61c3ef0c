// The extension's system calls on Windows.
#include <windows.h>
#include <mmsystem.h>
#include <psapi.h>

#include <algorithm>
#include <string>

#include "core/text.h"
#include "framework/arcdps.h"

namespace tsn::arcdps {
namespace {

std::size_t listModules(void** out, std::size_t max) {
  HMODULE modules[kMaxModules];
  DWORD needed = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return 0;
  // needed is what the whole list takes; only what fitted was written.
  const std::size_t count = std::min<std::size_t>({needed / sizeof(HMODULE), kMaxModules, max});
  std::copy_n(modules, count, out);
  return count;
}

void* findExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void* moduleOf(const void* address) {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) ? module : nullptr;
}

std::string fileName(void* module) {
  // Long paths reach 32767 characters; this runs once per arcdps found.
  std::wstring name(32768, L'\0');
  const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), name.data(),
                                          static_cast<DWORD>(name.size()));
  name.resize(std::min<std::size_t>(length, name.size()));
  return text::toUtf8(name);
}

std::uint32_t milliseconds() { return timeGetTime(); }

}  // namespace

const Platform& systemPlatform() {
  static constexpr Platform platform{&listModules, &findExport, &moduleOf, &fileName, &milliseconds};
  return platform;
}

}  // namespace tsn::arcdps

#include "core/shell.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace tsn::shell {

bool open(const std::wstring& target) {
  // The shell's handlers may need an apartment; a thread that already has one of
  // another kind keeps it, and only a set-up made here is undone here (S_FALSE,
  // already set up, is counted like any other and undone too).
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace tsn::shell

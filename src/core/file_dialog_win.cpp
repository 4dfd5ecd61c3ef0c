// The dialogs over the system's COM item dialogs (IFileOpenDialog and
// IFileSaveDialog), shown on the pool worker that runs the job. The worker's
// apartment is ours only for the length of one dialog.
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <memory>
#include <string_view>

#include "core/file_dialog_platform.h"
#include "core/log.h"
#include "core/text.h"

namespace tsn::file_dialog::detail {
namespace {

using Microsoft::WRL::ComPtr;

void logFailure(const char* step, HRESULT result) {
  log::errorFormat("The file dialog could not be shown ({} failed, 0x{:08x}), so no file was chosen.",
                   step, static_cast<unsigned long>(result));
}

// Hands the dialog's window to the stop as soon as the dialog has one: the
// dialog reports its first folder while it sets itself up, before it is shown.
// Lives on the worker's stack for the length of Show; its count is not an owner.
class WindowWatch final : public IFileDialogEvents {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IFileDialogEvents) {
      *out = static_cast<IFileDialogEvents*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* dialog) override { return record(dialog); }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog* dialog, IShellItem*) override {
    return record(dialog);
  }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override { return record(dialog); }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog* dialog) override { return record(dialog); }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog* dialog) override { return record(dialog); }
  // The dialog's own answers: its overwrite prompt stays.
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                             FDE_SHAREVIOLATION_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
    return E_NOTIMPL;
  }

 private:
  HRESULT record(IFileDialog* dialog) {
    if (recorded_ || dialog == nullptr) return S_OK;
    ComPtr<IOleWindow> window;
    HWND handle = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(IID_PPV_ARGS(&window))) &&
        SUCCEEDED(window->GetWindow(&handle)) && handle != nullptr) {
      recorded_ = true;
      windowOpened(handle);
    }
    return S_OK;
  }

  bool recorded_ = false;
};

std::optional<std::filesystem::path> showDialog(const Request& request) {
  // Either one is an IFileDialog, which has every call made here.
  ComPtr<IFileDialog> dialog;
  void** made = reinterpret_cast<void**>(dialog.GetAddressOf());
  HRESULT result = request.kind == Kind::Save
                       ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IFileSaveDialog, made)
                       : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IFileOpenDialog, made);
  if (FAILED(result)) {
    logFailure("creating the dialog", result);
    return std::nullopt;
  }

  // The wide texts stay alive until Show is done with them.
  std::vector<std::wstring> texts;
  texts.reserve(request.filters.size() * 2);
  std::vector<COMDLG_FILTERSPEC> types;
  for (const Filter& filter : request.filters) {
    texts.push_back(text::toWide(filter.name));
    texts.push_back(text::toWide(patterns(filter.spec)));
    types.push_back({texts[texts.size() - 2].c_str(), texts.back().c_str()});
  }
  if (!types.empty() &&
      FAILED(result = dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data()))) {
    logFailure("setting the file types", result);
    return std::nullopt;
  }
  if (const std::string extension = defaultExtension(request.filters); !extension.empty()) {
    if (FAILED(result = dialog->SetDefaultExtension(text::toWide(extension).c_str()))) {
      logFailure("setting the default extension", result);
      return std::nullopt;
    }
  }
  if (request.defaultName) {
    if (FAILED(result = dialog->SetFileName(text::toWide(*request.defaultName).c_str()))) {
      logFailure("setting the file name", result);
      return std::nullopt;
    }
  }
  // Files only, and the game's working folder never moves. The save dialog's
  // own overwrite prompt stays on: an export replaces only when the user says so.
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(result = dialog->GetOptions(&options)) ||
      FAILED(result = dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR))) {
    logFailure("setting the options", result);
    return std::nullopt;
  }

  WindowWatch watch;
  DWORD cookie = 0;
  const bool watched = SUCCEEDED(dialog->Advise(&watch, &cookie));
  if (!watched) log::warn("The file dialog cannot be closed at unload; an unload waits until it is closed.");
  result = dialog->Show(nullptr);
  if (watched) dialog->Unadvise(cookie);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) {
    logFailure("showing the dialog", result);
    return std::nullopt;
  }

  ComPtr<IShellItem> item;
  wchar_t* chosen = nullptr;
  if (FAILED(result = dialog->GetResult(&item)) ||
      FAILED(result = item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) {
    logFailure("reading the chosen file", result);
    return std::nullopt;
  }
  const std::unique_ptr<wchar_t, void (*)(void*)> owned(chosen, &CoTaskMemFree);
  // The system's own wide path, as the user chose it: no code page in between.
  return std::filesystem::path(owned.get());
}

// Ends the worker's apartment however the dialog ends.
struct Apartment {
  Apartment() = default;
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() { CoUninitialize(); }
};

std::optional<std::filesystem::path> show(const Request& request) {
  // S_FALSE (the worker already had this apartment) counts as a start too, and
  // each start is undone by one uninitialise. Any other answer leaves the
  // apartment as it was, and an item dialog needs a single-threaded one.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) {
    logFailure("starting COM on the worker", com);
    return std::nullopt;
  }
  const Apartment apartment;
  return showDialog(request);
}

// The dialog's own questions are dialog boxes; its other owned windows (tool
// tips) are left alone.
bool isDialogBox(HWND window) {
  wchar_t name[8] = {};
  return GetClassNameW(window, name, 8) == 6 && std::wstring_view(name) == L"#32770";
}

// Everything is posted, not sent: the dialog's thread handles it, and the
// caller does not wait for it.
void close(void* window) {
  const HWND dialog = static_cast<HWND>(window);
  // A question the dialog asks (replace the file?) runs its own loop on the
  // dialog's thread, and the dialog cannot end before it does: it is answered
  // No, which keeps the file, or closed when it has no No.
  EnumThreadWindows(
      GetWindowThreadProcessId(dialog, nullptr),
      [](HWND question, LPARAM owner) -> BOOL {
        if (GetWindow(question, GW_OWNER) != reinterpret_cast<HWND>(owner) || !isDialogBox(question)) {
          return TRUE;
        }
        if (HWND no = GetDlgItem(question, IDNO)) {
          PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(no));
        } else {
          PostMessageW(question, WM_CLOSE, 0, 0);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(dialog));
  PostMessageW(dialog, WM_CLOSE, 0, 0);
}

}  // namespace

const Layer& platformLayer() {
  static constexpr Layer kItemDialogs{.show = &show, .close = &close};
  return kItemDialogs;
}

}  // namespace tsn::file_dialog::detail

// The file calls of the settings file on Windows. Paths go to the wide calls, so
// a user folder with any name works.
#include <windows.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/settings.h"
#include "core/text.h"

namespace tsn::settings {
namespace {

// Carries out the settings file's calls through Win32 and gathers them in one table of function
// pointers. Each call returns 0 on success or the GetLastError code of what failed. A HANDLE
// travels as the table's integer handle from open through write and flush to close, and is cast
// back at each use. The error helpers at the end turn codes into log text and name the ones
// callers must tell apart.
HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::uint32_t createTemporary(const std::filesystem::path& folder, std::filesystem::path& file) {
  wchar_t name[MAX_PATH] = {};
  // The 0 makes Windows pick an unused number and create the file; any other number would only
  // build a name.
  if (GetTempFileNameW(folder.c_str(), L"tsn", 0, name) == 0) return GetLastError();
  file = name;
  return 0;
}

std::uint32_t open(const std::filesystem::path& file, std::intptr_t& handle) {
  // Share mode 0 keeps every other opener out until close, and TRUNCATE_EXISTING fails on a
  // missing file.
  const HANDLE opened = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return GetLastError();
  handle = reinterpret_cast<std::intptr_t>(opened);
  return 0;
}

std::uint32_t write(std::intptr_t handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    // WriteFile counts in 32 bits, so a size of 5 GiB cast directly would become 1 GiB; in pieces
    // it takes five calls.
    const DWORD wanted = static_cast<DWORD>(std::min(size - written, kChunk));
    DWORD count = 0;
    if (!WriteFile(toHandle(handle), data + written, wanted, &count, nullptr)) return GetLastError();
    written += count;
    // A success that wrote nothing would otherwise repeat this loop forever.
    if (count == 0) return ERROR_WRITE_FAULT;
  }
  return 0;
}

std::uint32_t flush(std::intptr_t handle) {
  return FlushFileBuffers(toHandle(handle)) ? 0 : GetLastError();
}

std::uint32_t close(std::intptr_t handle) {
  return CloseHandle(toHandle(handle)) ? 0 : GetLastError();
}

std::uint32_t move(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  // Write-through holds the return until the move is on the disk.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : GetLastError();
}

std::uint32_t remove(const std::filesystem::path& file) {
  return DeleteFileW(file.c_str()) ? 0 : GetLastError();
}

std::uint32_t read(const std::filesystem::path& file, std::size_t maxBytes, std::string& text) {
  // Shared every way: a sync client or an antivirus holding the file open for
  // writing must not keep the addon from reading it.
  const HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return GetLastError();
  text.clear();
  char chunk[64 * 1024];
  std::uint32_t error = 0;
  while (text.size() <= maxBytes) {
    DWORD count = 0;
    if (!ReadFile(opened, chunk, sizeof chunk, &count, nullptr)) {
      // Taken before CloseHandle, which could change the thread's last error.
      error = GetLastError();
      break;
    }
    if (count == 0) break;
    text.append(chunk, count);
  }
  CloseHandle(opened);
  return error;
}

}  // namespace

const FileCalls& systemFileCalls() {
  static constexpr FileCalls calls{&createTemporary, &open, &write, &flush, &close, &move, &remove, &read};
  return calls;
}

std::string systemErrorText(std::uint32_t error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = text::toUtf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied (system error 5)".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? fmt::format("system error {}", error)
                      : fmt::format("{} (system error {})", text, error);
}

// A move that may not replace answers either, by the kind of file system.
bool isTargetExistsError(std::uint32_t error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

std::uint32_t outOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

std::uint32_t fileTooLargeError() { return ERROR_FILE_TOO_LARGE; }

}  // namespace tsn::settings

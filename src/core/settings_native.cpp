// The file calls of the settings file on a POSIX system, so that its logic is
// built and tested natively too.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/settings.h"

namespace tsn::settings {
namespace {

// Carries out the settings file's calls with POSIX descriptors and gathers them in one table of
// function pointers. Each call turns a failure into the errno it left and returns 0 on success, so
// code above the table needs no POSIX headers. A descriptor travels as the table's opaque handle
// from open through write and flush to close. The error helpers at the end name the errno values
// that callers must tell apart.
std::uint32_t lastError() { return static_cast<std::uint32_t>(errno); }

// mkstemp replaces the X's in place, so it needs a writable string, and it creates the file as
// well as naming it.
std::uint32_t createTemporary(const std::filesystem::path& folder, std::filesystem::path& file) {
  std::string name = (folder / "tsnXXXXXX").string();
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) return lastError();
  ::close(descriptor);
  file = name;
  return 0;
}

std::uint32_t open(const std::filesystem::path& file, std::intptr_t& handle) {
  // Without O_CREAT a missing file is an error, not a new file.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) return lastError();
  handle = descriptor;
  return 0;
}

std::uint32_t write(std::intptr_t handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    // One call may take fewer bytes than asked, so the loop goes on from what was taken.
    const ssize_t count = ::write(static_cast<int>(handle), data + written, size - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

std::uint32_t flush(std::intptr_t handle) {
  return ::fsync(static_cast<int>(handle)) == 0 ? 0 : lastError();
}

std::uint32_t close(std::intptr_t handle) {
  return ::close(static_cast<int>(handle)) == 0 ? 0 : lastError();
}

std::uint32_t move(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
  // A link fails on an existing target, where a rename would replace it.
  if (::link(from.c_str(), to.c_str()) != 0) return lastError();
  ::unlink(from.c_str());
  return 0;
}

std::uint32_t remove(const std::filesystem::path& file) {
  return ::unlink(file.c_str()) == 0 ? 0 : lastError();
}

std::uint32_t read(const std::filesystem::path& file, std::size_t maxBytes, std::string& text) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return lastError();
  text.clear();
  char chunk[64 * 1024];
  std::uint32_t error = 0;
  // Reading on at exactly maxBytes tells a file that just fits from a longer one, which comes back
  // with more than maxBytes bytes.
  while (text.size() <= maxBytes) {
    const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = lastError();
      break;
    }
    if (count == 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return error;
}

}  // namespace

const FileCalls& systemFileCalls() {
  static constexpr FileCalls calls{&createTemporary, &open, &write, &flush, &close, &move, &remove, &read};
  return calls;
}

std::string systemErrorText(std::uint32_t error) {
  return std::generic_category().message(static_cast<int>(error)) +
         " (system error " + std::to_string(error) + ")";
}

bool isTargetExistsError(std::uint32_t error) { return error == EEXIST; }

std::uint32_t outOfMemoryError() { return ENOMEM; }

std::uint32_t fileTooLargeError() { return EFBIG; }

}  // namespace tsn::settings

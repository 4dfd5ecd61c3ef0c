// Without Windows nothing is caught: a fault in guarded work is the sanitizers'
// to report. Copies go through the kernel, which refuses unmapped pages.
#include <sys/uio.h>
#include <unistd.h>

#include "core/fault_guard.h"

namespace tsn::fault_guard {

bool start() { return true; }
void stop() {}
bool isActive() { return true; }
std::string status() { return "in place"; }

bool run(void (*callback)(void*), void* argument) {
  callback(argument);
  return true;
}

bool copy(void* to, const void* from, std::size_t count) {
  if (from == nullptr) return false;
  if (count == 0) return true;
  iovec local{to, count};
  iovec remote{const_cast<void*>(from), count};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(count);
}

}  // namespace tsn::fault_guard

// The native build has no game process: no image, and the guarded read goes
// through the kernel so that the readers' tests see a bad pointer fail here too.
#include <sys/uio.h>
#include <unistd.h>

#include "game/game_image.h"

namespace tsn::gamelib {

const GameImage* image() { return nullptr; }

bool readMemory(const void* address, void* buffer, std::size_t count) {
  if (address == nullptr) return false;
  if (count == 0) return true;
  iovec local{buffer, count};
  iovec remote{const_cast<void*>(address), count};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(count);
}

}  // namespace tsn::gamelib

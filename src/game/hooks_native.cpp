// The native build hooks only its tests' own tables, in writable memory, and has
// no module to pin.
#include <dlfcn.h>

#include "game/hooks.h"
#include "game/hooks_platform.h"

namespace tsn::hooks {

bool writeSlot(void* slot, void* value) {
  if (slot == nullptr) return false;
  (void)__atomic_exchange_n(static_cast<void**>(slot), value, __ATOMIC_ACQ_REL);
  return true;
}

namespace platform {

void pinSelf() {}

std::string moduleNameOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name;
  for (const char* c = info.dli_fname; *c != 0; ++c) {
    if (*c == '/') {
      name.clear();
    } else {
      name.push_back(static_cast<unsigned char>(*c) < 128 ? *c : '?');
    }
  }
  return name;
}

}  // namespace platform
}  // namespace tsn::hooks

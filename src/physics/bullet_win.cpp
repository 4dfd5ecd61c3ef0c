// The guard on Windows: floating-point exceptions masked through the control
// word, and processor faults caught by the process's fault guard.
#include <windows.h>

#include <float.h>

#include "core/fault_guard.h"
#include "physics/bullet.h"
#include "physics/bullet_platform.h"

namespace tsn::bullet {
namespace {

unsigned int maskEverything() {
  unsigned int saved = 0;
  _controlfp_s(&saved, 0, 0);
  unsigned int unused = 0;
  _controlfp_s(&unused, _MCW_EM, _MCW_EM);
  return saved;
}

void restoreMask(unsigned int saved) {
  _clearfp();
  unsigned int unused = 0;
  _controlfp_s(&unused, saved & _MCW_EM, _MCW_EM);
}

}  // namespace

bool guardedCall(void (*callback)(void*), void* argument) {
  struct Work {
    void (*callback)(void*);
    void* argument;
    bool threw;
  } work{callback, argument, false};
  const unsigned int saved = maskEverything();
  // What Bullet throws is caught inside the guarded frame: an exception does not
  // stop at the guard.
  const bool ran = fault_guard::run(
      [](void* w) {
        auto* work = static_cast<Work*>(w);
        work->threw = !platform::runCatching(work->callback, work->argument);
      },
      &work);
  restoreMask(saved);
  return ran && !work.threw;
}

}  // namespace tsn::bullet

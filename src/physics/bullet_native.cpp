// The guard without Windows: floating-point exceptions masked and what is thrown
// caught. A processor fault is not caught here; the host build's sanitizers
// report it instead.
#include <fenv.h>

#include "physics/bullet.h"
#include "physics/bullet_platform.h"

namespace tsn::bullet {

bool guardedCall(void (*callback)(void*), void* argument) {
  const int enabled = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  const bool ran = platform::runCatching(callback, argument);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(enabled);
  return ran;
}

}  // namespace tsn::bullet

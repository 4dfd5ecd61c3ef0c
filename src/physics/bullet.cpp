#include "physics/bullet.h"

namespace tsn::bullet {

// The physics library is not linked yet.
void start() {}
void stop() {}

}  // namespace tsn::bullet

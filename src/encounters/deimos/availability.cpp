// Deimos is built whole but not offered: the registry drops an encounter of
// availability 0 at load. The test build compiles this file again with the
// value raised, so that the fight can be played in the simulated game.
#include "encounters/deimos/deimos.h"

#ifndef TSN_DEIMOS_AVAILABILITY
#define TSN_DEIMOS_AVAILABILITY 0
#endif

namespace tsn::deimos {

int Deimos::availability() { return TSN_DEIMOS_AVAILABILITY; }

}  // namespace tsn::deimos

// The statues as drawn: the rings that tell their counts, the Eye's shots at
// them and, for who has True Sight, the heads of their mechanics.
#include "encounters/deimos/statues.h"

namespace tsn::deimos {

void Statues::drawRings() const {}
void Statues::drawBeams() const {}
void Statues::drawHeads(bool) const {}

}  // namespace tsn::deimos

// The slam as drawn: its lines on the ground, the Eye's beams to the statues
// and the fronts running out from them.
#include <algorithm>

#include "drawing/palette.h"
#include "encounters/deimos/eye_slam.h"
#include "framework/area.h"

namespace tsn::deimos {

void EyeSlam::drawLines(const glm::vec3&) const {}

void EyeSlam::drawBeamsAndFronts(const glm::vec3&, const glm::vec3&, const StatueLifts&,
                                 const std::vector<ReportedPlayer>&, std::uint32_t) const {}

}  // namespace tsn::deimos

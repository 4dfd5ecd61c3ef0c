/*
 * Makes ground markings fit for the shaders before they are queued, and packs the constant block a
 * draw uploads. drawableMarking refuses a record whose geometry is not finite and otherwise
 * corrects its reach and edge width in place, through the same helpers that build a marking.
 * decalConstants plays no part in queueing: the draw calls it once the slice and member counts are
 * known.
 */
#include "drawing/decal_pipeline.h"

#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

// What a marking says when one of its values cannot reach the shaders as given.
InputCause markingGeometry{"A ground marking's position, direction or size",
                           "the marking is not drawn"};
InputCause markingReachCause{"A ground marking's reach", "it is drawn with 1 instead"};
InputCause markingEdge{"A ground marking's edge width", "it is drawn with 0 instead"};
InputCause sliceRadius{"A radial marking's slice radius", "it is drawn with 0 instead"};

// A RadialDisc or Union carries integer bits in a and b, a first index and a count. Read as floats
// those bits could look like NaN, so a finite test on them would mean nothing.
bool holdsSizes(std::int32_t kind) { return kind != RadialDisc && kind != Union; }

}  // namespace

float markingReach(float reach) { return atLeast(reach, 1.0f, markingReachCause); }

float markingEdgeWidth(float width) { return atLeast(width, 0.0f, markingEdge); }

RadialSlice drawableSlice(const RadialSlice& slice) {
  return {passed(slice.inner, sliceRadius), passed(slice.outer, sliceRadius)};
}

bool drawableMarking(GroundMarking& marking) {
  const bool sizes = !holdsSizes(marking.kind) || (finite(marking.a) && finite(marking.b));
  // c and d are tested for every kind, since a Union keeps its half extents there and a RadialDisc
  // its largest radius in c.
  if (!drawable(finite(glm::vec3(marking.position[0], marking.position[1], marking.position[2])) &&
                    finite(glm::vec2(marking.direction[0], marking.direction[1])) && sizes &&
                    finite(marking.c) && finite(marking.d),
                markingGeometry)) {
    return false;
  }
  marking.reach = markingReach(marking.reach);
  marking.edgeWidth = markingEdgeWidth(marking.edgeWidth);
  return true;
}

DecalConstants decalConstants(const Camera& view, const MomentState& moment,
                              std::uint32_t sliceCount, std::uint32_t memberCount) {
  DecalConstants constants{};
  putCamera(constants, view, moment.farPlane);
  constants.targetSize[0] = static_cast<float>(moment.width);
  constants.targetSize[1] = static_cast<float>(moment.height);
  constants.sliceCount = sliceCount;
  constants.memberCount = memberCount;
  return constants;
}

}  // namespace tsn::graphics

#include "drawing/decal_pipeline.h"

#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {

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

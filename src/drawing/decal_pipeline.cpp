#include "drawing/decal_pipeline.h"

#include <cstring>

#include <glm/matrix.hpp>

#include "drawing/camera.h"

namespace tsn::graphics {

DecalConstants decalConstants(const Camera& view, const MomentState& moment,
                              std::uint32_t sliceCount, std::uint32_t memberCount) {
  DecalConstants constants{};
  const glm::mat4 inverse = glm::inverse(view.viewProjection);
  std::memcpy(constants.viewProjection, &view.viewProjection[0][0], sizeof constants.viewProjection);
  std::memcpy(constants.inverseViewProjection, &inverse[0][0], sizeof constants.inverseViewProjection);
  std::memcpy(constants.cameraPosition, &view.position[0], sizeof constants.cameraPosition);
  constants.farPlane = moment.farPlane;
  std::memcpy(constants.cameraForward, &view.forward[0], sizeof constants.cameraForward);
  constants.targetSize[0] = static_cast<float>(moment.width);
  constants.targetSize[1] = static_cast<float>(moment.height);
  constants.sliceCount = sliceCount;
  constants.memberCount = memberCount;
  return constants;
}

}  // namespace tsn::graphics

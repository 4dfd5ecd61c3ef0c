/*
 * Turns a picture into the constants its shaders read, or decides that it is skipped.
 * pictureConstants gives what a whole draw shares; then, for each picture, pictureSource and
 * pictureHalfExtents come before fillPicture.
 */
#include "drawing/picture_pipeline.h"

#include <cmath>
#include <cstring>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/texture.h"

namespace tsn::graphics {
namespace {

// What a picture says when one of its values cannot reach the shaders as given.
InputCause pictureGeometry{"A picture's position, turn or size", "the picture is not drawn"};
InputCause pictureBorder{"A picture's border width", "it is drawn with 0 instead"};
InputCause pictureOpacity{"A picture's opacity", "it is drawn with 0 instead"};

}  // namespace

PictureSource pictureSource(const Picture& picture) {
  if (picture.texture == nullptr) return {};
  return {picture.texture->view(), picture.texture->width(), picture.texture->height()};
}

std::optional<glm::vec2> pictureHalfExtents(const Picture& picture, const PictureSource& source) {
  // A picture without a texture arrives here with a null view. The width test also guards the
  // division below.
  if (source.view == nullptr || source.width == 0 || source.height == 0) return std::nullopt;
  if (!drawable(finite(picture.size) && finite(picture.position) && finite(picture.turn),
                pictureGeometry) ||
      !(picture.size > 0.0f)) {
    return std::nullopt;
  }
  const float half = picture.size / 2.0f;
  // Size is the full width and the height follows the texture: size 200 with a 400 by 100 texture
  // gives (100, 25).
  return glm::vec2(half, half * static_cast<float>(source.height) / static_cast<float>(source.width));
}

PictureConstants pictureConstants(const Camera& view, const MomentState& moment) {
  PictureConstants constants{};
  putCamera(constants, view, moment.farPlane);
  constants.reach = kPictureReach;
  constants.targetSize[0] = static_cast<float>(moment.width);
  constants.targetSize[1] = static_cast<float>(moment.height);
  return constants;
}

// One block serves every picture of a draw, so each per-picture field must be set here, or the
// last picture's value would carry over.
void fillPicture(PictureConstants& constants, const Picture& picture, const glm::vec2& halfExtents) {
  constants.turn[0] = picture.turn.x;
  constants.turn[1] = picture.turn.y;
  std::memcpy(constants.position, &picture.position[0], sizeof constants.position);
  constants.borderWidth = passed(picture.borderWidth, pictureBorder);
  constants.halfWidth = halfExtents.x;
  constants.halfHeight = halfExtents.y;
  constants.opacity = passed(picture.opacity, pictureOpacity);
  for (int i = 0; i < 4; ++i) constants.tint[i] = colourChannel(picture.tint, i);
}

}  // namespace tsn::graphics

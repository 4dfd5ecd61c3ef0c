#pragma once
// Pictures laid on the world's surfaces the way ground markings are: each one a
// box around its rectangle, whose pixel shader rebuilds the world point the game
// drew at each pixel, asks the game's mask whether it may be drawn on, and
// samples the picture there in its own frame. The constants and the skip rules
// are platform-free here; the device side is the Windows build's own.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

#include "drawing/pipelines.h"

namespace tsn::graphics {

inline constexpr float kPictureReach = 120.0f;  // inches above and below the position
inline constexpr std::uint32_t kPictureVertices = 36;  // one box

// The constant buffer as the picture shaders read it, filled once per picture.
struct PictureConstants {
  float viewProjection[16];  // column-major, as the camera holds it
  float inverseViewProjection[16];
  float cameraPosition[3];
  float farPlane;
  float cameraForward[3];
  float reach;
  float targetSize[2];
  float turn[2];
  float position[3];
  float borderWidth;
  float halfWidth;
  float halfHeight;
  float opacity;
  float unused;
  float tint[4];
};
static_assert(sizeof(PictureConstants) == 224);
static_assert(offsetof(PictureConstants, inverseViewProjection) == 64);
static_assert(offsetof(PictureConstants, cameraPosition) == 128);
static_assert(offsetof(PictureConstants, farPlane) == 140);
static_assert(offsetof(PictureConstants, cameraForward) == 144);
static_assert(offsetof(PictureConstants, reach) == 156);
static_assert(offsetof(PictureConstants, targetSize) == 160);
static_assert(offsetof(PictureConstants, turn) == 168);
static_assert(offsetof(PictureConstants, position) == 176);
static_assert(offsetof(PictureConstants, borderWidth) == 188);
static_assert(offsetof(PictureConstants, halfWidth) == 192);
static_assert(offsetof(PictureConstants, halfHeight) == 196);
static_assert(offsetof(PictureConstants, opacity) == 200);
static_assert(offsetof(PictureConstants, unused) == 204);
static_assert(offsetof(PictureConstants, tint) == 208);

// What a picture shows: its texture's view and size.
struct PictureSource {
  ID3D11ShaderResourceView* view = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Its texture's, or nothing without one.
PictureSource pictureSource(const Picture& picture);

// Half the width and half the height the picture covers, its texture's shape
// kept; none when it is skipped: no texture view, a size not above 0, or a
// position, turn or size that is not finite.
std::optional<glm::vec2> pictureHalfExtents(const Picture& picture, const PictureSource& source);

// What every picture of a draw shares.
PictureConstants pictureConstants(const Camera& view, const MomentState& moment);
// One picture's part, given its half extents.
void fillPicture(PictureConstants& constants, const Picture& picture, const glm::vec2& halfExtents);

// The one picture pipeline of the load (Windows build).
PictureDrawing& picturePipeline();

}  // namespace tsn::graphics

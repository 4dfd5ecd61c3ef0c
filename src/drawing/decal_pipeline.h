#pragma once
// The ground markings' pipeline: every queued marking of a flush drawn as one
// box around its ground area, shaded on whatever surface the game drew there.
// The constants are packed here, platform-free; the device side is the Windows
// build's own.

#include <cstddef>
#include <cstdint>

#include "drawing/pipelines.h"

namespace tsn::graphics {

// The constant buffer as the marking shaders read it.
struct DecalConstants {
  float viewProjection[16];  // column-major, as the camera holds it
  float inverseViewProjection[16];
  float cameraPosition[3];
  float farPlane;
  float cameraForward[3];
  std::uint32_t reserved;
  float targetSize[2];
  // How many slices and members this flush uploaded: the shaders' compiler
  // cannot ask a raw buffer its size, and records past these are stale.
  std::uint32_t sliceCount;
  std::uint32_t memberCount;
};
static_assert(sizeof(DecalConstants) == 176);
static_assert(offsetof(DecalConstants, inverseViewProjection) == 64);
static_assert(offsetof(DecalConstants, cameraPosition) == 128);
static_assert(offsetof(DecalConstants, farPlane) == 140);
static_assert(offsetof(DecalConstants, cameraForward) == 144);
static_assert(offsetof(DecalConstants, reserved) == 156);
static_assert(offsetof(DecalConstants, targetSize) == 160);
static_assert(offsetof(DecalConstants, sliceCount) == 168);
static_assert(offsetof(DecalConstants, memberCount) == 172);

DecalConstants decalConstants(const Camera& view, const MomentState& moment,
                              std::uint32_t sliceCount, std::uint32_t memberCount);

// The markings, slices and members are uploaded as they are queued, so they are
// made finite as they are queued: a reach of at least 1 and an edge width of
// at least 0 (anything not finite as that lower end), a slice radius that is
// not finite as 0. Each cause is said once a load.
float markingReach(float reach);
float markingEdgeWidth(float width);
RadialSlice drawableSlice(const RadialSlice& slice);
// The marking with its reach and edge width made so; false, and the marking to
// be left out, when its position, direction or a size is not finite. The index
// words of radial and union markings are not sizes.
bool drawableMarking(GroundMarking& marking);

// The one decal pipeline of the load (Windows build).
DecalDrawing& decalPipeline();

}  // namespace tsn::graphics

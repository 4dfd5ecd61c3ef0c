#pragma once
// Instanced triangle meshes drawn into the game's world, lit, with rims, and
// with a depth of their own: each batch of a moment gets its own thin slice of
// the depth range, so a later (nearer) batch always covers an earlier one while
// the depth test sorts the triangles inside a batch. The constants and the
// choices are platform-free here; the device side is the Windows build's own.

#include <cstddef>
#include <cstdint>

#include "drawing/pipelines.h"

namespace tsn::pack_format {
struct Mesh;
}

namespace tsn::graphics {

// The constant buffer as the mesh shaders read it.
struct ModelConstants {
  float viewProjection[16];  // column-major, as the camera holds it
  float cameraPosition[3];
  float farPlane;
  float cameraForward[3];
  float meshScale;
  float nearDistance;  // the batch's nearest and farthest forward distances
  float farDistance;
  float sliceBase;
  float sliceDepth;
};
static_assert(sizeof(ModelConstants) == 112);
static_assert(offsetof(ModelConstants, cameraPosition) == 64);
static_assert(offsetof(ModelConstants, farPlane) == 76);
static_assert(offsetof(ModelConstants, cameraForward) == 80);
static_assert(offsetof(ModelConstants, meshScale) == 92);
static_assert(offsetof(ModelConstants, nearDistance) == 96);
static_assert(offsetof(ModelConstants, farDistance) == 100);
static_assert(offsetof(ModelConstants, sliceBase) == 104);
static_assert(offsetof(ModelConstants, sliceDepth) == 108);

inline constexpr std::uint32_t kDepthSlices = 128;
// A little under the slices' spacing, so that two slices never touch.
inline constexpr float kSliceDepth = 0.999f / 128.0f;
// Each later slice is nearer.
constexpr float sliceBase(std::uint32_t slice) {
  return static_cast<float>(kDepthSlices - 1 - slice) / static_cast<float>(kDepthSlices);
}

ModelConstants modelConstants(const Camera& view, const MomentState& moment, float meshScale,
                              float nearDistance, float farDistance, std::uint32_t slice);

// The instances are uploaded as they are queued, so each is judged as it is
// queued: one whose placement is not finite is left out, and a mesh whose scale
// is not finite is not drawn at all (each cause said once a load).
bool drawableInstance(const ModelInstance& instance);
bool drawableScale(const pack_format::Mesh& mesh);

// The instance buffer's records: the next power of two at or above the count,
// at least 1, only when the count does not fit; it never shrinks.
std::uint32_t instanceCapacity(std::uint32_t capacity, std::uint32_t count);

enum class MeshForm { WithNormals, WithoutNormals, Textured };
MeshForm meshForm(const pack_format::Mesh& mesh);
// The vertex stride the form reads.
std::uint32_t formStride(MeshForm form);

// The one model pipeline of the load (Windows build).
ModelDrawing& modelPipeline();

}  // namespace tsn::graphics

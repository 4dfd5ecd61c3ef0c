/*
 * Turns a batch's view, moment, scale and distances into the constants the mesh shaders read, and
 * makes the choices the drawing side depends on: which values can be drawn, how large the instance
 * buffer grows, and which vertex form a mesh takes. The two drawable checks judge the inputs
 * themselves; modelConstants still bounds what was computed from them.
 */
#include "drawing/model_pipeline.h"

#include <limits>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

// What a model says when one of its values cannot reach the shaders as given.
InputCause modelPlacement{"A model's placement", "that instance is not drawn"};
InputCause meshScaleCause{"A mesh's scale", "the mesh is not drawn"};

}  // namespace

bool drawableInstance(const ModelInstance& instance) {
  return drawable(finite(instance.placement), modelPlacement);
}

bool drawableScale(const pack_format::Mesh& mesh) { return drawable(finite(mesh.scale), meshScaleCause); }

ModelConstants modelConstants(const Camera& view, const MomentState& moment, float meshScale,
                              float nearDistance, float farDistance, std::uint32_t slice) {
  ModelConstants constants{};
  putCamera(constants, view, moment.farPlane);
  // Made of finite placements and scales, these can still overflow.
  constexpr float kLargest = std::numeric_limits<float>::max();
  constants.meshScale = within(meshScale, -kLargest, kLargest);
  constants.nearDistance = within(nearDistance, -kLargest, kLargest);
  constants.farDistance = within(farDistance, -kLargest, kLargest);
  // The remainder keeps sliceBase's unsigned subtraction from wrapping: slice 0 starts at 127/128,
  // slice 127 at 0, and 128 counts as slice 0 again.
  constants.sliceBase = sliceBase(slice % kDepthSlices);
  constants.sliceDepth = kSliceDepth;
  return constants;
}

std::uint32_t instanceCapacity(std::uint32_t capacity, std::uint32_t count) {
  if (count <= capacity) return capacity;
  // A count of 5 over a capacity of 4 doubles through 1, 2 and 4 to 8; the bound at 2^31 stops a
  // doubling that would wrap to 0.
  std::uint32_t grown = 1;
  while (grown < count && grown < (1u << 31)) grown *= 2;
  return grown;
}

MeshForm meshForm(const pack_format::Mesh& mesh) {
  // A textured mesh without normals ends as WithoutNormals: no form reads texture coordinates
  // alone.
  if (mesh.hasNormals != 0 && mesh.textured != 0) return MeshForm::Textured;
  if (mesh.hasNormals != 0) return MeshForm::WithNormals;
  return MeshForm::WithoutNormals;
}

std::uint32_t formStride(MeshForm form) {
  switch (form) {
    case MeshForm::Textured: return 16;
    case MeshForm::WithNormals: return 12;
    case MeshForm::WithoutNormals: return 8;
  }
  return 8;
}

}  // namespace tsn::graphics

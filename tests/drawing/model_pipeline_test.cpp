// What the model pipeline packs for its shaders, and the choices it makes
// before it draws.
#include "drawing/model_pipeline.h"

#include <gtest/gtest.h>

#include "core/pack_format.h"
#include "drawing/camera.h"

namespace {

using namespace tsn::graphics;

TEST(ModelInstances, TheBufferTakesTheNextPowerOfTwoAndNeverShrinks) {
  std::uint32_t capacity = 0;
  const std::pair<std::uint32_t, std::uint32_t> steps[] = {{1, 1}, {65, 128}, {3, 128}, {128, 128}, {129, 256}};
  for (const auto& [count, expected] : steps) {
    // The result feeds the next step, so 3 instances after 65 keep the 128 already there. An exact
    // fit of 128 doesn't grow either, while 129 doubles it.
    capacity = instanceCapacity(capacity, count);
    EXPECT_EQ(capacity, expected) << count;
  }
}

TEST(ModelSlices, EachLaterBatchIsNearerAndSlicesNeverTouch) {
  // Batch i starts at (127 - i) / 128, so the first lies deepest and batch 127 at 0.
  EXPECT_EQ(sliceBase(0), 0.9921875f);
  EXPECT_EQ(sliceBase(127), 0.0f);
  EXPECT_FLOAT_EQ(kSliceDepth, 0.0078046875f);
  // A slice is 0.999 / 128 deep, a little less than the step between bases, which leaves a gap:
  // batch 5 ends near 0.96093 and batch 4 starts at 0.9609375.
  EXPECT_LT(sliceBase(5) + kSliceDepth, sliceBase(4));
}

TEST(ModelConstants, HoldTheCameraTheBatchAndItsSlice) {
  Camera view;
  view.position = {1, 2, 3};
  view.forward = {0, 1, 0};
  view.viewProjection[3][0] = 9.0f;
  MomentState moment;
  moment.farPlane = 8000.0f;
  const ModelConstants c = modelConstants(view, moment, 64.0f, 100.0f, 400.0f, 2);
  // Column 3, row 0 of the matrix lands at 3 * 4 + 0 = 12.
  EXPECT_EQ(c.viewProjection[12], 9.0f);
  EXPECT_EQ(c.cameraPosition[1], 2.0f);
  EXPECT_EQ(c.farPlane, 8000.0f);
  EXPECT_EQ(c.cameraForward[1], 1.0f);
  EXPECT_EQ(c.meshScale, 64.0f);
  EXPECT_EQ(c.nearDistance, 100.0f);
  EXPECT_EQ(c.farDistance, 400.0f);
  EXPECT_EQ(c.sliceBase, 125.0f / 128.0f);
  EXPECT_FLOAT_EQ(c.sliceDepth, 0.0078046875f);
}

TEST(ModelForms, TheMeshsFlagsChooseTheShaders) {
  tsn::pack_format::Mesh mesh{};
  mesh.hasNormals = 1;
  EXPECT_EQ(meshForm(mesh), MeshForm::WithNormals);
  mesh.textured = 1;
  EXPECT_EQ(meshForm(mesh), MeshForm::Textured);
  mesh.hasNormals = 0;
  // Without normals the textured flag, still set here, makes no difference.
  EXPECT_EQ(meshForm(mesh), MeshForm::WithoutNormals);
  EXPECT_EQ(formStride(MeshForm::Textured), 16u);
  EXPECT_EQ(formStride(MeshForm::WithNormals), 12u);
  EXPECT_EQ(formStride(MeshForm::WithoutNormals), 8u);
}

}  // namespace

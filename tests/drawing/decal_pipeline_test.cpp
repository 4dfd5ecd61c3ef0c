// The ground markings' buffers and constants, as the pipeline fills them.
#include "drawing/decal_pipeline.h"

#include <gtest/gtest.h>

#include <glm/matrix.hpp>

#include "drawing/camera.h"
#include "drawing/not_finite.h"
#include "drawing/growable_buffer.h"

namespace {

using namespace tsn::graphics;

// Capacity carries from one step to the next, so the order of the steps matters: 200 doubles 128
// to 256, 3 then keeps 256, and 257 goes on to 512. A count of 0 still gets 64, so a buffer never
// has size zero.
TEST(DecalBuffers, GrowByDoublingFrom64AndNeverShrink) {
  struct Step {
    std::uint32_t count, capacity;
  };
  const Step steps[] = {{0, 64}, {64, 64}, {65, 128}, {200, 256}, {3, 256}, {256, 256}, {257, 512}};
  std::uint32_t capacity = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.count);
    capacity = grownCapacity(capacity, step.count);
    EXPECT_EQ(capacity, step.capacity);
  }
  // The raw view covers the whole capacity in 32-bit words.
  EXPECT_EQ(viewWords(256, sizeof(GroundMarking)), 4096u);
  EXPECT_EQ(viewWords(64, sizeof(RadialSlice)), 128u);
}

TEST(DecalConstants, HoldTheCameraItsInverseAndTheMoment) {
  Camera view;
  view.position = {10, 20, -30};
  view.forward = {0, 0, 1};
  view.viewProjection = glm::mat4(2.0f);
  // The fourth column holds a translation, so a transposed matrix would show: element 12 would be
  // 0 instead of 1.
  view.viewProjection[3] = glm::vec4(1, 2, 3, 1);
  MomentState moment;
  moment.width = 1920;
  moment.height = 1080;
  moment.farPlane = 5000.0f;
  // The counts 7 and 9 differ so that swapping them would fail below.
  const DecalConstants constants = decalConstants(view, moment, 7, 9);
  glm::mat4 product;
  glm::mat4 inverse;
  std::memcpy(&inverse[0][0], constants.inverseViewProjection, sizeof inverse);
  // Multiplying back to the identity checks the inverse without writing its numbers out.
  product = view.viewProjection * inverse;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-6f);
  }
  EXPECT_EQ(constants.viewProjection[12], 1.0f);  // column-major, as the camera holds it
  EXPECT_EQ(constants.cameraPosition[2], -30.0f);
  EXPECT_EQ(constants.farPlane, 5000.0f);
  EXPECT_EQ(constants.cameraForward[2], 1.0f);
  EXPECT_EQ(constants.reserved, 0u);
  EXPECT_EQ(constants.targetSize[0], 1920.0f);
  EXPECT_EQ(constants.targetSize[1], 1080.0f);
  EXPECT_EQ(constants.sliceCount, 7u);
  EXPECT_EQ(constants.memberCount, 9u);
}

// Markings are uploaded as they are queued: whatever word of one is a NaN or an
// infinity, a marking kept holds only finite floats.
TEST(DecalMarkings, NoWordThatIsNotFiniteIsKept) {
  // Has to come before the first bad marking, as the warnings are counted at the end.
  tsn::testing::listenToTheLog();
  for (const std::int32_t kind : {Circle, Rectangle, Star, RingSector, Triangle}) {
    SCOPED_TRACE(kind);
    GroundMarking marking{{1, 2, 3}, kind, {0, 1}, 50, 4, 0x80FFFFFFu, 0xFFFFFFFFu, 0, 1, 100, 60, 0.5f, 0};
    // The kind, profile and dash words are integers.
    tsn::testing::forEachNotFiniteWord(marking, {0, 1, 2, 4, 5, 6, 7, 12, 13, 14, 15},
                                       [&](const GroundMarking& m, std::size_t word) {
                                         // drawableMarking may repair its argument in place, so it
                                         // gets a copy. Both outcomes pass: the marking is
                                         // refused, or it is kept with its bad word replaced.
                                         GroundMarking kept = m;
                                         if (!drawableMarking(kept)) return;
                                         // The sizes are bytes: 12 cover the place, and the two
                                         // runs of 16 cover four floats each, which together are
                                         // the eleven words spoiled above.
                                         EXPECT_EQ(tsn::testing::firstNotFinite(&kept, 12), -1) << word;
                                         EXPECT_EQ(tsn::testing::firstNotFinite(&kept.direction, 16), -1) << word;
                                         EXPECT_EQ(tsn::testing::firstNotFinite(&kept.a, 16), -1) << word;
                                       });
  }
  GroundMarking clamped{{1, 2, 3}, Circle, {0, 1}, 50, 4, 0x80FFFFFFu, 0xFFFFFFFFu, 0, 1, 100, 100, 0, 0};
  // These two are repaired rather than refused: reach falls back to 1 and edge width to 0.
  clamped.reach = tsn::testing::kNotFinite[0];
  clamped.edgeWidth = tsn::testing::kNotFinite[1];
  ASSERT_TRUE(drawableMarking(clamped));
  EXPECT_EQ(clamped.reach, 1.0f);
  EXPECT_EQ(clamped.edgeWidth, 0.0f);
  // Both radii become 0, which leaves a slice with no extent.
  const RadialSlice slice = drawableSlice({tsn::testing::kNotFinite[0], tsn::testing::kNotFinite[1]});
  EXPECT_EQ(slice.inner, 0.0f);
  EXPECT_EQ(slice.outer, 0.0f);
  // Many bad words were tried over five kinds, yet each cause is logged once.
  EXPECT_EQ(tsn::testing::warnings().size(), 4u) << "place, reach, edge width, slice";
}

}  // namespace

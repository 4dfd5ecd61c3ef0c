// The graphics core with the build's own pipelines on Wine's device: the shape
// pipeline draws for real, the world hides what stands behind it, and the game
// gets back every binding it had.
#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <vector>

#include "drawing/drawing_api.h"
#include "drawing/graphics.h"
#include "drawing/image.h"
#include "drawing/shader_blobs.h"
#include "drawing/shape_pipeline.h"
#include "drawing/texture.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
using tsn::testing::differences;
using tsn::testing::geometryShaderThatDropsEverything;
using tsn::testing::GpuHarness;
using tsn::testing::snapshotContext;

constexpr std::uint32_t kClear = 0x80102030u;  // alpha 0x80: the shapes leave alpha alone
constexpr std::uint32_t kWall = 0xFF2040E0u;

class GpuGraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(gpu_.device(), gpu_.context());
    ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
  }
  void TearDown() override { stopGraphics(); }

  // A wall across the whole view, 500 inches ahead, from 200 inches below the
  // eye to 200 above.
  static void drawWallAhead() {
    drawWallSegment({500, -1000, 200}, {500, 1000, 200}, 400, kWall, kWall);
  }

  GpuHarness gpu_;
};

TEST_F(GpuGraphicsTest, AWallIsDrawnWhereTheWorldStandsBehindItAndHiddenWhereInFront) {
  ASSERT_TRUE(shapePipeline().loaded()) << shapePipeline().status();
  gpu_.bindGameState(kClear);
  gpu_.beginMoment();
  drawWallAhead();
  endMoment();
  gpu_.endMoment();
  constexpr std::uint32_t kMiddle = GpuHarness::kSize / 2;
  EXPECT_EQ(gpu_.pixel(GpuHarness::kSize / 4, kMiddle), kClear)
      << "the world stands 300 inches in front of the wall there";
  EXPECT_EQ(gpu_.pixel(GpuHarness::kSize * 3 / 4, kMiddle), (kWall & 0x00FFFFFFu) | (kClear & 0xFF000000u));
  // 200 inches above the eye at 500 ahead is well inside the view; the top
  // rows look higher than that.
  EXPECT_EQ(gpu_.pixel(GpuHarness::kSize * 3 / 4, 1), kClear);
  EXPECT_EQ(gpu_.pixel(GpuHarness::kSize * 3 / 4, GpuHarness::kSize - 2), kClear);
}

TEST_F(GpuGraphicsTest, TheGameGetsBackEveryBindingItHad) {
  gpu_.bindGameState(kClear);
  const auto before = snapshotContext(gpu_.context());
  gpu_.beginMoment();
  drawWallAhead();
  drawWallAhead();
  endMoment();
  gpu_.endMoment();
  const auto after = snapshotContext(gpu_.context());
  EXPECT_TRUE(before == after) << differences(before, after);

  // A moment that draws nothing touches nothing either.
  gpu_.beginMoment();
  endMoment();
  gpu_.endMoment();
  const auto idle = snapshotContext(gpu_.context());
  EXPECT_TRUE(before == idle) << differences(before, idle);
}

TEST_F(GpuGraphicsTest, AGeometryShaderTheGameLeftBoundNeitherDropsOurShapesNorIsLost) {
  const auto dropsEverything = geometryShaderThatDropsEverything(gpu_.device());
  ASSERT_NE(dropsEverything, nullptr);
  gpu_.bindGameState(kClear);
  gpu_.context()->GSSetShader(dropsEverything.Get(), nullptr, 0);
  const auto before = snapshotContext(gpu_.context());
  gpu_.beginMoment();
  drawWallAhead();
  endMoment();
  gpu_.endMoment();
  const auto after = snapshotContext(gpu_.context());
  EXPECT_EQ(gpu_.pixel(GpuHarness::kSize * 3 / 4, GpuHarness::kSize / 2),
            (kWall & 0x00FFFFFFu) | (kClear & 0xFF000000u));
  EXPECT_TRUE(before == after) << differences(before, after);

  // The game's shader really drops what it is given: the game's own draw
  // through it leaves the target as it was.
  gpu_.bindGameState(kClear);
  gpu_.context()->GSSetShader(dropsEverything.Get(), nullptr, 0);
  gpu_.beginMoment();
  usePipeline(Shapes, gpu_.moment());
  gpu_.context()->GSSetShader(dropsEverything.Get(), nullptr, 0);
  const ShapeVertex wall[6] = {{{500, -1000, 200}, kWall}, {{500, 1000, 200}, kWall},
                               {{500, 1000, -200}, kWall}, {{500, -1000, 200}, kWall},
                               {{500, 1000, -200}, kWall}, {{500, -1000, -200}, kWall}};
  shapePipeline().draw(wall, camera(), gpu_.moment());
  endMoment();
  gpu_.endMoment();
  EXPECT_EQ(gpu_.pixel(GpuHarness::kSize * 3 / 4, GpuHarness::kSize / 2), kClear);
}

TEST_F(GpuGraphicsTest, TheShapeBufferStartsAt8192VerticesAndDoubles) {
  gpu_.bindGameState(kClear);
  gpu_.beginMoment();
  ASSERT_TRUE(usePipeline(Shapes, gpu_.moment()));
  std::vector<ShapeVertex> vertices(6, ShapeVertex{{500, 0, 0}, kWall});
  EXPECT_TRUE(shapePipeline().draw(vertices, camera(), gpu_.moment()));
  EXPECT_EQ(shapeCapacity(), 8192u);
  vertices.resize(20000, ShapeVertex{{500, 0, 0}, kWall});
  EXPECT_TRUE(shapePipeline().draw(vertices, camera(), gpu_.moment()));
  EXPECT_EQ(shapeCapacity(), 32768u);

  tsn::world_drawing::MomentState noDepth = gpu_.moment();
  noDepth.linearDepth = nullptr;
  EXPECT_FALSE(shapePipeline().draw(vertices, camera(), noDepth));
  endMoment();
  gpu_.endMoment();
}

TEST_F(GpuGraphicsTest, ATextureHoldsTheImageOrNothing) {
  EXPECT_TRUE(Texture(tsn::image::Image{}).empty());
  EXPECT_TRUE(Texture(tsn::image::Image{2, 2, {1, 2, 3}}).empty()) << "pixels short of the size";

  Texture texture(tsn::image::Image{2, 1, std::vector<std::uint8_t>(8, 0xFF)});
  ASSERT_FALSE(texture.empty());
  EXPECT_EQ(texture.width(), 2u);
  EXPECT_EQ(texture.height(), 1u);
  ID3D11ShaderResourceView* view = texture.view();

  Texture& same = texture;
  texture = std::move(same);
  EXPECT_EQ(texture.view(), view);
  EXPECT_EQ(texture.width(), 2u);

  Texture moved(std::move(texture));
  EXPECT_EQ(moved.view(), view);
  EXPECT_TRUE(texture.empty());
  EXPECT_EQ(texture.width(), 0u);
  EXPECT_EQ(texture.height(), 0u);

  // The view holds the only reference: one more and one less leaves one.
  view->AddRef();
  EXPECT_EQ(view->Release(), 1u);
}

TEST_F(GpuGraphicsTest, TheShapePipelineSaysWhyItCannotDraw) {
  EXPECT_EQ(shapePipeline().status(), "ok");
  stopGraphics();
  EXPECT_FALSE(shapePipeline().loaded());
  EXPECT_EQ(shapePipeline().status(), "not loaded");
  EXPECT_FALSE(shapePipeline().create(nullptr));
  EXPECT_EQ(shapePipeline().status(), "No D3D11 device.");
  EXPECT_EQ(shapeCapacity(), 0u);
  ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
  EXPECT_TRUE(shapePipeline().loaded());
}

TEST(GpuTexture, WithoutADeviceStaysEmpty) {
  tsn::world_drawing::useDevice(nullptr, nullptr);
  EXPECT_TRUE(Texture(tsn::image::Image{1, 1, {1, 2, 3, 4}}).empty());
}

}  // namespace

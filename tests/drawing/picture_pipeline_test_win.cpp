// Pictures laid on a flat floor seen from above, on Wine's device: every pixel
// is checked against where the picture's frame puts its texture, its border
// and the floor, and the game gets back every binding it had. The frames are
// kept as PNGs under the test's build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "drawing/drawing_api.h"
#include "drawing/graphics.h"
#include "drawing/image.h"
#include "drawing/picture_pipeline.h"
#include "drawing/texture.h"
#include "fixtures/gpu_floor_scene_win.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
using tsn::testing::channel;
using tsn::testing::coloursNear;
using tsn::testing::GpuFloorScene;
using Frame = std::vector<std::uint32_t>;

constexpr std::uint32_t kFloor = 0x40808080u;  // grey, alpha 0x40: pictures keep it
constexpr std::uint32_t kTint = 0xFFE68CA5u;
// The texture's quadrants, 0xAABBGGRR: top left, top right, bottom left, bottom right.
constexpr std::uint32_t kQuadrants[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
constexpr float kSize = 700.0f;
constexpr float kBorder = 40.0f;

// What an opaque picture leaves on the floor: its own red, green and blue, with the alpha that was
// there before. Red, 0xFF0000FF, is thus read back as 0x400000FF.
std::uint32_t onFloor(std::uint32_t colour) { return (colour & 0x00FFFFFFu) | (kFloor & 0xFF000000u); }

// 320 x 180, a colour in each quadrant.
tsn::image::Image quadrantImage() {
  tsn::image::Image image{320, 180, std::vector<std::uint8_t>(320 * 180 * 4)};
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // The right half adds 1 and the lower half 2, so the pixel at x 200, y 100 takes entry 3,
      // the bottom right. Row 0 is the top of the texture.
      const std::uint32_t colour = kQuadrants[(y >= 90 ? 2 : 0) + (x >= 160 ? 1 : 0)];
      for (int i = 0; i < 4; ++i) image.pixels[(y * image.width + x) * 4 + i] = channel(colour, i);
    }
  }
  return image;
}

// Each test gets its own scene, device and texture. The order is fixed: the device is handed over
// first, then the graphics start, and only then can the texture be made; TearDown goes the other
// way.
class PictureGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(scene_.device(), scene_.context());
    ASSERT_TRUE(startGraphics(&scene_.mumbleLink()));
    ASSERT_TRUE(picturePipeline().loaded()) << picturePipeline().status();
    texture_ = Texture(quadrantImage());
    ASSERT_FALSE(texture_.empty());
  }
  void TearDown() override {
    // Assigning an empty texture lets go of the old one while the graphics and the device are
    // still there. As a member it would otherwise live until after TearDown.
    texture_ = Texture();
    stopGraphics();
    tsn::world_drawing::useDevice(nullptr, nullptr);
  }

  // One moment on a fresh floor drawing the pictures; the game's bindings after
  // it are those before it.
  Frame draw(const std::vector<Picture>& pictures, const std::string& name,
             const std::function<void()>& gameState = [] {}) {
    scene_.clear(kFloor);
    // Runs before the first snapshot, so whatever a test binds here counts as the game's own state
    // and must be found again afterwards.
    gameState();
    const auto before = tsn::testing::snapshotContext(scene_.context());
    scene_.beginMoment();
    drawPictures(pictures);
    endMoment();
    scene_.endMoment();
    // Taken after the scene's moment has ended too, so each test that draws also checks that the
    // bindings were given back.
    const auto after = tsn::testing::snapshotContext(scene_.context());
    EXPECT_TRUE(before == after) << tsn::testing::differences(before, after);
    Frame frame = scene_.readBack();
    scene_.savePng(std::string(TSN_TEST_OUTPUT) + "/pictures/pictures/" + name + ".png");
    return frame;
  }
  // Lies on the floor, at height 0. A null texture here stands for the quadrant texture, so a test
  // that wants a picture without one has to clear the field itself.
  Picture pictureAt(const glm::vec2& centre, const glm::vec2& turn, const Texture* texture = nullptr) {
    return Picture{texture != nullptr ? texture : &texture_, {centre, 0}, turn, kSize, kBorder, kTint, 1.0f};
  }
  std::uint32_t at(const Frame& frame, const glm::vec2& floorPoint) const {
    const glm::ivec2 p = scene_.pixelOf(floorPoint);
    return frame[static_cast<std::size_t>(p.y) * GpuFloorScene::kSize + static_cast<std::size_t>(p.x)];
  }
  // A floor point at (u, v) in a picture's frame.
  static glm::vec2 inFrame(const Picture& picture, float u, float v) {
    // v runs along the turn and u along the turn rotated a quarter clockwise. For a turn of (0,
    // 1), u is plain x and v plain y, so (-100, 60) lies left of and above the centre, in the top
    // left quadrant.
    const glm::vec2 d = picture.turn;
    return glm::vec2(picture.position) + u * glm::vec2(d.y, -d.x) + v * d;
  }
  // The width of one pixel on the floor, from two neighbours in a row. The camera looks straight
  // down on a flat floor, so one place can speak for the whole frame.
  float pixelSpan() const { return scene_.worldAt(101, 100).x - scene_.worldAt(100, 100).x; }

  GpuFloorScene scene_;
  Texture texture_;
};

// Works backwards from each pixel: to its floor point, from there to the picture's frame, and so
// to the one colour it must have. Both the turn and the offset are uneven, so a swapped or
// mirrored axis would show.
TEST_F(PictureGpuTest, EachQuadrantLiesWhereThePicturesFramePutsItWithTheTintAlongTheEdge) {
  // Turned, and over the odd strip at the left edge.
  const glm::vec2 strip(scene_.worldAt(8, 128));
  const glm::vec2 middle(scene_.worldAt(128, 128));
  // The centre is about 250 from the strip and half the width is 350, so the picture reaches into
  // it. The turn must have length 1, or the dot products below would not be distances.
  const Picture picture =
      pictureAt(strip + glm::normalize(middle - strip) * 250.0f + glm::vec2(0, 40),
                glm::normalize(glm::vec2(0.3f, 0.9f)));
  const Frame frame = draw({picture}, "quadrants");
  const float halfWidth = kSize / 2, halfHeight = kSize / 2 * 180.0f / 320.0f;
  // Colours blend into each other at the outline, the border and the lines between quadrants, so
  // pixels within two pixel widths of these are not judged.
  const float margin = 2.0f * pixelSpan();
  int quadrant[4] = {}, tint = 0, floor = 0, odd = 0, wrong = 0;
  for (std::uint32_t y = 0; y < GpuFloorScene::kSize; ++y) {
    for (std::uint32_t x = 0; x < GpuFloorScene::kStepsBegin; ++x) {
      const glm::vec2 q = glm::vec2(scene_.worldAt(x, y)) - glm::vec2(picture.position);
      const float u = glm::dot(q, glm::vec2(picture.turn.y, -picture.turn.x));
      const float v = glm::dot(q, picture.turn);
      // The distance inwards to the nearest edge, negative outside the picture. At u = 330, v = 0
      // it is min(20, 196.875) = 20, the middle of the border of 40.
      const float e = std::min(halfWidth - std::abs(u), halfHeight - std::abs(v));
      const std::uint32_t seen = frame[y * GpuFloorScene::kSize + x];
      std::uint32_t expected;
      if (scene_.isOddStrip(x)) {
        // Outside the picture the strip would show the floor anyway. Only strip pixels that the
        // picture covers prove that it is held back there.
        if (e < 0) continue;
        ++odd;
        expected = kFloor;
      } else if (e < -margin) {
        ++floor;
        expected = kFloor;
      } else if (e > margin && e < kBorder - margin) {
        ++tint;
        expected = onFloor(kTint);
      } else if (e > kBorder + margin && std::abs(u) > margin && std::abs(v) > margin) {
        // The texture's top (v = 0) lies along the turn, its left against the width axis.
        const int index = (v < 0 ? 2 : 0) + (u > 0 ? 1 : 0);
        ++quadrant[index];
        expected = onFloor(kQuadrants[index]);
      } else {
        continue;
      }
      // The count goes up only when the colour differs, by more than 1 in a channel. All such
      // pixels are counted but only the first four are reported, so a broken picture does not
      // flood the output.
      if (!coloursNear(seen, expected, 1) && ++wrong < 5) {
        ADD_FAILURE() << x << "," << y << ": " << std::hex << seen << " against " << expected;
      }
    }
  }
  // Without these lower limits, a picture that missed the view or was not drawn at all could leave
  // its regions unchecked and still pass.
  for (int count : quadrant) EXPECT_GT(count, 300);
  EXPECT_GT(tint, 300);
  EXPECT_GT(floor, 1000);
  EXPECT_GT(odd, 100);
  EXPECT_EQ(wrong, 0);
}

// A geometry shader left bound would take part in the picture's draw and drop all of its
// triangles. So it has to be off while the picture is drawn and back on afterwards, which draw()
// compares.
TEST_F(PictureGpuTest, AGeometryShaderTheGameLeftBoundDoesNotDistortIt) {
  const auto dropsEverything = tsn::testing::geometryShaderThatDropsEverything(scene_.device());
  ASSERT_NE(dropsEverything, nullptr);
  const Picture picture = pictureAt({0, 0}, {0, 1});
  const Frame frame = draw({picture}, "geometry_shader_bound",
                           [&] { scene_.context()->GSSetShader(dropsEverything.Get(), nullptr, 0); });
  // draw() leaves the shader bound, as the game had it, so the test takes it off again itself.
  scene_.context()->GSSetShader(nullptr, nullptr, 0);
  EXPECT_TRUE(coloursNear(at(frame, inFrame(picture, -100, 60)), onFloor(kQuadrants[0]), 1));
  EXPECT_TRUE(coloursNear(at(frame, inFrame(picture, 100, -60)), onFloor(kQuadrants[3]), 1));
}

// The picture that can be shown comes last, so giving up at any of the three before it would lose
// it. The four lie apart, and each skipped one is probed where its top left quadrant would have
// been.
TEST_F(PictureGpuTest, APictureThatCannotBeShownIsSkippedAndTheNextIsDrawn) {
  const Texture empty;
  Picture withoutTexture = pictureAt({-300, 250}, {0, 1});
  withoutTexture.texture = nullptr;
  Picture emptyTexture = pictureAt({300, 250}, {0, 1}, &empty);
  Picture sizeZero = pictureAt({-300, -250}, {0, 1});
  sizeZero.size = 0.0f;
  const Picture shown = pictureAt({200, -250}, {0, 1});
  const Frame frame = draw({withoutTexture, emptyTexture, sizeZero, shown}, "skipped");
  for (const Picture* skipped : {&withoutTexture, &emptyTexture, &sizeZero}) {
    EXPECT_EQ(at(frame, glm::vec2(skipped->position) + glm::vec2(-100, 60)), kFloor);
  }
  EXPECT_TRUE(coloursNear(at(frame, inFrame(shown, -100, 60)), onFloor(kQuadrants[0]), 1));
  EXPECT_EQ(picturePipeline().status(), "ok");
}

TEST_F(PictureGpuTest, ATranslucentPictureIsBlendedOnce) {
  Picture picture = pictureAt({0, 0}, {0, 1});
  picture.opacity = 0.5f;
  const Frame frame = draw({picture}, "half_opacity");
  // Red over grey at half: (255 + 128) / 2, (0 + 128) / 2, (0 + 128) / 2.
  const std::uint32_t seen = at(frame, inFrame(picture, -100, 60));
  // A second blend would take red on to about 223 and green down to 32, far outside the tolerance
  // of 2. The alpha stays the floor's 0x40 here as well.
  EXPECT_TRUE(coloursNear(seen, 0x404040C0u, 2)) << std::hex << seen;
}

// Each case takes away one of the three things and leaves the other two, so each is shown to be
// needed by itself.
TEST_F(PictureGpuTest, WithoutTheGamesMaskDepthOrFarPlaneNothingIsDrawn) {
  struct Case {
    const char* name;
    bool mask, depth;
    float farPlane;
  };
  const Case cases[] = {{"no mask view", false, true, GpuFloorScene::kFarPlane},
                        {"no linear depth", true, false, GpuFloorScene::kFarPlane},
                        {"no far plane", true, true, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::world_drawing::MomentState& moment = scene_.moment();
    // A copy, as the line above refers to the scene's own moment. It is put back after the draw,
    // or the next case would lack two things at once.
    const tsn::world_drawing::MomentState kept = moment;
    if (!c.mask) moment.mask = nullptr;
    if (!c.depth) moment.linearDepth = nullptr;
    moment.farPlane = c.farPlane;
    const Frame frame = draw({pictureAt({0, 0}, {0, 1})}, "nothing");
    moment = kept;
    int touched = 0;
    // Counted over the whole frame and compared exactly, so even a faint trace of the picture
    // would fail.
    for (std::uint32_t pixel : frame) touched += pixel != kFloor;
    EXPECT_EQ(touched, 0);
  }
}

}  // namespace

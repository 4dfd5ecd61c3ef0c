// Which pictures are drawn and how large, and their constants, as the picture
// pipeline fills them before anything reaches the device.
#include "drawing/picture_pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <glm/matrix.hpp>

#include "drawing/camera.h"
#include "drawing/not_finite.h"

namespace {

using namespace tsn::graphics;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A stand-in for a texture's view: only compared with null.
int viewToken = 0;
ID3D11ShaderResourceView* const kView = reinterpret_cast<ID3D11ShaderResourceView*>(&viewToken);

// A picture that would be drawn if it had a texture: size 240, border width 8 and opacity 1, with
// a turn of length 1. Each test then changes just the value it is about.
Picture pictureOf(float size) {
  return Picture{nullptr, {10, 20, 0}, {0, 1}, size, 8, 0xFFE68CA5u, 1};
}

// The size is the full width, whichever side is longer, and the height follows from the texture:
// 240 × 180 / 320 is 135, half of it 67.5. For the tall texture 100 × 200 / 50 is 400, half of it
// 200.
TEST(PictureExtents, KeepTheTexturesShape) {
  const std::optional<glm::vec2> half = pictureHalfExtents(pictureOf(240), {kView, 320, 180});
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->x, 120.0f);
  EXPECT_EQ(half->y, 240.0f * 180.0f / 320.0f / 2.0f);
  const std::optional<glm::vec2> tall = pictureHalfExtents(pictureOf(100), {kView, 50, 200});
  ASSERT_TRUE(tall.has_value());
  EXPECT_EQ(tall->y, 200.0f);
}

// Each case spoils one thing in a picture that would otherwise be drawn. The texture of no pixels
// matters because the height is found by dividing by its width.
TEST(PictureExtents, NoneForAPictureThatIsSkipped) {
  struct Case {
    const char* name;
    Picture picture;
    PictureSource source;
  };
  Picture atNaN = pictureOf(240);
  atNaN.position.x = kNaN;
  Picture farAway = pictureOf(240);
  farAway.position.z = kInfinity;
  const Case cases[] = {
      {"no texture view", pictureOf(240), {nullptr, 320, 180}},
      {"a texture of no pixels", pictureOf(240), {kView, 0, 0}},
      {"size 0", pictureOf(0), {kView, 320, 180}},
      {"a negative size", pictureOf(-5), {kView, 320, 180}},
      {"a NaN size", pictureOf(kNaN), {kView, 320, 180}},
      {"an endless size", pictureOf(kInfinity), {kView, 320, 180}},
      {"a NaN position", atNaN, {kView, 320, 180}},
      {"an endless position", farAway, {kView, 320, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(pictureHalfExtents(c.picture, c.source).has_value());
  }
  // A picture without a texture thus ends up as the first case above, and is skipped by the same
  // check.
  EXPECT_EQ(pictureSource(pictureOf(240)).view, nullptr) << "without a texture";
}

TEST(PictureConstants, HoldTheCameraAndEachPicturesPart) {
  Camera view;
  view.position = {1, 2, -1000};
  view.forward = {0, 0, 1};
  view.viewProjection = glm::mat4(2.0f);
  // The last column holds the translation. Matrices are stored column by column, so its first
  // number is element 12 of the constants, checked below.
  view.viewProjection[3] = glm::vec4(1, 2, 3, 1);
  MomentState moment;
  moment.width = 256;
  moment.height = 128;
  moment.farPlane = 10000;
  PictureConstants c = pictureConstants(view, moment);
  glm::mat4 inverse;
  // The floats are copied over in the order glm keeps them. Had the constants been transposed, the
  // product with the view's own matrix would not be the identity.
  std::memcpy(&inverse[0][0], c.inverseViewProjection, sizeof inverse);
  const glm::mat4 product = view.viewProjection * inverse;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) EXPECT_NEAR(product[col][row], col == row ? 1.0f : 0.0f, 1e-6f);
  }
  EXPECT_EQ(c.viewProjection[12], 1.0f);
  EXPECT_EQ(c.cameraPosition[2], -1000.0f);
  EXPECT_EQ(c.farPlane, 10000.0f);
  EXPECT_EQ(c.cameraForward[2], 1.0f);
  EXPECT_EQ(c.reach, 120.0f);
  EXPECT_EQ(c.targetSize[0], 256.0f);
  EXPECT_EQ(c.targetSize[1], 128.0f);

  Picture picture = pictureOf(240);
  picture.turn = {0.6f, 0.8f};
  picture.opacity = 0.25f;
  // Fills in the picture's part after the camera's part is already there, so one set of constants
  // can serve picture after picture.
  fillPicture(c, picture, {120, 67.5f});
  EXPECT_EQ(c.turn[0], 0.6f);
  EXPECT_EQ(c.turn[1], 0.8f);
  EXPECT_EQ(c.position[1], 20.0f);
  EXPECT_EQ(c.borderWidth, 8.0f);
  EXPECT_EQ(c.halfWidth, 120.0f);
  EXPECT_EQ(c.halfHeight, 67.5f);
  EXPECT_EQ(c.opacity, 0.25f);
  EXPECT_EQ(c.unused, 0.0f);
  // 0xFFE68CA5: red A5, green 8C, blue E6, alpha FF.
  EXPECT_EQ(c.tint[0], 0xA5 / 255.0f);
  EXPECT_EQ(c.tint[1], 0x8C / 255.0f);
  EXPECT_EQ(c.tint[2], 0xE6 / 255.0f);
  EXPECT_EQ(c.tint[3], 1.0f);
}

// Whatever word of a picture is a NaN or an infinity, its part of the constants
// holds only finite floats, or the picture is skipped.
TEST(PictureConstants, NoWordThatIsNotFiniteReachesTheShader) {
  // Each cause is told once per load, so a new load must begin before the loop; otherwise a
  // warning already given elsewhere would be missing from the list below.
  tsn::testing::listenToTheLog();
  Picture picture = pictureOf(240);
  picture.turn = {0.6f, 0.8f};
  // The texture's reference aside.
  tsn::testing::forEachNotFiniteWord(picture, tsn::testing::wordsFrom(2, 10), [&](const Picture& p, std::size_t word) {
    // The words run in the order of the fields: position 2 to 4, turn 5 and 6, size 7, border
    // width 8, tint 9, opacity 10. Up to word 7 the picture is skipped here, so only the last
    // three go on to be filled in.
    const std::optional<glm::vec2> half = pictureHalfExtents(p, {kView, 320, 180});
    if (!half) return;
    // Zeroed afresh for each picture, so a float that is not finite can only have come from
    // fillPicture.
    PictureConstants c{};
    fillPicture(c, p, *half);
    EXPECT_EQ(tsn::testing::firstNotFinite(&c, sizeof c), -1) << "picture word " << word;
  });
  // Nine words with three values each give just three warnings, in the order of the words. The
  // tint causes none: it is an integer, and the bits of a NaN are a colour like any other.
  EXPECT_THAT(tsn::testing::warnings(),
              ::testing::ElementsAre(
                  "A picture's position, turn or size was not a finite number, so the picture is not drawn.",
                  "A picture's border width was not a finite number, so it is drawn with 0 instead.",
                  "A picture's opacity was not a finite number, so it is drawn with 0 instead."));
}

}  // namespace

// The quad renderer and the world fonts on Wine's device: a scene of texts
// against the harness's near wall, kept as a picture beside the tests
// (quad_text_scene.png), and the renderer's own rules for what it skips.
#include "drawing/quad_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/fonts.h"
#include "drawing/graphics.h"
#include "drawing/screen_drawing.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
using tsn::testing::differences;
using tsn::testing::GpuHarness;
using tsn::testing::snapshotContext;

constexpr std::uint32_t kSize = 256;
constexpr std::uint32_t kClear = 0xFF804020u;
constexpr std::uint32_t kYellow = 0xFF00FFFFu;
constexpr std::uint32_t kMagenta = 0xFFFF00FFu;
constexpr std::uint32_t kCyan = 0xFFFFFF00u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kBlue = 0xFFFF0000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kOrange = 0xFF0080FFu;

// Screen right is game -y and up is game -z; the world stands 300 inches ahead
// on the left half.
const glm::vec3 kRight{0, -1, 0};
const glm::vec3 kUp{0, 0, -1};

int channel(std::uint32_t colour, int i) { return static_cast<int>((colour >> (8 * i)) & 0xFF); }

bool alike(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(channel(a, i) - channel(b, i)) > tolerance) return false;
  }
  return true;
}

struct Box {
  int left, top, right, bottom;  // right and bottom excluded
};

class QuadSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(gpu_.device(), gpu_.context());
    ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
    ASSERT_TRUE(quadRenderer().loaded()) << quadRenderer().status();
    ASSERT_NE(tsn::fonts::worldAtlas(), nullptr) << tsn::fonts::worldStatus();
  }
  void TearDown() override { stopGraphics(); }

  int count(const Box& box, std::uint32_t colour, int tolerance = 24) {
    int n = 0;
    for (int y = std::max(0, box.top); y < std::min<int>(kSize, box.bottom); ++y) {
      for (int x = std::max(0, box.left); x < std::min<int>(kSize, box.right); ++x) {
        n += alike(pixels_[y * kSize + x], colour, tolerance) ? 1 : 0;
      }
    }
    return n;
  }

  // Six vertices of a square facing the camera, sampling the atlas's white pixel.
  static void addSquare(std::vector<WorldVertex>& out, const glm::vec3& centre, float half,
                        std::uint32_t colour) {
    const glm::vec2 white = tsn::fonts::worldAtlas()->whitePixel;
    const auto at = [&](float r, float u) {
      const glm::vec3 p = centre + kRight * r * half + kUp * u * half;
      return WorldVertex{{p.x, p.y, p.z}, {white.x, white.y}, colour};
    };
    out.insert(out.end(), {at(-1, 1), at(1, 1), at(1, -1), at(-1, 1), at(1, -1), at(-1, -1)});
  }

  GpuHarness gpu_{kSize};
  std::vector<std::uint32_t> pixels_;
};

TEST_F(QuadSceneTest, TextsShowWhereTheWorldLetsThemAndTheGameKeepsItsState) {
  gpu_.bindGameState(kClear);
  const auto before = snapshotContext(gpu_.context());
  gpu_.beginMoment();

  // A screen text at the top.
  drawTextQuads({128, 8}, {0.5f, 0}, "Text", kYellow, 40, 1, 0);
  // A label 1000 inches ahead across the middle: the near wall covers its left half.
  const glm::vec3 labelPoint{1000, 0, -200};
  const ScreenPoint label = worldToScreen(labelPoint);
  drawDepthLabelAt(labelPoint, "MMMMMM", kMagenta, 32, {}, 0);
  // World texts 1000 inches ahead, one on each half: the left one behind the wall.
  const glm::vec3 shownAt{1000, -340, 120}, hiddenAt{1000, 340, 120};
  drawWorldText(shownAt, kRight, kUp, "I      ", kCyan, 150, 1);
  drawWorldText(hiddenAt, kRight, kUp, "IIII", kGreen, 150, 1);
  flushQueued();

  // Three runs, the middle one against the linear depth, in a moment without it;
  // and a run whose first vertex would wrap past the count.
  tsn::world_drawing::MomentState noDepth = gpu_.moment();
  noDepth.linearDepth = nullptr;
  std::vector<WorldVertex> squares;
  const float bottom = 500;
  addSquare(squares, {1000, 500, bottom}, 40, kRed);
  addSquare(squares, {1000, 0, bottom}, 40, kBlue);
  addSquare(squares, {1000, -500, bottom}, 40, kWhite);
  ID3D11ShaderResourceView* atlas = tsn::fonts::worldAtlas()->view;
  const QuadRun runs[] = {{atlas, NoDepthTest, 0, 6},
                          {atlas, AgainstLinearDepth, 6, 6},
                          {atlas, NoDepthTest, 12, 6},
                          {atlas, NoDepthTest, 0xFFFFFFF0u, 0x20}};
  ASSERT_TRUE(usePipeline(Text, gpu_.moment()));
  const Camera& view = camera();
  EXPECT_FALSE(quadRenderer().drawWorld(squares, runs, view.viewProjection, view.position,
                                        view.forward, noDepth));
  // A screen batch without a depth test needs no linear depth; one with it does.
  const glm::vec2 white = tsn::fonts::worldAtlas()->whitePixel;
  const auto corner = [&](float x, float y) {
    return ScreenVertex{{x, y}, {white.x, white.y}, kOrange};
  };
  const ScreenVertex patch[] = {corner(120, 240), corner(136, 240), corner(136, 256),
                                corner(120, 240), corner(136, 256), corner(120, 256)};
  EXPECT_TRUE(quadRenderer().drawScreen(patch, atlas, noDepth, 0));
  EXPECT_FALSE(quadRenderer().drawScreen(patch, atlas, noDepth, 5));

  // Where the shown world text's ends fall, while the moment's target is known.
  const float width = textWidth("I      ", 64, 1) * 150 / 64;
  const ScreenPoint start = worldToScreen(shownAt - kRight * (width / 2));
  const ScreenPoint end = worldToScreen(shownAt + kRight * (width / 2));

  endMoment();
  gpu_.endMoment();
  const auto after = snapshotContext(gpu_.context());
  EXPECT_TRUE(before == after) << differences(before, after);

  pixels_ = gpu_.pixels();
  ASSERT_EQ(pixels_.size(), kSize * kSize);
  EXPECT_TRUE(gpu_.writePng(L"" TSN_TEST_OUTPUT "/quad_text_scene.png"));

  const Box screenText{0, 0, 256, 60};
  EXPECT_GT(count(screenText, kYellow), 40) << "glyph pixels in the text's colour";
  EXPECT_GT(count(screenText, 0xFF000000u, 30), 40) << "black around them";

  const int labelTop = static_cast<int>(label.y) - 20, labelBottom = static_cast<int>(label.y) + 20;
  EXPECT_EQ(count({0, labelTop, 128, labelBottom}, kMagenta, 60), 0) << "hidden on the wall's half";
  EXPECT_GT(count({128, labelTop, 256, labelBottom}, kMagenta), 40) << "shown on the far half";

  // The shown text's glyph stands at its left end, as read from the front.
  ASSERT_TRUE(start.visible && end.visible);
  const int from = static_cast<int>(start.x), to = static_cast<int>(end.x);
  ASSERT_LT(from, to) << "the text runs left to right on the screen";
  const int textMiddle = (from + to) / 2;
  EXPECT_GT(count({from - 4, 0, textMiddle, 256}, kCyan), 20) << "a world text facing the camera";
  EXPECT_EQ(count({textMiddle, 0, to + 4, 256}, kCyan), 0);
  EXPECT_EQ(count({0, 60, 128, 256}, kGreen, 60), 0) << "the world text behind the near wall";

  const Box lowLeft{0, 200, 100, 240}, lowMiddle{100, 200, 156, 240}, lowRight{156, 200, 256, 240};
  EXPECT_GT(count(lowLeft, kRed), 20) << "the first run";
  EXPECT_EQ(count(lowMiddle, kBlue), 0) << "the run that needs the linear depth";
  EXPECT_GT(count(lowRight, kWhite), 20) << "the run after it";
  EXPECT_GT(count({120, 240, 136, 256}, kOrange), 200) << "the screen batch at depth 0";
}

TEST_F(QuadSceneTest, TheVertexBufferStartsAt24576BytesAndDoubles) {
  EXPECT_EQ(quadBufferBytes(), 0u);
  gpu_.bindGameState(kClear);
  gpu_.beginMoment();
  ASSERT_TRUE(usePipeline(Text, gpu_.moment()));
  ID3D11ShaderResourceView* atlas = tsn::fonts::worldAtlas()->view;
  std::vector<ScreenVertex> vertices(6, ScreenVertex{{1, 1}, {0, 0}, kWhite});
  EXPECT_TRUE(quadRenderer().drawScreen(vertices, atlas, gpu_.moment(), 0));
  EXPECT_EQ(quadBufferBytes(), 24576u);
  vertices.resize(1500, vertices[0]);
  EXPECT_TRUE(quadRenderer().drawScreen(vertices, atlas, gpu_.moment(), 0));
  EXPECT_EQ(quadBufferBytes(), 49152u);
  vertices.resize(6);
  EXPECT_TRUE(quadRenderer().drawScreen(vertices, atlas, gpu_.moment(), 0));
  EXPECT_EQ(quadBufferBytes(), 49152u) << "never shrunk";
  EXPECT_FALSE(quadRenderer().drawScreen(vertices, nullptr, gpu_.moment(), 0)) << "no texture";
  endMoment();
  gpu_.endMoment();
}

TEST_F(QuadSceneTest, TheRendererSaysWhyItCannotDraw) {
  EXPECT_EQ(quadRenderer().status(), "ok");
  stopGraphics();
  EXPECT_EQ(quadRenderer().status(), "not loaded");
  EXPECT_EQ(tsn::fonts::worldStatus(), "not loaded");
  EXPECT_FALSE(quadRenderer().create(nullptr));
  EXPECT_EQ(quadRenderer().status(), "No D3D11 device.");
  ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
  EXPECT_TRUE(quadRenderer().loaded());
  const std::string size = tsn::fonts::worldStatus();
  EXPECT_NE(size.find(" x "), std::string::npos) << size;
}

}  // namespace

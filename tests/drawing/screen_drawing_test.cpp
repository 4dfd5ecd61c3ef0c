// The screen shapes and texts, and the world texts of the core's flush, as the
// quad renderer receives them: tessellated by Dear ImGui and laid out with the
// real world fonts, captured by a recording quad renderer.
#include "drawing/screen_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <imgui.h>

#include "core/log.h"
#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/fonts.h"
#include "drawing/graphics.h"
#include "drawing/pipelines.h"
#include "drawing/quad_renderer.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/fake_atlas_textures.h"
#include "fixtures/fake_host.h"

namespace {

using namespace tsn::graphics;
using tsn::world_drawing::MomentState;

// Infinity seeds the minimum and maximum searches, so the first vertex replaces it, and with NaN
// it doubles as the bad input that the shapes must refuse.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Alpha is the high byte and red the low one. Fill and outline differ so that a test can sort a
// batch's vertices by colour, and the text's alpha of 0xC0 shows whether its outline keeps the
// text's opacity.
constexpr std::uint32_t kFill = 0xFF00C0F0u;
constexpr std::uint32_t kOutline = 0xFF302010u;
constexpr std::uint32_t kText = 0xC0FFFFFFu;

// A copy of one drawScreen call. The vertices are copied because a span does not own what it
// shows, and the caller may reuse that room for its next shape.
struct ScreenBatch {
  std::vector<ScreenVertex> vertices;
  ID3D11ShaderResourceView* texture = nullptr;
  float depth = 0.0f;
};

// A copy of one drawWorld call; the camera arguments are dropped, so world tests compare positions
// in game space and not on the screen.
struct WorldBatch {
  std::vector<WorldVertex> vertices;
  std::vector<QuadRun> runs;
};

// Keeps what each draw received; a steady frame reuses the room of the last.
class RecordingQuads final : public TextDrawing {
 public:
  // Succeeds even on a null device, which lets a test bring the renderer back with create(nullptr)
  // after a release.
  bool create(ID3D11Device*) override {
    loaded_ = true;
    status_ = "ok";
    return true;
  }
  // Only the loaded flag and the status change here. Batches recorded earlier stay, so a test that
  // expects silence must start from an empty recording.
  void release() override {
    loaded_ = false;
    status_ = "not loaded";
  }
  void bind(const MomentState&) override { ++binds; }
  bool drawScreen(std::span<const ScreenVertex> vertices, ID3D11ShaderResourceView* texture,
                  const MomentState&, float depth) override {
    ScreenBatch& batch = next(screens_, screenCount_);
    batch.vertices.assign(vertices.begin(), vertices.end());
    batch.texture = texture;
    batch.depth = depth;
    return true;
  }
  bool drawWorld(std::span<const WorldVertex> vertices, std::span<const QuadRun> runs,
                 const glm::mat4&, const glm::vec3&, const glm::vec3&, const MomentState&) override {
    WorldBatch& batch = next(worlds_, worldCount_);
    batch.vertices.assign(vertices.begin(), vertices.end());
    batch.runs.assign(runs.begin(), runs.end());
    return true;
  }

  // The span covers the batches counted since the last clear, not the whole vector, which may hold
  // older ones behind them. A later draw can grow the vector and leave the span dangling.
  std::span<const ScreenBatch> screens() const { return {screens_.data(), screenCount_}; }
  std::span<const WorldBatch> worlds() const { return {worlds_.data(), worldCount_}; }
  // Resets the counts alone. The batches and their vertex vectors keep their capacity, without
  // which the recorder itself would allocate in the steady frame test.
  void clear() { screenCount_ = worldCount_ = 0; }
  int binds = 0;

 private:
  // Hands out the next slot and counts it, adding one only when all are in use. The slot still
  // holds an older draw's data, so the caller must overwrite every field. After a clear, the first
  // draw gets slot 0 again.
  template <class Batch>
  static Batch& next(std::vector<Batch>& batches, std::size_t& count) {
    if (count == batches.size()) batches.emplace_back();
    return batches[count++];
  }
  std::vector<ScreenBatch> screens_;
  std::size_t screenCount_ = 0;
  std::vector<WorldBatch> worlds_;
  std::size_t worldCount_ = 0;
};

// The camera at the origin looking along game +x (screen right is game -y, up
// is game -z) on a 1280 x 720 target, with two pixels per interface unit.
class ScreenDrawingTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1280, kHeight = 720;

  // The recorder, the fake atlas textures and the device are put in place before startGraphics,
  // which has to find them. The moment opens last, once its size and depth view are filled in.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    usePipelines(&set_);
    tsn::fonts::useAtlasTextures(&textures_);
    // The device is just the address of an int, enough to be non-null. Nothing in these tests may
    // call through it.
    tsn::world_drawing::useDevice(reinterpret_cast<ID3D11Device*>(&fakeDevice_), nullptr);
    link_.tick = 1;
    link_.cameraFront[0] = 1.0f;
    // The link has its up axis at index 1, while the game's up is -z; the camera update turns one
    // into the other.
    link_.cameraTop[1] = 1.0f;
    // The interface is 640 by 360 units on a target of 1280 by 720 pixels, so a position of (100,
    // 50) lands on pixel (200, 100).
    setScreenSources(kWidth / 2.0f, kHeight / 2.0f, 0.0f);
    ASSERT_TRUE(updateCamera(&link_));
    ASSERT_TRUE(startGraphics(&link_));
    ASSERT_NE(tsn::fonts::worldAtlas(), nullptr) << tsn::fonts::worldStatus();
    moment_.width = kWidth;
    moment_.height = kHeight;
    moment_.farPlane = 10000.0f;
    moment_.linearDepth = reinterpret_cast<ID3D11ShaderResourceView*>(&fakeDepth_);
    begin();
  }
  // The moment ends while the renderer and fonts still exist, since ending it flushes queued world
  // texts. The globals are then set back to null because they point at members of this fixture,
  // which is about to be destroyed.
  void TearDown() override {
    end();
    stopGraphics();
    tsn::world_drawing::useDevice(nullptr, nullptr);
    usePipelines(nullptr);
    tsn::fonts::useAtlasTextures(nullptr);
  }

  // Sets the target's size and the current moment together; drawing needs both. It does not clear
  // the recorder, so batches add up across moments until a test clears them.
  void begin() {
    setMomentTarget(kWidth, kHeight);
    tsn::world_drawing::setCurrentMoment(&moment_);
  }
  // endMoment comes first because it draws the queued world texts, which still need the current
  // moment and its target. Some tests call this themselves and TearDown calls it again, so a
  // second call must do no harm.
  void end() {
    endMoment();
    tsn::world_drawing::setCurrentMoment(nullptr);
    clearMomentTarget();
  }

  // The one screen batch a call made, or null when it drew nothing.
  const ScreenBatch* only() const {
    // Two or more batches also give null, so a non-null result proves the call drew exactly once.
    // The pointer goes stale with the next draw or clear.
    return quads_.screens().size() == 1 ? &quads_.screens()[0] : nullptr;
  }
  // The match is exact, alpha included. Dear ImGui's anti-aliasing fringe has the same colour with
  // alpha 0, so it is left out and the bounds measured from the result are those of the solid
  // part.
  static std::vector<ScreenVertex> inColour(const ScreenBatch& batch, std::uint32_t colour) {
    std::vector<ScreenVertex> out;
    std::copy_if(batch.vertices.begin(), batch.vertices.end(), std::back_inserter(out),
                 [&](const ScreenVertex& v) { return v.colour == colour; });
    return out;
  }
  // Dereferences the font unchecked, so it is only for the atlas sizes and families that exist
  // once SetUp has succeeded.
  static const ImFont& worldFont(float size, int family = 0) {
    return *tsn::fonts::font(size, family);
  }

  RecordingQuads quads_;
  NotBuilt<ShapeDrawing> shapes_;
  NotBuilt<ModelDrawing> models_;
  NotBuilt<DecalDrawing> decals_;
  NotBuilt<FogDrawing> fog_;
  NotBuilt<FlameDrawing> flames_;
  NotBuilt<GlowDrawing> glows_;
  NotBuilt<PictureDrawing> pictures_;
  StateKeeper state_;
  // The pointers are taken by position. Only the quad entry records anything; the NotBuilt entries
  // fill the places of the other kinds of drawing.
  Pipelines set_{&shapes_, &models_, &decals_, &fog_, &flames_, &glows_, &pictures_, &quads_, &state_};
  tsn::testing::FakeAtlasTextures textures_;
  int fakeDevice_ = 0;
  // Stands in for the linear depth view by address alone. It must be non-null for the moment to
  // count as having depth.
  int fakeDepth_ = 0;
  MumbleLink link_{};
  MomentState moment_{};
};

// Straight ahead on the view axis, so it projects to the middle of the target, pixel (640, 360).
const glm::vec3 kAhead{500, 0, 0};
// The fields are outline colour, fill colour and outline thickness. A thickness of 0 draws no
// outline, yet the outline colour still matters: the eye paints its pupil with it.
const ScreenStyle kFilled{kOutline, kFill, 0.0f};
const ScreenStyle kOutlined{kOutline, kFill, 1.0f};

// The draw is kept as a function because GoogleTest builds the parameter list before any fixture
// is set up; it can run only inside the test, when a moment is open.
struct ShapeCase {
  const char* name;
  std::function<void()> draw;
  std::size_t vertices;  // 0: no batch at all
};

class ShapeCountTest : public ScreenDrawingTest, public ::testing::WithParamInterface<ShapeCase> {};

// Anti-aliased, a filled convex polygon of n points gives 9n - 6 vertices and a
// thick open line of n points 18 (n - 1).
TEST_P(ShapeCountTest, TessellatesWithTheSegmentAndPointCounts) {
  GetParam().draw();
  // Checked on the recorder and not through only(), which would also be null if the shape had
  // drawn twice.
  if (GetParam().vertices == 0) {
    EXPECT_TRUE(quads_.screens().empty());
    return;
  }
  ASSERT_NE(only(), nullptr);
  EXPECT_EQ(only()->vertices.size(), GetParam().vertices);
  // Shapes use the same texture as the texts. Each vertex samples the atlas's white pixel, so the
  // texture leaves the vertex colour as it is.
  EXPECT_EQ(only()->texture, tsn::fonts::worldAtlas()->view);
  EXPECT_EQ(only()->depth, 0.0f);
  const glm::vec2 white = tsn::fonts::worldAtlas()->whitePixel;
  for (const ScreenVertex& v : only()->vertices) {
    ASSERT_EQ(v.uv[0], white.x);
    ASSERT_EQ(v.uv[1], white.y);
  }
}

// Counts are of expanded triangles. The dots fit twice the radius held between 16 and 64 segments:
// radius 20 gives 40, radius 2 gives 16 and radius 100 gives 64. Half an arc of 40 segments has 20
// points, thus 19 pieces of 18 vertices, and a fraction of 1.7 counts as 1, with 39 pieces. The
// cases with 0 must be refused whole, with no partial batch.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeCountTest,
    ::testing::Values(
        // 40 segments; ceil(0.4) = 1 arc point, drawn with 2.
        ShapeCase{"ArcOfRadius20AtOnePercent",
                  [] { drawProgressArcAt(kAhead, 20, 4, kFill, 0.01f, {}); }, 18},
        ShapeCase{"ArcOfRadius20AtHalf", [] { drawProgressArcAt(kAhead, 20, 4, kFill, 0.5f, {}); },
                  19 * 18},
        ShapeCase{"ArcOverAFullTurn", [] { drawProgressArcAt(kAhead, 20, 4, kFill, 1.7f, {}); },
                  39 * 18},
        ShapeCase{"ArcAtNaN", [] { drawProgressArcAt(kAhead, 20, 4, kFill, kNaN, {}); }, 0},
        ShapeCase{"ArcOfInfiniteRadius", [] { drawProgressArcAt(kAhead, kInf, 4, kFill, 0.5f, {}); },
                  0},
        ShapeCase{"DotOfRadius20", [] { drawDotAt(kAhead, 20, kFilled, {}); }, 9 * 40 - 6},
        ShapeCase{"DotOfRadius2", [] { drawDotAt(kAhead, 2, kFilled, {}); }, 9 * 16 - 6},
        ShapeCase{"DotOfRadius100", [] { drawDotAt(kAhead, 100, kFilled, {}); }, 9 * 64 - 6},
        ShapeCase{"DotBehindTheCamera", [] { drawDotAt({-500, 0, 0}, 20, kFilled, {}); }, 0},
        ShapeCase{"DotOfRadiusZero", [] { drawDotAt(kAhead, 0, kFilled, {}); }, 0},
        ShapeCase{"DotAtAnInfiniteOffset", [] { drawDotAt(kAhead, 20, kFilled, {kInf, 0}); }, 0},
        ShapeCase{"CircleOf32Segments", [] { drawCircle({100, 100}, 10, kFilled); }, 9 * 32 - 6},
        ShapeCase{"CircleOfInfiniteRadius", [] { drawCircle({100, 100}, kInf, kFilled); }, 0},
        ShapeCase{"CircleOfNaNRadius", [] { drawCircle({100, 100}, kNaN, kFilled); }, 0},
        ShapeCase{"CircleAtAnInfiniteCentre", [] { drawCircle({kInf, 100}, 10, kFilled); }, 0},
        ShapeCase{"EyeOfNoWidth", [] { drawEye({100, 100}, 0, kFilled); }, 0},
        ShapeCase{"HeartOfNaNSize", [] { drawHeart({100, 100}, kNaN, kFilled, 1); }, 0},
        ShapeCase{"BarOfNoHeight", [] { drawBar({100, 100}, {40, 0}, kFilled, 1); }, 0},
        ShapeCase{"TextAtInfiniteSize", [] { drawText({100, 100}, "x", kText, kInf, 0); }, 0},
        ShapeCase{"LabelBehindTheCamera",
                  [] { drawLabelAt({-500, 0, 0}, "here", kText, 32, {}, 0, true); }, 0},
        ShapeCase{"NullText", [] { drawTextAt(kAhead, nullptr, kText, 32, {}, 0); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenDrawingTest, ADotSitsOnItsPointPlusTheOffset) {
  // The offset is in pixels, not interface units: the centre moves from (640, 360) to (650, 355),
  // and a negative y goes up.
  drawDotAt(kAhead, 20, kFilled, {10, -5});
  ASSERT_NE(only(), nullptr);
  float left = kInf, right = -kInf, top = kInf, bottom = -kInf;
  for (const ScreenVertex& v : inColour(*only(), kFill)) {
    left = std::min(left, v.position[0]);
    right = std::max(right, v.position[0]);
    top = std::min(top, v.position[1]);
    bottom = std::max(bottom, v.position[1]);
  }
  EXPECT_NEAR((left + right) / 2, kWidth / 2 + 10, 0.5);
  EXPECT_NEAR((top + bottom) / 2, kHeight / 2 - 5, 0.5);
  // The solid ring lies about half a pixel inside the true edge on each side, so a radius of 20
  // measures close to 39; the tolerance allows for that.
  EXPECT_NEAR(right - left, 40, 1.5);
}

// The expected quadrants form a set, so the test sees which parts of the circle the stroke reaches
// but not how many vertices fall in each.
struct ArcCase {
  const char* name;
  float fraction;
  std::set<std::string> quadrants;  // those the stroke passes through, as on the screen
};

// Without this, GoogleTest would print the raw bytes of the struct, pointers included, as the
// parameter's value.
void PrintTo(const ArcCase& c, std::ostream* out) { *out << c.name; }

class ArcTest : public ScreenDrawingTest, public ::testing::WithParamInterface<ArcCase> {};

// A progress arc fills like a clock's hand sweeps: from twelve o'clock, clockwise.
TEST_P(ArcTest, StartsAtTwelveAndRunsClockwise) {
  drawProgressArcAt(kAhead, 20, 4, kFill, GetParam().fraction, {});
  ASSERT_NE(only(), nullptr);
  const glm::vec2 centre{kWidth / 2.0f, kHeight / 2.0f};
  std::set<std::string> reached;
  for (const ScreenVertex& v : only()->vertices) {
    const glm::vec2 d = glm::vec2(v.position[0], v.position[1]) - centre;
    // The stroke's ends and fringes stand near the axes: only clear sides count.
    if (std::abs(d.x) < 5 || std::abs(d.y) < 5) continue;
    // Screen y grows downwards, so a negative difference means above the centre.
    reached.insert(std::string(d.y < 0 ? "upper" : "lower") + (d.x < 0 ? " left" : " right"));
  }
  EXPECT_EQ(reached, GetParam().quadrants);
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, ArcTest,
    ::testing::Values(ArcCase{"AQuarterFromTwelveToThree", 0.25f, {"upper right"}},
                      ArcCase{"HalfDownTheRightSide", 0.5f, {"upper right", "lower right"}},
                      ArcCase{"ThreeQuartersOnToNine", 0.75f,
                              {"upper right", "lower right", "lower left"}}),
    [](const auto& info) { return std::string(info.param.name); });

// NaN marks the cases without a fill. It has to be tested with isnan, since NaN compares unequal
// even to itself.
struct BarCase {
  const char* name;
  float fraction;
  float filledTo;  // x in pixels; NaN: no fill
};

class BarTest : public ScreenDrawingTest, public ::testing::WithParamInterface<BarCase> {};

// A bar at (100, 50) of 40 by 10 interface units is 160 to 240 pixels wide.
TEST_P(BarTest, FillsFromTheLeftAndAlwaysOutlines) {
  // The x given is the bar's centre: 100 units less and plus 20 are 80 and 120, which are pixels
  // 160 and 240. A fraction of 0.5 fills 40 of the 80 pixels, up to 200.
  drawBar({100, 50}, {40, 10}, kOutlined, GetParam().fraction);
  ASSERT_NE(only(), nullptr);
  const auto fill = inColour(*only(), kFill);
  const auto outline = inColour(*only(), kOutline);
  // Checked before the early return, so the outline is required in the unfilled cases too.
  EXPECT_FALSE(outline.empty());
  if (std::isnan(GetParam().filledTo)) {
    EXPECT_TRUE(fill.empty());
    return;
  }
  ASSERT_FALSE(fill.empty());
  float left = kInf, right = -kInf;
  for (const ScreenVertex& v : fill) {
    left = std::min(left, v.position[0]);
    right = std::max(right, v.position[0]);
  }
  EXPECT_NEAR(left, 160, 0.5);
  EXPECT_NEAR(right, GetParam().filledTo, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Fractions, BarTest,
                         ::testing::Values(BarCase{"Half", 0.5f, 200},
                                           BarCase{"AboveOneFillsWhole", 1.7f, 240},
                                           BarCase{"ZeroOutlineOnly", 0.0f, kNaN},
                                           BarCase{"NaNOutlineOnly", kNaN, kNaN}),
                         [](const auto& info) { return std::string(info.param.name); });

// Curve value v is at y = 2 centre.y - (v + 2.5) a pixels, a = 2 size / 32.
TEST_F(ScreenDrawingTest, AHeartHalfFullIsFilledBelowCurveValueMinus2Point5) {
  const glm::vec2 centre{200, 150};
  // With a size of 32, one step of the curve is 2 pixels. The curve runs from about 11.9 at the
  // lobes to -17 at the tip, so half full means a line near the middle, at -2.5. That is pixel
  // 300, and the tip is at 300 + 14.5 * 2 = 329.
  const float a = 2.0f * 32.0f / 32.0f;
  drawHeart(centre, 32, kOutlined, 0.5f);
  ASSERT_NE(only(), nullptr);
  const auto fill = inColour(*only(), kFill);
  ASSERT_FALSE(fill.empty());
  float top = kInf, bottom = -kInf;
  for (const ScreenVertex& v : fill) {
    top = std::min(top, v.position[1]);
    bottom = std::max(bottom, v.position[1]);
  }
  EXPECT_NEAR(top, 2 * centre.y, 1e-3) << "the fill line, at curve value -2.5";
  EXPECT_NEAR(bottom, 2 * centre.y + 14.5f * a, 0.05) << "the bottom tip, at -17";
  EXPECT_FALSE(inColour(*only(), kOutline).empty());

  quads_.clear();
  drawHeart(centre, 32, kFilled, 0.0f);
  EXPECT_TRUE(quads_.screens().empty()) << "no fill and no outline";
  // No clear is needed before this draw, because the empty heart above recorded nothing.
  drawHeart(centre, 32, kFilled, 1.0f);
  ASSERT_NE(only(), nullptr);
  top = kInf;
  for (const ScreenVertex& v : only()->vertices) top = std::min(top, v.position[1]);
  // The notch between the lobes is at curve value 5, pixel 285, and the limit here is 282. Passing
  // it shows that the lobes above the notch are filled as well.
  EXPECT_LT(top, 2 * centre.y - 9 * a) << "a full heart is filled to its top";
}

// The curve has a cusp at its notch and at its tip; the outline keeps to the
// curve there too, with no mitre spiking across the heart.
TEST_F(ScreenDrawingTest, AHeartsOutlineKeepsToItsCurve) {
  const glm::vec2 centre{200, 150};
  const float a = 2.0f * 32.0f / 32.0f;
  // A fill colour of 0 and a fraction of 0 leave only the outline. Its thickness is in interface
  // units, so 3 makes a stroke of 6 pixels.
  const ScreenStyle outlineOnly{kOutline, 0, 3.0f};
  drawHeart(centre, 32, outlineOnly, 0.0f);
  ASSERT_NE(only(), nullptr);
  const auto outline = inColour(*only(), kOutline);
  ASSERT_FALSE(outline.empty());
  std::vector<glm::vec2> curve;
  // Neighbouring samples are less than an eighth of a pixel apart, so the distance to the nearest
  // sample stands in for the distance to the curve itself.
  for (int i = 0; i < 4096; ++i) {
    const float t = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 4096.0f;
    const float v = 13.0f * std::cos(t) - 5.0f * std::cos(2.0f * t) - 2.0f * std::cos(3.0f * t) -
                    std::cos(4.0f * t);
    curve.push_back({2 * centre.x + 16.0f * std::pow(std::sin(t), 3.0f) * a, 2 * centre.y - (v + 2.5f) * a});
  }
  float farthest = 0.0f;
  for (const ScreenVertex& vertex : outline) {
    const glm::vec2 p{vertex.position[0], vertex.position[1]};
    float nearest = kInf;
    for (const glm::vec2& c : curve) nearest = std::min(nearest, glm::distance(p, c));
    // The largest of the nearest distances is kept, so one stray vertex is enough to fail. It is a
    // one-way measure: it does not show that the outline covers the whole curve.
    farthest = std::max(farthest, nearest);
  }
  // Half the stroke is 3 pixels; a mitre at a smooth bend adds little.
  EXPECT_LT(farthest, 4.5f);
}

TEST_F(ScreenDrawingTest, AnEyeIsItsLidsWithAPupil) {
  drawEye({200, 150}, 40, kFilled);
  ASSERT_NE(only(), nullptr);
  float left = kInf, right = -kInf;
  for (const ScreenVertex& v : inColour(*only(), kFill)) {
    left = std::min(left, v.position[0]);
    right = std::max(right, v.position[0]);
  }
  // The fringe's inner edge stands a little inside the sharp corners.
  EXPECT_NEAR(left, 400 - 40, 1.0);
  EXPECT_NEAR(right, 400 + 40, 1.0);
  EXPECT_FALSE(inColour(*only(), kOutline).empty()) << "the pupil";
}

TEST_F(ScreenDrawingTest, ATintCoversTheWholeTarget) {
  tintScreen(0x40000000u);
  ASSERT_NE(only(), nullptr);
  float right = 0, bottom = 0;
  for (const ScreenVertex& v : inColour(*only(), 0x40000000u)) {
    right = std::max(right, v.position[0]);
    bottom = std::max(bottom, v.position[1]);
  }
  // The comparison is exact, so the solid colour must reach the very edge; a soft fringe there
  // would pull it in by half a pixel.
  EXPECT_FLOAT_EQ(right, kWidth);
  EXPECT_FLOAT_EQ(bottom, kHeight);
}

// Nine passes of two triangles a visible glyph; the text's own pass is the last.
constexpr std::size_t kPerGlyph = 9 * 6;

TEST_F(ScreenDrawingTest, ATextStopsAt96CodePointsInItsQuadsAndItsWidth) {
  // Both strings are plain ASCII, where a byte is a code point; the accented text below tells the
  // two apart.
  const std::string long120(120, 'A'), long96(96, 'A');
  drawTextQuads({0, 0}, {0, 0}, long120.c_str(), kText, 32, 0, 0);
  ASSERT_NE(only(), nullptr);
  EXPECT_EQ(only()->vertices.size(), 96 * kPerGlyph);
  const float advance = worldFont(32).FindGlyphNoFallback('A')->AdvanceX;
  EXPECT_NEAR(textWidth(long120.c_str(), 32, 0), 96 * advance, 0.01);
  EXPECT_FLOAT_EQ(textWidth(long120.c_str(), 32, 0), textWidth(long96.c_str(), 32, 0));
  EXPECT_FLOAT_EQ(textWidth("A", 64, 0), worldFont(64).FindGlyphNoFallback('A')->AdvanceX);
  // Above the largest size used here the 64 pixel font is scaled, so the width at 100 is the
  // advance at 64 times 100 / 64.
  EXPECT_FLOAT_EQ(textWidth("A", 100, 0), worldFont(64).FindGlyphNoFallback('A')->AdvanceX * 100 / 64);
  // Family 3 has no font, and the width is then 0 rather than that of another family.
  EXPECT_EQ(textWidth("A", 32, 3), 0.0f);
}

TEST_F(ScreenDrawingTest, AccentedLettersAreOneGlyphEach) {
  drawTextQuads({0, 0}, {0, 0}, "Zo\xC3\xAB", kText, 32, 0, 0);
  ASSERT_NE(only(), nullptr);
  ASSERT_EQ(only()->vertices.size(), 3 * kPerGlyph);
  // The text's own pass: its third glyph samples the atlas at ë.
  const ScreenVertex& third = only()->vertices[8 * 3 * 6 + 2 * 6];
  const ImFontGlyph* e = worldFont(32).FindGlyphNoFallback(0xEB);
  EXPECT_EQ(third.uv[0], e->U0);
  EXPECT_EQ(third.uv[1], e->V0);
  EXPECT_EQ(third.colour, kText);
  // A broken sequence is skipped, whatever follows it.
  quads_.clear();
  // The text ends inside a two-byte sequence. The lone lead byte yields no glyph and no
  // replacement mark, and reading must stop at the terminator.
  drawTextQuads({0, 0}, {0, 0}, "a\xC3", kText, 32, 0, 0);
  ASSERT_NE(only(), nullptr);
  EXPECT_EQ(only()->vertices.size(), 1 * kPerGlyph);
}

// The offset is in pixels. The cases place the change from 1 to 2 somewhere above 32 and no later
// than 40.
struct OutlineCase {
  const char* name;
  float pixelSize;
  float offset;
};

class OutlineTest : public ScreenDrawingTest, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(OutlineTest, TheOutlineIsOffsetByOneOrTwoPixelsInBlack) {
  drawTextQuads({100, 100}, {0, 0}, "H", kText, GetParam().pixelSize, 0, 0);
  ASSERT_NE(only(), nullptr);
  ASSERT_EQ(only()->vertices.size(), kPerGlyph);
  // With one glyph, vertex 0 of each pass is the same corner, so the differences are the passes'
  // offsets alone. Pass 0 goes up and left, pass 7 down and right, and pass 8 is the text itself.
  const ScreenVertex& own = only()->vertices[8 * 6];
  const ScreenVertex& upLeft = only()->vertices[0];
  const ScreenVertex& downRight = only()->vertices[7 * 6];
  EXPECT_FLOAT_EQ(upLeft.position[0], own.position[0] - GetParam().offset);
  EXPECT_FLOAT_EQ(upLeft.position[1], own.position[1] - GetParam().offset);
  EXPECT_FLOAT_EQ(downRight.position[0], own.position[0] + GetParam().offset);
  EXPECT_FLOAT_EQ(downRight.position[1], own.position[1] + GetParam().offset);
  // The mask keeps the alpha and clears the colour, so a text of 0xC0FFFFFF gets an outline of
  // 0xC0000000 and both fade together.
  EXPECT_EQ(upLeft.colour, kText & 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutlineTest,
                         ::testing::Values(OutlineCase{"At40", 40, 2}, OutlineCase{"At32", 32, 1},
                                           OutlineCase{"At64", 64, 2}, OutlineCase{"At24", 24, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenDrawingTest, TextsArePlacedByTheirAlignmentOnWholePixels) {
  // Centred on the point ahead, the middle of the target.
  drawTextAt(kAhead, "Hi", kText, 32, {0.25f, 0}, 0);
  ASSERT_NE(only(), nullptr);
  const float width = textWidth("Hi", 32, 0);
  const ImFontGlyph* h = worldFont(32).FindGlyphNoFallback('H');
  const ScreenVertex& first = only()->vertices[8 * 2 * 6];
  // The rounding applies to the start of the whole text, after centring and offset; the glyph's
  // own bearing is added unrounded. Rounding each glyph would change the spacing between letters.
  EXPECT_FLOAT_EQ(first.position[0], std::round(kWidth / 2 + 0.25f - width / 2) + h->X0);
  EXPECT_FLOAT_EQ(first.position[1], std::round(kHeight / 2 - 16.0f) + h->Y0);

  // In interface units: two pixels each, the top centre given, the nearest atlas size.
  quads_.clear();
  // 15 units are 30 pixels, and the text is drawn at the nearest size, 32, without scaling, so the
  // width measured at 32 still applies. The y given is the top: 40 units are pixel 80.
  drawText({100, 40}, "Hi", kText, 15, 0);
  ASSERT_NE(only(), nullptr);
  const ScreenVertex& top = only()->vertices[8 * 2 * 6];
  EXPECT_FLOAT_EQ(top.position[0], std::round(200 - width / 2) + h->X0);
  EXPECT_FLOAT_EQ(top.position[1], 80 + h->Y0);
}

TEST_F(ScreenDrawingTest, ADepthTestedLabelCarriesItsDistanceAlongTheView) {
  // The point is 40 inches off the axis. Its depth is 500, the part along the view, and not the
  // straight distance of about 501.6, because that is how the depth to compare with is measured.
  drawDepthLabelAt({500, 40, 0}, "x", kText, 32, {}, 0);
  drawLabelAt({0.5f, 0, 0}, "x", kText, 32, {}, 0, true);
  drawLabelAt(kAhead, "x", kText, 32, {}, 0, false);
  ASSERT_EQ(quads_.screens().size(), 3u);
  EXPECT_FLOAT_EQ(quads_.screens()[0].depth, 500);
  EXPECT_FLOAT_EQ(quads_.screens()[1].depth, 1) << "never nearer than an inch";
  // Depth 0 means no depth test, which is why a tested label may not come near it and is held at 1
  // or more.
  EXPECT_FLOAT_EQ(quads_.screens()[2].depth, 0);
}

TEST_F(ScreenDrawingTest, AWorldTextIsLaidOutAt64PixelsCentredOnItsPosition) {
  const glm::vec3 right{0, -1, 0}, up{0, 0, -1};
  drawWorldText(kAhead, right, up, "Tea", kText, 16, 2);
  // A world text is only queued when it is asked for, so the moment has to end before the recorder
  // holds it.
  end();
  ASSERT_EQ(quads_.worlds().size(), 1u);
  const WorldBatch& batch = quads_.worlds()[0];
  ASSERT_EQ(batch.vertices.size(), 3 * kPerGlyph);
  ASSERT_EQ(batch.runs.size(), 1u);
  EXPECT_EQ(batch.runs[0].depthMode, AgainstLinearDepth);
  EXPECT_EQ(batch.runs[0].count, batch.vertices.size());
  EXPECT_EQ(batch.runs[0].texture, tsn::fonts::worldAtlas()->view);

  const ImFont& font = worldFont(64, 2);
  float width = 0;
  for (const char c : std::string("Tea")) width += font.FindGlyphNoFallback(c)->AdvanceX;
  const float k = 16.0f / 64.0f;
  // The layout starts at the top left: half the width to the left and 32 of the 64 font pixels up,
  // which is 8 inches at a scale of 0.25.
  const glm::vec3 origin = kAhead - right * (width / 2 * k) + up * (32 * k);
  const ImFontGlyph* t = font.FindGlyphNoFallback('T');
  const WorldVertex& first = batch.vertices[8 * 3 * 6];
  // Font y grows downwards while the up vector points upwards, hence the minus sign.
  const glm::vec3 expected = origin + right * (t->X0 * k) - up * (t->Y0 * k);
  EXPECT_NEAR(first.position[0], expected.x, 1e-4);
  EXPECT_NEAR(first.position[1], expected.y, 1e-4);
  EXPECT_NEAR(first.position[2], expected.z, 1e-4);
  // The first outline pass is two font pixels left and up.
  const WorldVertex& outline = batch.vertices[0];
  // Two font pixels are half an inch at this scale; the outline grows with the text and not with
  // its size on the screen.
  const glm::vec3 outlined = expected - right * (2 * k) + up * (2 * k);
  EXPECT_NEAR(outline.position[0], outlined.x, 1e-4);
  EXPECT_NEAR(outline.position[1], outlined.y, 1e-4);
  EXPECT_NEAR(outline.position[2], outlined.z, 1e-4);
}

TEST_F(ScreenDrawingTest, NothingIsDrawnWithoutAMomentTheRendererOrTheFonts) {
  // Three conditions are taken away in turn. Nothing clears the recorder between them, so each
  // check also covers the draws before it.
  end();
  drawCircle({100, 100}, 10, kFilled);
  drawTextQuads({0, 0}, {0, 0}, "x", kText, 32, 0, 0);
  EXPECT_TRUE(quads_.screens().empty()) << "outside a moment";
  begin();
  quads_.release();
  drawCircle({100, 100}, 10, kFilled);
  EXPECT_TRUE(quads_.screens().empty()) << "without the quad renderer";
  // The renderer is loaded again before the fonts go, so that the missing fonts alone can explain
  // the silence that follows.
  quads_.create(nullptr);
  tsn::fonts::release();
  drawCircle({100, 100}, 10, kFilled);
  drawTextQuads({0, 0}, {0, 0}, "x", kText, 32, 0, 0);
  drawWorldText(kAhead, {0, -1, 0}, {0, 0, -1}, "x", kText, 16, 0);
  // World texts would appear only at the flush, so the moment must end before their absence means
  // anything.
  end();
  EXPECT_TRUE(quads_.screens().empty()) << "without the world fonts";
  EXPECT_TRUE(quads_.worlds().empty());
  EXPECT_EQ(textWidth("x", 32, 0), 0.0f);
}

TEST(QuadBuffer, StartsAt24576BytesAndDoubles) {
  // The second argument is the bytes needed and the first the current size. An exact fit does not
  // grow: 24576 stays, while 30000 takes one doubling and 49153 on a buffer of 49152 takes the
  // next. A need above the limit gives 0, the sign of refusal.
  EXPECT_EQ(grownQuadBufferBytes(0, 6 * 20), 24576u);
  EXPECT_EQ(grownQuadBufferBytes(0, 24576), 24576u);
  EXPECT_EQ(grownQuadBufferBytes(0, 1500 * 20), 49152u) << "1500 screen vertices";
  EXPECT_EQ(grownQuadBufferBytes(49152, 49153), 98304u);
  EXPECT_EQ(grownQuadBufferBytes(0, kLargestQuadBufferBytes + 1), 0u);
}

TEST_F(ScreenDrawingTest, ASteadyFrameAllocatesNothing) {
  const tsn::testing::CountedImGuiAllocations counted;
  const auto frame = [&] {
    // Each frame opens its own moment and then empties the recorder, so the counts at the end
    // belong to the second frame alone.
    begin();
    quads_.clear();
    drawDotAt(kAhead, 20, kOutlined, {});
    drawProgressArcAt(kAhead, 20, 4, kFill, 0.7f, {});
    drawTextAt(kAhead, "Kitty Golem", kText, 40, {}, 1);
    drawDepthLabelAt(kAhead, "Zo\xC3\xAB", kText, 24, {}, 0);
    drawBar({100, 50}, {40, 10}, kOutlined, 0.4f);
    drawCircle({100, 100}, 10, kOutlined);
    drawEye({200, 100}, 20, kOutlined);
    drawHeart({300, 100}, 16, kOutlined, 0.6f);
    drawText({320, 20}, "1:23.4 remaining in the phase", kText, 16, 2);
    tintScreen(0x20FF0000u);
    // The text is too long for the room inside a std::string object, so a fresh copy made each
    // frame would show up as an allocation.
    drawWorldText(kAhead, {0, -1, 0}, {0, 0, -1}, "a world text longer than a short string",
                  kText, 16, 0);
    drawWorldText({800, 0, 0}, {0, -1, 0}, {0, 0, -1}, "and another", kText, 16, 1);
    end();
  };
  // The first frame may allocate, as its buffers grow to the size they need. Only the second, with
  // the same content, is measured.
  frame();
  const long before = tsn::testing::allocationsSoFar();
  frame();
  EXPECT_EQ(tsn::testing::allocationsSoFar() - before, 0);
  // Ten screen calls give ten batches, which shows that the frame really drew. The two world texts
  // arrive as two separate draws.
  EXPECT_EQ(quads_.screens().size(), 10u);
  EXPECT_EQ(quads_.worlds().size(), 2u);
}

}  // namespace

// Ground shapes drawn as markings by the decal pipeline on Wine's device, onto a
// flat floor seen from above: every pixel is checked against what the shape's
// own distance says, and what the game drew is left as it was where no marking
// may go. The frames are kept as PNGs under the test's build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "drawing/decal_pipeline.h"
#include "drawing/drawing_api.h"
#include "drawing/graphics.h"
#include "fixtures/gpu_floor_scene_win.h"
#include "fixtures/gpu_harness_win.h"
#include "fixtures/shader_reference.h"
#include "framework/area.h"

namespace {

using tsn::Area;
using tsn::AreaStyle;
using tsn::testing::channel;
using tsn::testing::coloursNear;
using tsn::testing::GpuFloorScene;
using Frame = std::vector<std::uint32_t>;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint32_t kFloor = 0x40808080u;  // grey, alpha 0x40: markings keep it
// Packed with red in the lowest byte and alpha in the highest, which is why opaque blue is
// 0xFFFF0000 and not 0xFF0000FF.
constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kBlue = 0xFFFF0000u;

struct Rgba {
  float r, g, b, a;
};
Rgba unpack(std::uint32_t c) {
  return {channel(c, 0) / 255.0f, channel(c, 1) / 255.0f, channel(c, 2) / 255.0f, channel(c, 3) / 255.0f};
}
// A colour of the given alpha laid over the floor, the floor's alpha kept.
std::uint32_t overFloor(Rgba colour, float alpha) {
  const Rgba floor = unpack(kFloor);
  // Rounds to the nearest byte. Red at alpha 0.8 over the grey 128 gives 204 + 25.6, so 230; its
  // green and blue give 25.6, so 26.
  auto mix = [&](float top, float under) {
    return static_cast<std::uint32_t>(std::lround((top * alpha + under * (1.0f - alpha)) * 255.0f));
  };
  return mix(colour.r, floor.r) | mix(colour.g, floor.g) << 8 | mix(colour.b, floor.b) << 16 |
         (kFloor & 0xFF000000u);
}
// 0x400000FF: opaque red replaces the floor's colour completely, while the top byte stays the
// floor's. Tests compare whole pixels with it, so a marking that wrote alpha would fail them too.
const std::uint32_t kRedOnFloor = (kRed & 0x00FFFFFFu) | (kFloor & 0xFF000000u);

class AreaDrawingGpuTest : public ::testing::Test {
 protected:
  // The device has to be handed over before graphics start on it. Each ASSERT ends the set-up at
  // the first failure, and googletest then skips the test body.
  void SetUp() override {
    ASSERT_TRUE(scene_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(scene_.device(), scene_.context());
    ASSERT_TRUE(tsn::graphics::startGraphics(&scene_.mumbleLink()));
    ASSERT_TRUE(tsn::graphics::decalPipeline().loaded()) << tsn::graphics::decalPipeline().status();
  }
  // Runs in reverse order of the set-up: graphics stop while the device is still set, and the
  // device pointers are dropped afterwards. The scene is a member, so it outlives both steps.
  // Googletest also calls this after a failed SetUp, so graphics may not have been started.
  void TearDown() override {
    tsn::graphics::stopGraphics();
    tsn::world_drawing::useDevice(nullptr, nullptr);
  }

  // One moment on a fresh floor; what the calls queued is drawn at its end.
  Frame draw(const std::function<void()>& calls, const char* picture) {
    scene_.clear(kFloor);
    scene_.beginMoment();
    calls();
    tsn::graphics::endMoment();
    scene_.endMoment();
    Frame frame = scene_.readBack();
    // Saved before any pixel is checked, so a failing test still leaves its picture to look at.
    // Two draws with the same name would overwrite each other.
    scene_.savePng(std::string(TSN_PICTURES_FOLDER) + "/markings/" + picture + ".png");
    return frame;
  }
  // Reads the pixel that covers a floor point, from rows stored one after another. The point has
  // to lie within the picture, since the index is not checked.
  std::uint32_t at(const Frame& frame, const glm::vec2& floorPoint) const {
    const glm::ivec2 p = scene_.pixelOf(floorPoint);
    return frame[static_cast<std::size_t>(p.y) * GpuFloorScene::kSize + static_cast<std::size_t>(p.x)];
  }
  // Inches from one pixel's centre to the next on the floor.
  float pixelSpan() const { return scene_.worldAt(101, 100).x - scene_.worldAt(100, 100).x; }

  GpuFloorScene scene_;
};

// ---------------------------------------------------------------------------
// Shapes: filled where their distance says inside, untouched outside
// ---------------------------------------------------------------------------

struct ShapeCase {
  // Both the trace shown on a failure and the file name of the picture, so it has to be unique and
  // fit for a path.
  const char* name;
  Area area;
};

TEST_F(AreaDrawingGpuTest, EveryShapeFillsWhereItsDistanceSaysInsideAndNothingOutside) {
  // Of unit length and off both axes and the diagonal, so a shader that swapped or mirrored the
  // axes would paint the wrong pixels.
  const glm::vec2 turned{0.6f, 0.8f};
  const ShapeCase cases[] = {
      {"circle", Area::circle({-150, 20, 0}, 200)},
      {"rectangle", Area::rectangle({-150, 20, 0}, turned, 420, 180)},
      {"star", Area::star({-150, 20, 0}, turned, 260, 90)},
      {"ring_sector", Area::ringSector({-150, 20, 0}, turned, 100, 260, 1.0f)},
      {"triangle", Area::triangle({-150, 20, 0}, turned, 230)},
  };
  // Coverage falls from full to none within the last pixel inside the edge, so pixels this close
  // to it may hold a blend. They are left out of the count; beyond the margin only the exact red
  // or the exact floor will do.
  const float margin = 1.5f * pixelSpan();
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Edge and fill share one colour and the edge width is 0, so the result depends on the shape
    // alone and not on edge shading.
    const Frame frame = draw([&] { tsn::queueArea(c.area, {kRed, kRed, 0, 0, 0}, 50); }, c.name);
    int inside = 0, outside = 0, wrong = 0;
    for (std::uint32_t y = 0; y < GpuFloorScene::kSize; ++y) {
      // Leaves out the strips at the left where markings may be masked off, and the steps at the
      // right, whose height would fade the colour.
      for (std::uint32_t x = GpuFloorScene::kOddStripEnd; x < GpuFloorScene::kStepsBegin; ++x) {
        // The same distance function that the hit tests use, taken at the pixel's own floor point,
        // so what is drawn is held to what counts as a hit.
        const float s = c.area.distance(c.area.toLocal(scene_.worldAt(x, y)));
        const std::uint32_t seen = frame[y * GpuFloorScene::kSize + x];
        if (s < -margin) {
          ++inside;
          wrong += seen != kRedOnFloor;
        } else if (s > margin) {
          ++outside;
          wrong += seen != kFloor;
        }
      }
    }
    // Without these two counts, a shape that fell outside the picture would pass with no wrong
    // pixels.
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 200);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(AreaDrawingGpuTest, SurfacesFadeOverTheLastQuarterOfTheReach) {
  const Frame frame = draw(
      [] {
        // Reaches along x from 205 to 845 in one opaque colour, so differences between the steps
        // come from their height alone.
        tsn::queueArea(Area::circle({525, 0, 0}, 320), {kRed, kRed, 0, 0, 0},
                       GpuFloorScene::kStepReach);
      },
      "reach_steps");
  const std::uint32_t middle = GpuFloorScene::kSize / 2;
  // Samples the middle row and the middle column of step i, away from the borders between steps.
  auto step = [&](int i) {
    return frame[middle * GpuFloorScene::kSize + GpuFloorScene::kStepsBegin +
                 static_cast<std::uint32_t>(i) * GpuFloorScene::kStepWidth + GpuFloorScene::kStepWidth / 2];
  };
  EXPECT_EQ(step(0), kRedOnFloor) << "0.75 of the reach: full";
  // Alpha 0.8 over the grey comes to red 230 with green and blue 26; the tolerance of 2 takes up
  // rounding on the GPU.
  EXPECT_TRUE(coloursNear(step(1), overFloor(unpack(kRed), 0.8f), 2)) << std::hex << step(1);
  EXPECT_EQ(step(2), kFloor) << "the full reach: nothing";
}

struct DashCase {
  const char* name;
  // Handed on as the last value of the style.
  int pattern;
  std::vector<std::pair<float, bool>> along;  // u along the length; a dash there or a gap
};

TEST_F(AreaDrawingGpuTest, DashesCutTheWholeMarkingAlongItsLength) {
  const DashCase cases[] = {
      {"dashes_1", 1, {{30, true}, {75, false}, {120, true}}},
      {"dashes_2", 2, {{7, true}, {27, false}, {47, true}}},
      // Two dashes a period: the second is as much a dash as the first.
      {"dashes_3", 3, {{30, true}, {70, false}, {87, true}, {104, false}, {144, true}}},
      {"dashes_4", 4, {{15, true}, {38, false}, {61, true}, {96, false}, {131, true}}},
      {"dashes_7", 7, {{75, true}}},  // solid
  };
  // Half length 100: u runs 0..200 from x = -200 to x = 0.
  const Area bar = Area::rectangle({-100, 0, 0}, {1, 0}, 200, 100);
  for (const DashCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With no edge width there is only fill, so a gap that shows bare floor proves that the dashes
    // cut the fill as well.
    const Frame frame = draw([&] { tsn::queueArea(bar, {kRed, kRed, 0, 0, c.pattern}, 50); }, c.name);
    for (const auto& [u, dash] : c.along) {
      // Turns u into a floor point on the bar's centre line: u 75 is read at x = -125, 50 inches
      // from either long side.
      const std::uint32_t seen = at(frame, {u - 200, 0});
      EXPECT_EQ(seen, dash ? kRedOnFloor : kFloor)
          << "u " << u << (dash ? ": a dash" : ": a gap") << ", seen " << std::hex << seen;
    }
  }
}

TEST_F(AreaDrawingGpuTest, AUnionBlendsItsOverlapOnce) {
  // The circles cover x from -400 to -100 and from -200 to 100, so x = -150 lies in both and x =
  // -330 only in the first. The point (-150, 160) is about 189 from either centre, outside both.
  const Area circles[] = {Area::circle({-250, 0, 0}, 150), Area::circle({-50, 0, 0}, 150)};
  const std::uint32_t halfRed = 0x800000FFu;
  const Frame frame =
      draw([&] { tsn::queueAreaUnion(circles, {halfRed, halfRed, 0, 0, 0}, 50); }, "union");
  const std::uint32_t alone = at(frame, {-330, 0});
  EXPECT_TRUE(coloursNear(alone, overFloor(unpack(halfRed), 128.0f / 255.0f), 1)) << std::hex << alone;
  // Must match exactly. One blend gives red 192 and green 64; blending each circle in turn would
  // give about 224 and 32 here.
  EXPECT_EQ(at(frame, {-150, 0}), alone) << "the overlap";
  EXPECT_EQ(at(frame, {-150, 160}), kFloor);
}

TEST_F(AreaDrawingGpuTest, ARadialDiscBlendsItsSlicesBetweenTheirDirections) {
  // The slices stand a quarter turn apart, starting along (1, 0), with outer edges at 100 and 200
  // in turn. The diagonal lies halfway between two of them, so its edge is expected at 150 and is
  // bracketed by samples at 140 and 160.
  const tsn::graphics::RadialSlice slices[] = {{0, 100}, {0, 200}, {0, 100}, {0, 200}};
  const Frame frame = draw(
      [&] {
        tsn::graphics::queueRadialMarking({-150, 0, 0}, {1, 0}, slices, {kRed, kRed, 0, 0, 0}, 50);
      },
      "radial");
  const glm::vec2 diagonal = glm::vec2(std::cos(kPi / 4), std::sin(kPi / 4));
  const glm::vec2 centre{-150, 0};
  EXPECT_EQ(at(frame, centre + diagonal * 140.0f), kRedOnFloor) << "inside the edge at 150";
  EXPECT_EQ(at(frame, centre + diagonal * 160.0f), kFloor) << "outside the edge at 150";
  EXPECT_EQ(at(frame, centre + glm::vec2(0, 190)), kRedOnFloor) << "slice 1 reaches 200";
}

// ---------------------------------------------------------------------------
// Edge profiles, against the shading worked out here
// ---------------------------------------------------------------------------

using tsn::testing::shader_reference::sat;
using tsn::testing::shader_reference::smoothCurve;
float valueNoise(float px, float py, int wrap = 0) {
  return tsn::testing::shader_reference::valueNoiseWrapped({px, py}, wrap);
}

// The colour a ring sector (inner 100, outer 250, all the way round) of edge
// width 40 shows at a floor point, by edge profile.
std::uint32_t expectedRing(int profile, const Area& ring, const glm::vec3& world, float g) {
  // Here a is the outer radius and b the inner one. The edge width is fixed at 40 and has to match
  // the style the test draws with.
  const float a = ring.a, b = ring.b, w = 40.0f;
  const glm::vec2 p = ring.toLocal(world);
  const float r = std::sqrt(p.x * p.x + p.y * p.y);
  const float s = ring.distance(p);
  // Runs from 0 at the inner rim to 1 at the outer one: radius 175 gives 75 / 150 = 0.5.
  const float t = sat((r - b) / std::max(a - b, 0.001f));
  // e is the share of the edge colour, from 0 for pure fill to 1 for pure edge; fillFactor scales
  // the fill's alpha and only profile 5 changes it.
  float e = 0.0f, fillFactor = 1.0f;
  switch (profile) {
    case 1: e = t; break;
    // Ramps up over the edge width towards the nearer rim: 40 inside gives 0, 10 inside gives
    // 0.75, the rim itself gives 1.
    case 2: e = sat(s / w + 1.0f); break;
    // Climbs to its peak at three quarters of the band, radius 212.5, and falls off again to the
    // outer rim. Both halves give 1 at t = 0.75, so they meet without a jump.
    case 3: e = t < 0.75f ? smoothCurve(std::min(4 * t / 3, 1.0f)) : smoothCurve(std::min(4 * (1 - t), 1.0f)); break;
    case 5: {
      const float n1 = valueNoise(world.x / 70, world.y / 70);
      const float n2 = valueNoise(world.x / 10 + 57, world.y / 10 + 57);
      const float n3 = valueNoise(world.x / 10 + 211, world.y / 10 + 211);
      float around = std::atan2(p.y, p.x) / (2 * kPi);
      // atan2 gives -0.5 to 0.5 of a turn; the negative half is moved up so that the angle runs
      // from 0 to 1.
      if (around < 0) around += 1;
      // One turn spans 84 noise cells and the noise wraps at 84, so the pattern closes where the
      // angle jumps from 1 back to 0.
      const float n4 = valueNoise(around * 84, a * 0.002f + 131, 84);
      // The depth inwards from the outer rim, which the fill and the edge of this profile are both
      // measured by.
      const float k = a - r;
      const float thickness = (a - b) * (0.8f + 0.2f * n1);
      // Three factors: a rise over the first 10 inches from the outer rim, a fade over the last
      // quarter of the thickness whose start is shifted by noise, and a mottling that takes away
      // at most 0.3.
      fillFactor = smoothCurve(k / (0.25f * w)) *
                   (1 - smoothCurve((k + 0.2f * (a - b) * (n2 - 0.5f) - 0.75f * thickness) / (0.25f * thickness))) *
                   (0.7f + 0.3f * n3);
      const float strength = 0.35f + 0.65f * smoothCurve((n4 - 0.25f) * 2.5f);
      // Zero at 20 inches inside the rim, where the bright line peaks, and -1 and 1 at depths 0
      // and 40, where the line has dropped to exp(-2), about 0.14. The second term below adds a
      // fainter glow that dies away over 100 inches.
      const float crest = (k - w / 2) / (w / 2);
      e = std::min(1.0f, std::max(strength * std::exp(-2 * crest * crest),
                                  0.3f * strength * std::exp(-std::max(k, 0.0f) / (2.5f * w))));
      break;
    }
    // Profile 0: a solid edge. The change from fill to edge takes one pixel, from w + g inside the
    // rim to w inside it.
    default: e = smoothCurve((s + w + g) / g); break;
  }
  const Rgba fill{1, 0, 0, fillFactor};
  const Rgba edge = unpack(kBlue);
  // Alpha is mixed along with the colour, so a strong edge stays opaque even where the fill
  // beneath it has faded.
  const Rgba colour{fill.r + e * (edge.r - fill.r), fill.g + e * (edge.g - fill.g),
                    fill.b + e * (edge.b - fill.b), fill.a + e * (edge.a - fill.a)};
  const float coverage = 1.0f - smoothCurve((s + g) / g);
  return overFloor(colour, colour.a * coverage);
}

TEST_F(AreaDrawingGpuTest, EachEdgeProfileShadesAsWorkedOutHere) {
  const Area ring = Area::ringSector({-150, 0, 0}, {1, 0}, 100, 250, kPi);
  const float g = pixelSpan();
  // These lie 50, 70, 25 and 10 inches from the nearer rim, on both sides of the 40 inch edge
  // width.
  const float radii[] = {150, 180, 225, 240};
  // Profile 4 is left to the beam below, because it shades by length and a ring has none.
  for (int profile : {0, 1, 2, 3, 5}) {
    SCOPED_TRACE(profile);
    const Frame frame = draw([&] { tsn::queueArea(ring, {kBlue, kRed, 40, profile, 0}, 50); },
                             ("profile_" + std::to_string(profile)).c_str());
    for (float radius : radii) {
      SCOPED_TRACE(radius);
      const glm::vec2 point{-150 + radius, 3};
      const glm::ivec2 pixel = scene_.pixelOf(point);
      // The expected colour is worked out at the centre of the pixel that is read, not at the
      // point asked for. The two can differ by part of a pixel, enough to change the noise and the
      // ramps.
      const glm::vec3 world = scene_.worldAt(static_cast<std::uint32_t>(pixel.x), static_cast<std::uint32_t>(pixel.y));
      const std::uint32_t seen = at(frame, point);
      const std::uint32_t expected = expectedRing(profile, ring, world, g);
      EXPECT_TRUE(coloursNear(seen, expected, 2)) << std::hex << seen << " against " << expected;
    }
  }

  // Beams: edges only along the long sides, fading out over the far third.
  const Area beam = Area::rectangle({-100, 0, 0}, {1, 0}, 400, 160);
  const Frame frame = draw([&] { tsn::queueArea(beam, {kBlue, kRed, 40, 4, 0}, 50); }, "profile_4");
  EXPECT_EQ(at(frame, {-250, 10}), kRedOnFloor) << "the fill, near the start";
  EXPECT_EQ(at(frame, {-250, 60}), (kBlue & 0x00FFFFFFu) | (kFloor & 0xFF000000u)) << "a long side";
  EXPECT_TRUE(coloursNear(at(frame, {50, 10}), overFloor(unpack(kRed), 0.3787879f), 2))
      << "350 of 400 along: 0.125 × 3.03 of its alpha";
}

// ---------------------------------------------------------------------------
// What the game drew stays the game's
// ---------------------------------------------------------------------------

TEST_F(AreaDrawingGpuTest, ABoxThatHoldsTheCameraStillMarksTheFloor) {
  // Once the camera is inside the box, the faces turned towards it from outside are no longer in
  // view, so drawing only those would leave the floor bare.
  const Frame frame = draw(
      [] { tsn::queueArea(Area::circle({-150, 0, 0}, 300), {kRed, kRed, 0, 0, 0}, 2500); },
      "camera_inside");
  EXPECT_EQ(at(frame, {-150, 0}), kRedOnFloor);
  EXPECT_EQ(at(frame, {-150, 290}), kRedOnFloor);
}

TEST_F(AreaDrawingGpuTest, OddMaskPixelsAndTheAlphaChannelAreNeverTouched) {
  scene_.clear(kFloor);
  scene_.beginMoment();
  // Wide enough to cover the whole picture, so every column that is not an odd strip has to turn
  // red.
  tsn::queueArea(Area::circle({0, 0, 0}, 3000), {kRed, kRed, 0, 0, 0}, 50);
  const auto before = tsn::testing::snapshotContext(scene_.context());
  // Draws the queue in the middle of the moment, so the two snapshots enclose the drawing and
  // nothing else. This is why the test does not go through draw(): any state the pipeline failed
  // to put back shows up as a difference.
  tsn::graphics::flushQueued();
  const auto after = tsn::testing::snapshotContext(scene_.context());
  tsn::graphics::endMoment();
  scene_.endMoment();
  EXPECT_TRUE(before == after) << tsn::testing::differences(before, after);
  const Frame frame = scene_.readBack();
  scene_.savePng(std::string(TSN_PICTURES_FOLDER) + "/markings/whole_frame.png");
  int wrong = 0;
  for (std::uint32_t y = 0; y < GpuFloorScene::kSize; ++y) {
    for (std::uint32_t x = 0; x < GpuFloorScene::kStepsBegin; ++x) {
      const std::uint32_t expected = scene_.isOddStrip(x) ? kFloor : kRedOnFloor;
      wrong += frame[y * GpuFloorScene::kSize + x] != expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(AreaDrawingGpuTest, WithoutTheFarPlaneNothingIsDrawnAndTheStatusSaysWhy) {
  scene_.moment().farPlane = 0.0f;
  const Frame frame = draw(
      [] { tsn::queueArea(Area::circle({-150, 0, 0}, 300), {kRed, kRed, 0, 0, 0}, 50); },
      "no_far_plane");
  // Put back once the frame is done; the status read next is still the one that frame left behind.
  scene_.moment().farPlane = GpuFloorScene::kFarPlane;
  EXPECT_EQ(tsn::graphics::decalPipeline().status(), "The game's far plane is not known yet.");
  int drawnPixels = 0;
  for (std::uint32_t pixel : frame) drawnPixels += pixel != kFloor;
  EXPECT_EQ(drawnPixels, 0);
}

}  // namespace

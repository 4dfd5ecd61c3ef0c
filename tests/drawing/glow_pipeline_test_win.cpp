// The glow pipeline on Wine's device, in the harness's scene (the world 300
// inches ahead on the left half, at the far plane on the right): each scene's
// pixels held against the CPU's reference of the glow programs, every moment
// giving the game back each binding it had (the vertex stage's slots 1 and 2
// included). The pictures are kept beside the test program as PNG files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "core/pack_format.h"
#include "drawing/drawing_api.h"
#include "drawing/glow_pipeline.h"
#include "drawing/glow_reference.h"
#include "drawing/graphics.h"
#include "drawing/not_finite.h"
#include "drawing/shader_blobs.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
namespace reference = tsn::testing::glow_reference;
using tsn::testing::differences;
using tsn::testing::GpuHarness;
using tsn::testing::snapshotContext;
using tsn::graphics::ShaderBlob;

constexpr int kSize = static_cast<int>(GpuHarness::kSize);
constexpr std::uint32_t kClear = 0x80102030u;
constexpr double kClock = 12.5;
// Channels may differ by this much from the CPU's: rounding, and the GPU's own
// sin, exp and pow.
constexpr int kTolerance = 3;

std::uint32_t channel(std::uint32_t colour, int i) { return (colour >> (8 * i)) & 0xFFu; }
float unitChannel(std::uint32_t colour, int i) { return channel(colour, i) / 255.0f; }

class GlowSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(gpu_.device(), gpu_.context());
    ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
    ASSERT_TRUE(glowPipeline().loaded()) << glowPipeline().status();
    fixGlowClock(kClock);
  }
  void TearDown() override {
    fixGlowClock(std::nullopt);
    stopGraphics();
  }

  // The harness's moment, seen through another camera when a test chose one.
  void beginMoment() {
    gpu_.beginMoment();
    if (view_ != nullptr) updateCamera(view_);
  }

  // One drawing moment over the game's busy state, which must come back whole.
  void moment(const std::function<void()>& draw) {
    gpu_.bindGameState(kClear);
    const auto before = snapshotContext(gpu_.context());
    beginMoment();
    draw();
    endMoment();
    gpu_.endMoment();
    const auto after = snapshotContext(gpu_.context());
    EXPECT_TRUE(before == after) << differences(before, after);
  }

  // The camera of the harness's moment (valid once a moment began).
  static glm::vec3 pointAt(float x, float y, float depth) {
    const Camera& view = camera();
    const glm::mat4 inverse = glm::inverse(view.viewProjection);
    const glm::vec2 ndc(2.0f * x / kSize - 1.0f, 1.0f - 2.0f * y / kSize);
    const glm::vec4 distant = inverse * glm::vec4(ndc, 1.0f, 1.0f);
    const glm::vec3 ray = glm::normalize(glm::vec3(distant) / distant.w - view.position);
    return view.position + ray * (depth / glm::dot(ray, view.forward));
  }
  // Points need the camera, which a moment builds: one is begun and ended for them.
  glm::vec3 scenePoint(float x, float y, float depth) {
    beginMoment();
    const glm::vec3 point = pointAt(x, y, depth);
    gpu_.endMoment();
    return point;
  }

  reference::Scene scene(bool doubled = false) {
    beginMoment();
    reference::Scene s;
    s.header = glowHeader(camera(), GpuHarness::kFarPlane, kSize, kSize, glowClock(kClock), doubled);
    gpu_.endMoment();
    s.width = s.height = kSize;
    s.linearDepth.resize(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        s.linearDepth[y * kSize + x] = x < kSize / 2 ? GpuHarness::kNearWorld / GpuHarness::kFarPlane : 1.0f;
      }
    }
    s.cover.assign(kSize * kSize, 0.0f);
    return s;
  }

  // The device's picture, kept as a PNG, against the CPU's.
  std::vector<std::uint32_t> expectPicture(const reference::Picture& expected, const char* name,
                                           int tolerance = kTolerance) {
    const std::vector<std::uint32_t> pixels = gpu_.pixels();
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize));
    if (pixels.size() != static_cast<std::size_t>(kSize * kSize)) return pixels;
    const std::wstring png = std::wstring(TSN_TEST_OUTPUT L"/glow_") +
                             std::wstring(name, name + std::strlen(name)) + L".png";
    EXPECT_TRUE(gpu_.writePng(png));
    int wrong = 0;
    std::string first;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const std::uint32_t got = pixels[y * kSize + x], want = expected.pixel(x, y);
        for (int c = 0; c < 3; ++c) {
          if (std::abs(static_cast<int>(channel(got, c)) - static_cast<int>(channel(want, c))) > tolerance) {
            if (wrong++ == 0) first = fmt(x, y, got, want);
            break;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << name << ": " << wrong << " pixels differ from the reference, first " << first;
    return pixels;
  }

  static std::string fmt(int x, int y, std::uint32_t got, std::uint32_t want) {
    char text[96];
    std::snprintf(text, sizeof text, "(%d, %d): %06X, reference %06X", x, y, got & 0xFFFFFFu, want);
    return text;
  }

  static reference::Picture cleared() { return reference::Picture::cleared(kSize, kSize, kClear); }

  template <class Record>
  static std::vector<GlowItem> itemsOf(std::span<const Record> records) {
    std::vector<GlowItem> items(kGlowBatch);
    items.resize(packGlowItems(records, GlowItems(items.data(), kGlowBatch)));
    return items;
  }

  GpuHarness gpu_;
  const MumbleLink* view_ = nullptr;
};

// The expected channel where the whole glow of a line reaches a pixel,
// scaled by how far in front of the world it stands.
int litChannel(std::uint32_t colour, float intensity, float opacity, float inFront, int c) {
  const float background = unitChannel(kClear, c);
  const float value = background * (1.0f - opacity * inFront) + (unitChannel(colour, c) + 0.6f) * intensity * inFront;
  return static_cast<int>(std::lround(std::min(value, 1.0f) * 255.0f));
}

void expectLit(std::uint32_t pixel, std::uint32_t colour, float intensity, float opacity, float inFront,
               const char* where) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(static_cast<int>(channel(pixel, c)), litChannel(colour, intensity, opacity, inFront, c), 2)
        << where << ", channel " << c;
  }
}

TEST_F(GlowSceneTest, ALineGlowsBeforeTheFarWorldFadesNearTheNearOneAndHidesBehindIt) {
  constexpr std::uint32_t kColour = 0xFF104080u;
  constexpr float kIntensity = 0.3f, kOpacity = 0.6f;
  const std::vector<GlowLine> lines = {
      // Row 40 of the right half, 500 inches away, before the world at the far plane.
      {scenePoint(36.5f, 40.5f, 500), scenePoint(60.5f, 40.5f, 500), 20, kColour, kIntensity, kOpacity},
      // Row 20 of the left half, behind the world 300 inches away.
      {scenePoint(4.5f, 20.5f, 500), scenePoint(26.5f, 20.5f, 500), 20, kColour, kIntensity, kOpacity},
      // Row 46 of the left half, 4 inches in front of that world.
      {scenePoint(4.5f, 46.5f, 296), scenePoint(26.5f, 46.5f, 296), 12, kColour, kIntensity, kOpacity},
  };
  moment([&] { drawGlowLines(lines); });

  reference::Picture expected = cleared();
  reference::drawLines(scene(), itemsOf<GlowLine>(lines), expected);
  const auto pixels = expectPicture(expected, "lines");
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize));
  const auto at = [&](int x, int y) { return pixels[y * kSize + x]; };

  expectLit(at(48, 40), kColour, kIntensity, kOpacity, 1.0f, "on the axis before the far world");
  expectLit(at(16, 46), kColour, kIntensity, kOpacity, 0.5f, "4 inches in front of the near world");
  for (int y = 16; y <= 25; ++y) {
    for (int x = 0; x < kSize / 2; ++x) {
      ASSERT_EQ(at(x, y) & 0xFFFFFFu, kClear & 0xFFFFFFu) << "behind the near world at " << x << ", " << y;
    }
  }
}

TEST_F(GlowSceneTest, ALineWhoseEndsCoincideIsARoundSpot) {
  // Its quad lies along x: seen from the side, looking along y, it faces the camera.
  MumbleLink side = gpu_.mumbleLink();
  side.cameraFront[0] = 0;
  side.cameraFront[2] = 1;  // MumbleLink z is game y
  view_ = &side;
  constexpr std::uint32_t kColour = 0xFF104080u;
  const glm::vec3 centre = scenePoint(48.5f, 20.5f, 500);
  const GlowLine spot{centre, centre, 80, kColour, 0.3f, 0.6f};
  moment([&] { drawGlowLines({&spot, 1}); });
  reference::Picture expected = cleared();
  reference::drawLines(scene(), itemsOf<GlowLine>({&spot, 1}), expected);
  const auto pixels = expectPicture(expected, "spot");
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize));
  const auto at = [&](int x, int y) { return pixels[y * kSize + x]; };
  expectLit(at(48, 20), kColour, 0.3f, 0.6f, 1.0f, "the spot's centre");
  // About as bright two pixels up or down as two pixels to either side (the
  // view's perspective stretches the pixels a little differently).
  for (int c = 0; c < 3; ++c) {
    const int right = static_cast<int>(channel(at(50, 20), c));
    EXPECT_NEAR(static_cast<int>(channel(at(46, 20), c)), right, 3);
    EXPECT_NEAR(static_cast<int>(channel(at(48, 18), c)), right, 3);
    EXPECT_NEAR(static_cast<int>(channel(at(48, 22), c)), right, 3);
  }
  EXPECT_NE(at(50, 20) & 0xFFFFFFu, kClear & 0xFFFFFFu);
}

TEST_F(GlowSceneTest, AnEmblemShowsOnTheWorldItStandsOnAndNotThirtyInchesInFrontOfIt) {
  // An arc of a large circle bulging toward the camera, standing on the near world.
  const GlowCircle onTheWorld{scenePoint(16.5f, 32.5f, 300), {-1, 0}, 1000, 100, 15, 0xFF40C0FFu, 1};
  moment([&] { drawGlowCircles({&onTheWorld, 1}); });
  reference::Picture expected = cleared();
  reference::drawCircles(scene(), itemsOf<GlowCircle>({&onTheWorld, 1}), expected);
  const auto pixels = expectPicture(expected, "circle_on_the_world");
  int lit = 0;
  for (const std::uint32_t p : pixels) lit += (p & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
  EXPECT_GT(lit, 40) << "the emblem's outline and dots";

  GlowCircle inFront = onTheWorld;
  inFront.centre = scenePoint(16.5f, 32.5f, 270);
  moment([&] { drawGlowCircles({&inFront, 1}); });
  for (const std::uint32_t p : gpu_.pixels()) ASSERT_EQ(p & 0xFFFFFFu, kClear & 0xFFFFFFu);
}

TEST_F(GlowSceneTest, ABandsGlowEndsThirtyInchesBelowItsCentre) {
  // Around the camera, 100 inches below the eye: its front stands before the
  // far world on the right half, behind the near one on the left.
  const GlowBand band{{0, 0, 100}, 600, 150, 0xFF30A0FFu, 1, 0.5f};
  moment([&] { drawGlowBands({&band, 1}); });
  reference::Picture expected = cleared();
  reference::drawBands(scene(), itemsOf<GlowBand>({&band, 1}), expected);
  const auto pixels = expectPicture(expected, "band");
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kSize * kSize));

  // Straight ahead the band's foot, 130 inches below the eye, lies on this row.
  const glm::vec3 foot = scenePoint(48.5f, 0.5f, 600);
  gpu_.beginMoment();
  const ScreenPoint bottom = worldToScreen({foot.x, foot.y, 130});
  const ScreenPoint aboveBottom = worldToScreen({foot.x, foot.y, 115});
  gpu_.endMoment();
  ASSERT_TRUE(bottom.visible);
  for (int y = static_cast<int>(std::ceil(bottom.y)) + 1; y < kSize; ++y) {
    ASSERT_EQ(pixels[y * kSize + 48] & 0xFFFFFFu, kClear & 0xFFFFFFu) << "below the foot, row " << y;
  }
  EXPECT_NE(pixels[static_cast<int>(aboveBottom.y) * kSize + 48] & 0xFFFFFFu, kClear & 0xFFFFFFu)
      << "15 inches above the foot";
  for (int y = 0; y < kSize; ++y) {
    ASSERT_EQ(pixels[y * kSize + 8] & 0xFFFFFFu, kClear & 0xFFFFFFu) << "behind the near world";
  }
}

TEST_F(GlowSceneTest, ASheetDrawsNothingOnceItsFrontStoppedAndItsLongestLifePassed) {
  // The training theme's first layer, on a front of 300 inches a second that
  // stops at 450 inches: it travels for 1.5 s.
  GlowSheet sheet{{900, 0, 60}, 300, 1.0f, 450, 1, 0.55f, 22, 1.2f, 0.6f, 60, 20, 4, 150, 0, 0,
                  0.3f, 0, 0xFFBEC8CDu, 1, 1, 0, 100, 0.35f, 7};
  moment([&] { drawGlowSheets({&sheet, 1}); });
  reference::Picture expected = cleared();
  reference::drawSheets(scene(), itemsOf<GlowSheet>({&sheet, 1}), expected);
  // A particle of a pixel or two moves a little with the device's own cos and exp.
  constexpr int kParticleTolerance = 6;
  const auto pixels = expectPicture(expected, "sheet", kParticleTolerance);
  int lit = 0;
  for (const std::uint32_t p : pixels) lit += (p & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
  EXPECT_GT(lit, 10) << "particles while the front travels";

  sheet.elapsed = 1.5f + 1.4f * 0.55f + 0.01f;
  moment([&] { drawGlowSheets({&sheet, 1}); });
  reference::Picture none = cleared();
  reference::drawSheets(scene(), itemsOf<GlowSheet>({&sheet, 1}), none);
  expectPicture(none, "sheet_over");
  for (const std::uint32_t p : gpu_.pixels()) ASSERT_EQ(p & 0xFFFFFFu, kClear & 0xFFFFFFu);
}

// A sheet whose values are NaN wherever it can still be drawn shows what the
// same sheet with each clamp's lower end (0 where nothing is clamped) shows.
TEST_F(GlowSceneTest, ASheetOfNaNsDrawsAsTheSheetOfItsLowerEnds) {
  const GlowSheet given{{900, 0, 60}, 300, 1.0f, 450, 2, 0.55f, 22, 1.2f, 0.6f, 60, 20, 4, 150, 0, 0.3f,
                        0.3f, 0.25f, 0xFFBEC8CDu, 1, 1, 0, 100, 0.35f, 7};
  const tsn::testing::NaNTwins<GlowSheet> twins = tsn::testing::sheetTwins(given);
  const GlowSheet& nan = twins.nan;
  const GlowSheet& lower = twins.lower;
  moment([&] { drawGlowSheets({&nan, 1}); });
  const std::vector<std::uint32_t> fromNaN = gpu_.pixels();
  gpu_.writePng(TSN_TEST_OUTPUT L"/glow_sheet_of_nans.png");
  moment([&] { drawGlowSheets({&lower, 1}); });
  const std::vector<std::uint32_t> fromLower = gpu_.pixels();
  gpu_.writePng(TSN_TEST_OUTPUT L"/glow_sheet_of_lower_ends.png");
  ASSERT_EQ(fromNaN.size(), fromLower.size());
  int differing = 0, lit = 0;
  for (std::size_t i = 0; i < fromNaN.size(); ++i) {
    differing += fromNaN[i] != fromLower[i];
    lit += (fromLower[i] & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(lit, 10) << "the sheet still draws";
}

TEST_F(GlowSceneTest, AWallGlowsBeforeTheFarWorldAndHidesBehindTheNearOne) {
  const GlowWall wall{{1200, 0, 80}, 500, 220, 35, 0xFFFFCDAAu, 0.4f, 0.35f, 0xFFFFFFFFu, 0.8f, 0.5f};
  moment([&] { drawGlowWalls({&wall, 1}); });
  const auto pixels = gpu_.pixels();
  gpu_.writePng(TSN_TEST_OUTPUT L"/glow_wall.png");
  int litRight = 0, litLeft = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool lit = (pixels[y * kSize + x] & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
      (x < kSize / 2 ? litLeft : litRight) += lit;
    }
  }
  EXPECT_GT(litRight, 20);
  EXPECT_EQ(litLeft, 0) << "every part of the wall lies beyond 300 inches";
}

// ---------------------------------------------------------------------------
// Skins and splats
// ---------------------------------------------------------------------------

// A sphere of unit radius with normals, as a skin: every triangle may carry an outline.
struct SphereSkin {
  std::vector<float> vertices;  // 8 floats a vertex: position, 0, normal, 0
  std::vector<float> triangles;  // 4 floats a triangle: three indices, strength
  tsn::pack_format::Skin skin{};

  SphereSkin() {
    constexpr int kRings = 8, kSegments = 12;
    const auto add = [&](glm::vec3 n) {
      vertices.insert(vertices.end(), {n.x, n.y, n.z, 0, n.x, n.y, n.z, 0});
    };
    add({0, 0, -1});
    for (int r = 1; r < kRings; ++r) {
      const float polar = 3.14159265f * r / kRings;
      for (int s = 0; s < kSegments; ++s) {
        const float around = 6.28318531f * s / kSegments;
        add({std::sin(polar) * std::cos(around), std::sin(polar) * std::sin(around), -std::cos(polar)});
      }
    }
    add({0, 0, 1});
    const int last = 1 + (kRings - 1) * kSegments;
    const auto ring = [&](int r, int s) { return static_cast<float>(1 + (r - 1) * kSegments + s % kSegments); };
    for (int s = 0; s < kSegments; ++s) {
      triangles.insert(triangles.end(), {0, ring(1, s), ring(1, s + 1), 1});
      triangles.insert(triangles.end(), {static_cast<float>(last), ring(kRings - 1, s + 1), ring(kRings - 1, s), 1});
    }
    for (int r = 1; r + 1 < kRings; ++r) {
      for (int s = 0; s < kSegments; ++s) {
        triangles.insert(triangles.end(), {ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), 1});
        triangles.insert(triangles.end(), {ring(r, s), ring(r + 1, s + 1), ring(r, s + 1), 1});
      }
    }
    const auto count = static_cast<std::uint32_t>(triangles.size() / 4);
    skin = {reinterpret_cast<const std::uint8_t*>(vertices.data()), static_cast<std::uint32_t>(vertices.size() / 8),
            reinterpret_cast<const std::uint8_t*>(triangles.data()), count, count,
            tsn::pack_format::nextGeneration()};
  }
  std::vector<glm::vec4> data() const {
    std::vector<glm::vec4> out;
    for (std::size_t i = 0; i < vertices.size(); i += 4) out.emplace_back(vertices[i], vertices[i + 1], vertices[i + 2], vertices[i + 3]);
    for (std::size_t i = 0; i < triangles.size(); i += 4) out.emplace_back(triangles[i], triangles[i + 1], triangles[i + 2], triangles[i + 3]);
    return out;
  }
};

// A row of twelve streaks along y, each ordered in the set by its place.
struct SplatRow {
  std::vector<float> splats;  // 8 floats a splat: position, size, axis, id + order
  tsn::pack_format::Splats set{};

  SplatRow() {
    for (int i = 0; i < 12; ++i) {
      splats.insert(splats.end(), {0, -1.1f + 0.2f * i, 0, 1, 0, 0.08f, 0, static_cast<float>(i) + i / 12.0f});
    }
    set = {reinterpret_cast<const std::uint8_t*>(splats.data()), 12, tsn::pack_format::nextGeneration()};
  }
  std::vector<glm::vec4> data() const {
    std::vector<glm::vec4> out;
    for (std::size_t i = 0; i < splats.size(); i += 4) out.emplace_back(splats[i], splats[i + 1], splats[i + 2], splats[i + 3]);
    return out;
  }
};

GlowInstance placedAt(glm::vec3 at, float scale, std::uint32_t colour, float width) {
  GlowInstance placement{{scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, at.x, at.y, at.z, 1},
                         colour, 1, 0.8f, 0, 3, 0.9f, width, 0, 0, 0, 0, 0};
  return placement;
}

class GlowSkinTest : public GlowSceneTest {
 protected:
  void SetUp() override {
    GlowSceneTest::SetUp();
    // The big skin on the right half; the small one behind it, half covered.
    big_ = placedAt(scenePoint(44.5f, 32.5f, 700), 180, 0xFF60FFFFu, 2);
    small_ = placedAt(scenePoint(55.5f, 32.5f, 1100), 100, 0xFFFF8040u, 2);
    splats_ = placedAt(scenePoint(44.5f, 32.5f, 1000), 60, 0xFF80FF80u, 1);
  }

  std::vector<GlowItem> skinItems(const GlowInstance& placement) const {
    std::vector<GlowItem> items(kGlowBatch);
    items.resize(packGlowItems(sphere_.skin, {&placement, 1}, GlowItems(items.data(), kGlowBatch)));
    return items;
  }
  std::vector<GlowItem> splatItems() const {
    std::vector<GlowItem> items(kGlowBatch);
    items.resize(packGlowItems(row_.set, {&splats_, 1}, GlowItems(items.data(), kGlowBatch)));
    return items;
  }
  void referenceSkin(reference::Scene& s, const GlowInstance& placement, reference::Picture& picture) const {
    reference::drawSkin(s, sphere_.data(), skinItems(placement), picture);
  }
  void referenceSplats(const reference::Scene& s, reference::Picture& picture) const {
    reference::drawSplats(s, row_.data(), splatItems(), picture);
  }

  SphereSkin sphere_;
  SplatRow row_;
  GlowInstance big_{}, small_{}, splats_{};
};

int differingPixels(const reference::Picture& a, const reference::Picture& b) {
  int count = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) count += a.pixel(x, y) != b.pixel(x, y);
  }
  return count;
}

TEST_F(GlowSkinTest, ASkinBehindABiggerOneLosesItsOutlineWhereThatOneCoversIt) {
  // Drawn after the big one, in the same moment: hidden where it covers.
  std::vector<std::uint32_t> targetsDuringTheMoment;
  tsn::testing::ContextSnapshot before, during;
  moment([&] {
    before = snapshotContext(gpu_.context());
    drawGlowSkin(sphere_.skin, {&big_, 1}, false);
    drawGlowSkin(sphere_.skin, {&small_, 1}, false);
    during = snapshotContext(gpu_.context());
  });
  EXPECT_EQ(glowPipeline().status(), "ok");
  // The outline pass draws into every target the game had bound.
  for (std::size_t i = 0; i < before.entries.size(); ++i) {
    const auto& entry = before.entries[i];
    if (entry.name.rfind("render target", 0) == 0 || entry.name == "depth-stencil view") {
      EXPECT_EQ(entry.value, during.entries[i].value) << entry.name;
    }
  }
  reference::Scene s = scene();
  reference::Picture covered = cleared();
  referenceSkin(s, big_, covered);
  referenceSkin(s, small_, covered);
  expectPicture(covered, "skins_big_first");

  // Drawn alone in the next moment: the first skin of a moment clears the cover.
  moment([&] { drawGlowSkin(sphere_.skin, {&small_, 1}, false); });
  reference::Scene alone = scene();
  reference::Picture shown = cleared();
  referenceSkin(alone, small_, shown);
  expectPicture(shown, "skin_small_alone");

  // Drawn first, the small one is not hidden; the big one draws over it.
  moment([&] {
    drawGlowSkin(sphere_.skin, {&small_, 1}, false);
    drawGlowSkin(sphere_.skin, {&big_, 1}, false);
  });
  reference::Scene smallFirst = scene();
  reference::Picture both = cleared();
  referenceSkin(smallFirst, small_, both);
  referenceSkin(smallFirst, big_, both);
  expectPicture(both, "skins_small_first");

  // What the rows show: the small outline's pieces the big one covers are gone
  // only when the big one was drawn first.
  reference::Scene bigOnly = scene();
  reference::Picture big = cleared();
  referenceSkin(bigOnly, big_, big);
  EXPECT_GT(differingPixels(both, covered), 3) << "pieces of the small outline hidden";
  EXPECT_GT(differingPixels(covered, big), 3) << "the small outline's uncovered part still shows";
}

// A skin made anew where a freed one lay (the same record and storage, new
// vertices, a new generation) draws its own outline, not the old one's.
TEST_F(GlowSkinTest, ASkinMadeAnewWhereAFreedOneLayDrawsItsOwnOutline) {
  moment([&] { drawGlowSkin(sphere_.skin, {&big_, 1}, false); });
  reference::Scene first = scene();
  reference::Picture round = cleared();
  referenceSkin(first, big_, round);
  expectPicture(round, "skin_before_remade");

  const tsn::pack_format::Skin* const place = &sphere_.skin;
  for (std::size_t i = 0; i < sphere_.vertices.size(); i += 8) sphere_.vertices[i] *= 0.4f;  // narrower in x
  sphere_.skin.generation = tsn::pack_format::nextGeneration();
  ASSERT_EQ(&sphere_.skin, place);
  moment([&] { drawGlowSkin(sphere_.skin, {&big_, 1}, false); });
  reference::Scene second = scene();
  reference::Picture narrow = cleared();
  referenceSkin(second, big_, narrow);
  expectPicture(narrow, "skin_remade");
  EXPECT_GT(differingPixels(round, narrow), 20) << "the new skin's outline is another";
}

TEST_F(GlowSkinTest, DoubledOutlinesDrawASecondCopy) {
  moment([&] { drawGlowSkin(sphere_.skin, {&big_, 1}, true); });
  reference::Scene s = scene(true);
  reference::Picture doubled = cleared();
  referenceSkin(s, big_, doubled);
  expectPicture(doubled, "skin_doubled");
  reference::Scene plainScene = scene();
  reference::Picture plain = cleared();
  referenceSkin(plainScene, big_, plain);
  EXPECT_GT(differingPixels(doubled, plain), 3);
}

TEST_F(GlowSkinTest, SplatsBehindASkinHideOnlyWhenDrawnAfterIt) {
  moment([&] {
    drawGlowSkin(sphere_.skin, {&big_, 1}, false);
    drawGlowSplats(row_.set, {&splats_, 1});
  });
  reference::Scene after = scene();
  reference::Picture hidden = cleared();
  referenceSkin(after, big_, hidden);
  referenceSplats(after, hidden);
  expectPicture(hidden, "splats_after_skin");

  moment([&] {
    drawGlowSplats(row_.set, {&splats_, 1});
    drawGlowSkin(sphere_.skin, {&big_, 1}, false);
  });
  reference::Scene before = scene();
  reference::Picture shown = cleared();
  referenceSplats(before, shown);
  referenceSkin(before, big_, shown);
  expectPicture(shown, "splats_before_skin");

  reference::Scene bigOnly = scene();
  reference::Picture big = cleared();
  referenceSkin(bigOnly, big_, big);
  EXPECT_EQ(differingPixels(hidden, big), 0) << "every splat lies behind the skin";
  EXPECT_GT(differingPixels(shown, big), 5) << "the splats show where no cover hides them";
}

TEST_F(GlowSkinTest, SaysWhyItCannotDrawAndDrawsNothingWithoutTriangles) {
  GlowDrawing& glows = glowPipeline();
  const tsn::pack_format::Skin empty{nullptr, 0, nullptr, 0, 0, tsn::pack_format::nextGeneration()};
  const tsn::pack_format::Splats none{nullptr, 0, tsn::pack_format::nextGeneration()};
  gpu_.bindGameState(kClear);
  gpu_.beginMoment();
  ASSERT_TRUE(usePipeline(Glows, gpu_.moment()));
  EXPECT_TRUE(glows.drawSkin(empty, {&big_, 1}, false, camera(), gpu_.moment()));
  EXPECT_TRUE(glows.drawSplats(none, {&splats_, 1}, camera(), gpu_.moment()));
  const tsn::pack_format::Skin missing{nullptr, 3, nullptr, 5, 5, tsn::pack_format::nextGeneration()};
  EXPECT_FALSE(glows.drawSkin(missing, {&big_, 1}, false, camera(), gpu_.moment()));
  EXPECT_EQ(glows.status(), "Could not upload a skin.");
  const tsn::pack_format::Splats missingSplats{nullptr, 4, tsn::pack_format::nextGeneration()};
  EXPECT_FALSE(glows.drawSplats(missingSplats, {&splats_, 1}, camera(), gpu_.moment()));
  EXPECT_EQ(glows.status(), "Could not upload splats.");
  tsn::world_drawing::MomentState noDepth = gpu_.moment();
  noDepth.linearDepth = nullptr;
  const GlowLine line{{500, 0, 0}, {500, 10, 0}, 5, 0xFFFFFFFFu, 1, 1};
  EXPECT_FALSE(glows.drawLines({&line, 1}, camera(), noDepth));
  EXPECT_TRUE(glows.drawLines({&line, 1}, camera(), gpu_.moment()));
  EXPECT_EQ(glows.status(), "ok");
  tsn::world_drawing::MomentState noSize = gpu_.moment();
  noSize.width = 0;
  EXPECT_FALSE(glows.drawSkin(sphere_.skin, {&big_, 1}, false, camera(), noSize));
  EXPECT_EQ(glows.status(), "Could not create the skins' cover.");
  endMoment();
  gpu_.endMoment();

  stopGraphics();
  EXPECT_EQ(glows.status(), "not loaded");
  EXPECT_FALSE(glows.create(nullptr));
  EXPECT_EQ(glows.status(), "No D3D11 device.");
  ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
  EXPECT_TRUE(glows.loaded());
}

// ---------------------------------------------------------------------------
// The shared snippet on the device
// ---------------------------------------------------------------------------
}  // namespace
namespace tsn::testing::noise_probe {
std::span<const graphics::ShaderBlob> shaderBlobs();
}  // namespace tsn::testing::noise_probe
namespace {

const ShaderBlob* probe(std::string_view name) {
  for (const ShaderBlob& blob : tsn::testing::noise_probe::shaderBlobs()) {
    if (blob.name == name) return &blob;
  }
  return nullptr;
}

// Mirrors the probe shader's inputs.
glm::ivec2 hashInputs(int x, int y) { return {(x - 32) * 104729 + y, (y - 32) * 7919 - x * 613}; }
glm::vec2 noiseInput(int x, int y) { return {x * 0.37f - 5.1f, y * 0.29f - 3.3f}; }

TEST(GlowSnippet, TheDevicesHashIsTheCpusBitForBitAndItsNoiseWithinAMillionth) {
  GpuHarness gpu;
  ASSERT_TRUE(gpu.ok());
  ID3D11Device* device = gpu.device();
  ID3D11DeviceContext* context = gpu.context();
  const ShaderBlob* vertexBlob = probe("noise_probe_vertex");
  const ShaderBlob* hashBlob = probe("noise_probe_hash");
  const ShaderBlob* noiseBlob = probe("noise_probe_noise");
  ASSERT_TRUE(vertexBlob != nullptr && hashBlob != nullptr && noiseBlob != nullptr);
  Microsoft::WRL::ComPtr<ID3D11VertexShader> vertex;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> hash, noise;
  ASSERT_EQ(device->CreateVertexShader(vertexBlob->bytes, vertexBlob->size, nullptr, &vertex), S_OK);
  ASSERT_EQ(device->CreatePixelShader(hashBlob->bytes, hashBlob->size, nullptr, &hash), S_OK);
  ASSERT_EQ(device->CreatePixelShader(noiseBlob->bytes, noiseBlob->size, nullptr, &noise), S_OK);

  D3D11_TEXTURE2D_DESC desc{kSize, kSize, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET, 0, 0};
  Microsoft::WRL::ComPtr<ID3D11Texture2D> target, staging;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> view;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
  ASSERT_EQ(device->CreateRenderTargetView(target.Get(), nullptr, &view), S_OK);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);

  const auto run = [&](ID3D11PixelShader* shader) {
    context->ClearState();
    context->OMSetRenderTargets(1, view.GetAddressOf(), nullptr);
    const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertex.Get(), nullptr, 0);
    context->PSSetShader(shader, nullptr, 0);
    context->Draw(3, 0);
    context->CopyResource(staging.Get(), target.Get());
    std::vector<float> values(kSize * kSize);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
      for (int y = 0; y < kSize; ++y) {
        std::memcpy(&values[y * kSize], static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                    kSize * sizeof(float));
      }
      context->Unmap(staging.Get(), 0);
    }
    context->ClearState();
    return values;
  };

  const std::vector<float> hashes = run(hash.Get());
  const std::vector<float> noises = run(noise.Get());
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const glm::ivec2 in = hashInputs(x, y);
      const float cpu = reference::latticeHash(in.x, in.y);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(hashes[y * kSize + x]), std::bit_cast<std::uint32_t>(cpu))
          << "H(" << in.x << ", " << in.y << ")";
      ASSERT_NEAR(noises[y * kSize + x], reference::valueNoiseWrapped(noiseInput(x, y), 7), 1e-6)
          << "V at pixel " << x << ", " << y;
    }
  }
}

}  // namespace

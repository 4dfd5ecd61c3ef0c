/*
 * Checks how a MumbleLink block and the display's size become a camera, an interface scale, screen
 * positions and a sphere test. The camera and the moment target are state shared across calls, so
 * the fixture fills its own block and sources, hands both over through update(), and clears the
 * shared state after each test. The queries such as worldToScreen and uiScale then answer from the
 * last update. Parameterised suites run tables of broken blocks, awkward up vectors, identity
 * texts and spheres through that same path.
 */
#include "drawing/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <glm/geometric.hpp>

namespace {

using namespace tsn::graphics;

// Metres in an inch. MumbleLink positions are in metres, so dividing by this gives game units: 1 m
// is about 39.37 inches.
constexpr float kInch = 0.0254f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Taking the array by reference to three floats makes the compiler refuse a pointer or an array of
// another length.
void setVector(float (&field)[3], float x, float y, float z) {
  field[0] = x;
  field[1] = y;
  field[2] = z;
}

// glm indexes by column, then row. One NaN or infinity among the sixteen elements is enough to
// fail.
bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// What a frame hands the camera.
struct Sources {
  const void* mumbleLink;
  float displayWidth;
  float displayHeight;
  float maskAspect;
};

// A game that has written its block: the camera at the origin looking north
// (MumbleLink +z, game +y) with MumbleLink's up (+y, game -z), on a 1920x1080 display.
class CameraTest : public ::testing::Test {
 protected:
  // Zeroing the block leaves the position at the origin, the identity empty and the interface
  // state clear, so a test sets just what it is about. The tick must not be 0, which counts as a
  // block never written. A mask aspect of 0 means it is not known, so the display's shape is used.
  void SetUp() override {
    std::memset(&link, 0, sizeof link);
    link.tick = 1;
    setVector(link.cameraFront, 0.0f, 0.0f, 1.0f);
    setVector(link.cameraTop, 0.0f, 1.0f, 0.0f);
    sources = Sources{&link, 1920.0f, 1080.0f, 0.0f};
  }
  // The camera and the moment target outlive the fixture; left in place, they would decide what
  // the next test sees before it sets its own.
  void TearDown() override {
    resetCamera();
    clearMomentTarget();
  }

  // Clears the field first so that no tail of a longer earlier text survives. No terminator is
  // written: a shorter text ends at the zeros, and one that fills the field has none. The text
  // must not be longer than the field, since the copy checks no bound.
  void setIdentity(const std::u16string& text) {
    std::memset(link.identity, 0, sizeof link.identity);
    std::memcpy(link.identity, text.data(), text.size() * sizeof(char16_t));
  }

  // The screen sources go in before the block, because updateCamera needs a usable display size to
  // accept the frame. Returns whether the camera is valid.
  bool update() {
    setScreenSources(sources.displayWidth, sources.displayHeight, sources.maskAspect);
    return updateCamera(sources.mumbleLink);
  }

  // Lent to the camera by address through sources, so a change made here after SetUp is seen at
  // the next update().
  MumbleLink link;
  Sources sources;
};

TEST_F(CameraTest, GameAxesAreInInchesWithZDown) {
  setVector(link.cameraPosition, 1.0f, 2.0f, 3.0f);
  // A front of length 5 shows that the direction is normalised rather than copied.
  setVector(link.cameraFront, 0.0f, 0.0f, 5.0f);
  ASSERT_TRUE(update());
  const Camera& c = camera();
  EXPECT_TRUE(c.valid);
  // MumbleLink (x, y, z) becomes game (x, z, -y): (1, 2, 3) metres gives about (39.37, 118.11,
  // -78.74) inches.
  EXPECT_NEAR(c.position.x, 1.0f / kInch, 1e-3f);
  EXPECT_NEAR(c.position.y, 3.0f / kInch, 1e-3f);
  EXPECT_NEAR(c.position.z, -2.0f / kInch, 1e-3f);
  EXPECT_NEAR(c.forward.y, 1.0f, 1e-6f);  // normalised
  EXPECT_NEAR(c.up.z, -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(c.fieldOfView, kDefaultFieldOfView);
}

// One way to spoil a good frame. breakIt may change the block, the display sources, or which block
// is handed over.
struct BrokenCase {
  const char* name;
  std::function<void(MumbleLink&, Sources&)> breakIt;
};

class CameraBrokenTest : public CameraTest, public ::testing::WithParamInterface<BrokenCase> {};

// Each leaves the block invalid, even right after a good frame: a stale camera
// would draw last frame's world.
TEST_P(CameraBrokenTest, LeavesTheBlockInvalid) {
  // A position away from the origin and an open map make the good frame differ from the reset
  // values, so the checks below can't pass on leftovers.
  setVector(link.cameraPosition, 1.0f, 0.0f, 0.0f);
  link.uiState = 0x01;
  ASSERT_TRUE(update());
  setVector(link.cameraTop, 0.0f, 1.0f, 0.0f);
  clearMomentTarget();
  GetParam().breakIt(link, sources);
  // With a target set, the zeros and invisible points below come from the missing camera and not
  // from the lack of a moment.
  setMomentTarget(1920, 1080);

  EXPECT_FALSE(update());
  EXPECT_FALSE(camera().valid);
  EXPECT_EQ(camera().position, glm::vec3(0.0f));
  EXPECT_EQ(camera().viewProjection, glm::mat4(1.0f));
  EXPECT_FALSE(isMapOpen());
  EXPECT_EQ(uiScale(), 0.0f);
  EXPECT_EQ(baseTextPx(), 0.0f);
  // This point, 100 inches north, is in view for the good frame above, so a stale camera would
  // call it visible.
  EXPECT_FALSE(worldToScreen({0.0f, 100.0f, 0.0f}).visible);
  EXPECT_FALSE(sphereVisible({0.0f, 100.0f, 0.0f}, 10.0f));
}

// Besides NaN and infinity, the table covers values that are finite but unusable. A front of
// length 5e-5 is too short to give a direction, and a display half a pixel high counts as none.
// 3e38 metres fits in a float, but divided by 0.0254 it is about 1.2e40, past the largest float,
// so the check has to hold after the conversion to inches.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraBrokenTest,
    ::testing::Values(
        BrokenCase{"NoBlock", [](MumbleLink&, Sources& s) { s.mumbleLink = nullptr; }},
        BrokenCase{"NeverWritten", [](MumbleLink& l, Sources&) { l.tick = 0; }},
        BrokenCase{"NoDisplayWidth", [](MumbleLink&, Sources& s) { s.displayWidth = 0.0f; }},
        BrokenCase{"DisplayBelowOnePixel",
                   [](MumbleLink&, Sources& s) { s.displayHeight = 0.5f; }},
        BrokenCase{"DisplayNaN", [](MumbleLink&, Sources& s) { s.displayWidth = kNaN; }},
        BrokenCase{"FrontZero",
                   [](MumbleLink& l, Sources&) { setVector(l.cameraFront, 0, 0, 0); }},
        BrokenCase{"FrontTiny",
                   [](MumbleLink& l, Sources&) { setVector(l.cameraFront, 0, 0, 5e-5f); }},
        BrokenCase{"FrontNaN",
                   [](MumbleLink& l, Sources&) { setVector(l.cameraFront, 0, kNaN, 1); }},
        BrokenCase{"FrontInfinite",
                   [](MumbleLink& l, Sources&) { setVector(l.cameraFront, kInf, 0, 1); }},
        BrokenCase{"PositionNaN",
                   [](MumbleLink& l, Sources&) { setVector(l.cameraPosition, 0, 0, kNaN); }},
        BrokenCase{"PositionOverflowsAsInches",
                   [](MumbleLink& l, Sources&) { setVector(l.cameraPosition, 3e38f, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing top is no reason to refuse the frame: up falls back to the world's, which is -z in
// game axes.
TEST_F(CameraTest, ZeroTopUsesWorldUp) {
  setVector(link.cameraTop, 0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(update());
  EXPECT_EQ(camera().up, glm::vec3(0.0f, 0.0f, -1.0f));
  EXPECT_TRUE(finite(camera().viewProjection));
}

struct ParallelCase {
  const char* name;
  float front[3];  // MumbleLink axes
  float top[3];
};

class CameraParallelTest : public CameraTest, public ::testing::WithParamInterface<ParallelCase> {};

// A top along the view direction gives no side axis; the camera must still be
// a camera, not NaN matrices that draw garbage (or nothing) for the frame.
TEST_P(CameraParallelTest, GivesFiniteMatricesAndAStraightAheadCentre) {
  const ParallelCase& c = GetParam();
  setVector(link.cameraFront, c.front[0], c.front[1], c.front[2]);
  setVector(link.cameraTop, c.top[0], c.top[1], c.top[2]);
  ASSERT_TRUE(update());
  EXPECT_TRUE(finite(camera().view));
  EXPECT_TRUE(finite(camera().viewProjection));
  // The cross product of two unit vectors has length 1 just when they are perpendicular, so up has
  // been straightened against forward.
  EXPECT_NEAR(glm::length(glm::cross(camera().up, camera().forward)), 1.0f, 1e-5f);

  // The camera sits at the origin, so forward * 100 lies on its axis and must land at the middle
  // of the target, (500, 250), whatever roll was picked for the missing top.
  setMomentTarget(1000, 500);
  const ScreenPoint ahead = worldToScreen(camera().forward * 100.0f);
  EXPECT_TRUE(ahead.visible);
  EXPECT_NEAR(ahead.x, 500.0f, 1e-2f);
  EXPECT_NEAR(ahead.y, 250.0f, 1e-2f);
}

// When looking straight down or up, the world's up is itself parallel to the front, so the
// fallback for a zero top gives no side axis either and another up is needed. An infinite top is
// just as unusable, since its cross product with the front holds a NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraParallelTest,
    ::testing::Values(ParallelCase{"TopAlongFront", {0, 0, 1}, {0, 0, 2}},
                      ParallelCase{"TopAgainstFront", {1, 0, 0}, {-1, 0, 0}},
                      ParallelCase{"LookingDownTopAlongFront", {0, -1, 0}, {0, -1, 0}},
                      ParallelCase{"LookingDownNoTop", {0, -1, 0}, {0, 0, 0}},
                      ParallelCase{"LookingUpNoTop", {0, 1, 0}, {0, 0, 0}},
                      ParallelCase{"TopInfinite", {0, 0, 1}, {0, kInf, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// An identity text and a display size, with the interface scale and the vertical field of view in
// radians they must give.
struct IdentityCase {
  const char* name;
  std::u16string identity;
  float width, height;
  float scale;
  float fieldOfView;
};

class CameraIdentityTest : public CameraTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(CameraIdentityTest, GivesInterfaceScaleAndFieldOfView) {
  const IdentityCase& c = GetParam();
  setIdentity(c.identity);
  sources.displayWidth = c.width;
  sources.displayHeight = c.height;
  ASSERT_TRUE(update());
  EXPECT_FLOAT_EQ(uiScale(), c.scale);
  EXPECT_FLOAT_EQ(camera().fieldOfView, c.fieldOfView);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraIdentityTest,
    ::testing::Values(
        IdentityCase{"LargestOnABigDisplay", u"{\"uisz\":3}", 2560, 1440, 1.22f, 1.222f},
        IdentityCase{"LargestOnASmallDisplay", u"{\"uisz\":3}", 800, 600, 0.953125f, 1.222f},
        IdentityCase{"SmallOnAnExactDisplay", u"{\"uisz\":0}", 1024, 768, 0.9f, 1.222f},
        IdentityCase{"LargeNarrowDisplay", u"{\"uisz\":2}", 512, 768, 0.5f * 1.11f, 1.222f},
        IdentityCase{"UnknownSize", u"{\"uisz\":7}", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"SizeAsText", u"{\"uisz\":\"3\"}", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"HugeSize", u"{\"uisz\":18446744073709551615}", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"FieldOfView", u"{\"fov\":0.873,\"uisz\":1}", 1920, 1080, 1.0f, 0.873f},
        IdentityCase{"FieldOfViewWhole", u"{\"fov\":1}", 1920, 1080, 1.0f, 1.0f},
        IdentityCase{"FieldOfViewZero", u"{\"fov\":0}", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"FieldOfViewHalfATurn", u"{\"fov\":3.5}", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"NonAsciiName", u"{\"name\":\"Zo\u00eb \u0141\u00f3d\u017a\",\"uisz\":2}", 1920,
                     1080, 1.11f, 1.222f},
        IdentityCase{"NotJson", u"{\"uisz\":3", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"NotAnObject", u"[3]", 1920, 1080, 1.0f, 1.222f},
        IdentityCase{"Empty", u"", 1920, 1080, 1.0f, 1.222f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraTest, IdentityFillingItsWholeRoomIsStillRead) {
  std::u16string text = u"{\"uisz\":3,\"pad\":\"";
  // The opening takes 17 characters and the closing quote and brace take 2, which leaves 237 for
  // padding.
  text += std::u16string(256 - text.size() - 2, u'x');
  text += u"\"}";
  ASSERT_EQ(text.size(), 256u);  // no terminator fits
  setIdentity(text);
  ASSERT_TRUE(update());
  EXPECT_FLOAT_EQ(uiScale(), 1.22f);
  // The identity stays the same and just the display changes, so the scale must follow the display
  // even when the text has nothing new.
  sources.displayWidth = 800;
  sources.displayHeight = 600;
  ASSERT_TRUE(update());
  EXPECT_FLOAT_EQ(uiScale(), 0.953125f);
}

// Clip depth over w along the view direction: the game's near plane at 8
// inches maps to 0 and about 400,000 inches to 1.
TEST_F(CameraTest, DepthRangeRunsFromEightInchesToFourHundredThousand) {
  // Away from the origin, so the view's translation takes part in the depths.
  setVector(link.cameraPosition, 10.0f, 20.0f, 30.0f);
  ASSERT_TRUE(update());
  const Camera& c = camera();
  const auto depthAt = [&](float distance) {
    const glm::vec4 clip = c.viewProjection * glm::vec4(c.position + c.forward * distance, 1.0f);
    // w must be the distance along the view direction in inches; the tolerance grows with it
    // because float error does.
    EXPECT_NEAR(clip.w, distance, distance * 1e-5f);
    return clip.z / clip.w;
  };
  EXPECT_NEAR(depthAt(8.0f), 0.0f, 1e-4f);
  EXPECT_NEAR(depthAt(400004.0f), 1.0f, 1e-4f);
  // Along this ray depth is close to (d - 8) / d, so 7 inches gives about -0.14 and 1000 inches
  // already about 0.992.
  EXPECT_LT(depthAt(7.0f), 0.0f);
  EXPECT_GT(depthAt(1000.0f), 0.0f);
  EXPECT_LT(depthAt(1000.0f), 1.0f);
}

TEST_F(CameraTest, WorldToScreenPlacesPointsOnTheMomentTarget) {
  ASSERT_TRUE(update());
  setMomentTarget(1920, 1080);
  const ScreenPoint ahead = worldToScreen({0.0f, 500.0f, 0.0f});
  ASSERT_TRUE(ahead.visible);
  EXPECT_NEAR(ahead.x, 960.0f, 1e-2f);
  EXPECT_NEAR(ahead.y, 540.0f, 1e-2f);
  // The point's depth is its distance in inches, not the 0 to 1 clip depth.
  EXPECT_NEAR(ahead.depth, 500.0f, 1e-2f);

  // Looking north with z down: east is to the right, up (game -z) is up the screen.
  const ScreenPoint east = worldToScreen({100.0f, 500.0f, 0.0f});
  const ScreenPoint above = worldToScreen({0.0f, 500.0f, -100.0f});
  EXPECT_GT(east.x, 960.0f);
  EXPECT_NEAR(east.y, 540.0f, 1e-2f);
  EXPECT_LT(above.y, 540.0f);
  EXPECT_NEAR(above.x, 960.0f, 1e-2f);

  // The vertical field of view spans the target's height.
  const float edge = 500.0f * std::tan(kDefaultFieldOfView * 0.5f);
  EXPECT_NEAR(worldToScreen({0.0f, 500.0f, -edge}).y, 0.0f, 0.1f);
}

TEST_F(CameraTest, PointBehindTheCameraIsNotVisible) {
  ASSERT_TRUE(update());
  setMomentTarget(1920, 1080);
  EXPECT_FALSE(worldToScreen({0.0f, -500.0f, 0.0f}).visible);
  EXPECT_FALSE(worldToScreen({0.0f, 0.0f, 0.0f}).visible);  // at the eye: w = 0
}

// The ratio of the two projection scales is the aspect: the vertical one is the cotangent of half
// the field of view, and the horizontal one is that divided by the aspect. Going back to 0 shows
// that an earlier mask aspect is not remembered.
TEST_F(CameraTest, MaskAspectWinsOverTheDisplayWhenKnown) {
  sources.maskAspect = 2.0f;
  ASSERT_TRUE(update());
  EXPECT_FLOAT_EQ(camera().projection[1][1] / camera().projection[0][0], 2.0f);
  sources.maskAspect = 0.0f;
  ASSERT_TRUE(update());
  EXPECT_FLOAT_EQ(camera().projection[1][1] / camera().projection[0][0], 1920.0f / 1080.0f);
}

struct SphereCase {
  const char* name;
  glm::vec3 centre;
  float radius;
  bool visible;
};

class CameraSphereTest : public CameraTest, public ::testing::WithParamInterface<SphereCase> {};

// No moment target is set here: the test needs just the camera.
TEST_P(CameraSphereTest, TellsWhetherASphereCanShow) {
  ASSERT_TRUE(update());
  EXPECT_EQ(sphereVisible(GetParam().centre, GetParam().radius), GetParam().visible);
}

// The side planes decide by distance. With a 16:9 view, the centre at (5000, 1000, 0) is about
// 2350 inches outside the right plane, so a radius of 10 misses and 4500 reaches in. The sphere 50
// inches behind with radius 100 extends 50 inches ahead. A sphere a million inches away still
// counts as visible, so the far plane must not cull.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraSphereTest,
    ::testing::Values(SphereCase{"Ahead", {0, 1000, 0}, 10, true},
                      SphereCase{"Behind", {0, -1000, 0}, 10, false},
                      SphereCase{"BehindReachingForward", {0, -50, 0}, 100, true},
                      SphereCase{"FarRight", {5000, 1000, 0}, 10, false},
                      SphereCase{"RightReachingIn", {5000, 1000, 0}, 4500, true},
                      SphereCase{"FarAbove", {0, 1000, -5000}, 10, false},
                      SphereCase{"BeyondTheFarPlane", {0, 1e6f, 0}, 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraTest, ScreenSizeAndTextSizeFollowTheMomentTarget) {
  setIdentity(u"{\"uisz\":1}");
  sources.displayWidth = 1280;
  sources.displayHeight = 720;
  ASSERT_TRUE(update());
  // Outside a moment there is no target.
  EXPECT_EQ(screenSize(), glm::vec2(0.0f));
  EXPECT_EQ(baseTextPx(), 0.0f);

  setMomentTarget(2560, 1440);  // two pixels per interface unit
  EXPECT_EQ(screenSize(), glm::vec2(1280.0f, 720.0f));
  // 720 / 768 is 0.9375, so 12 units shrink to 11.25, and two pixels per unit make 22.5 pixels.
  EXPECT_FLOAT_EQ(baseTextPx(), 12.0f * (720.0f / 768.0f) * 2.0f);

  // Without a camera a moment's pixels count as interface units.
  link.tick = 0;
  EXPECT_FALSE(update());
  EXPECT_EQ(screenSize(), glm::vec2(2560.0f, 1440.0f));
  EXPECT_EQ(baseTextPx(), 0.0f);
}

// Other bits may be set at the same time, so the test has to mask bit 0 rather than compare the
// whole word.
TEST_F(CameraTest, MapOpenIsBitZeroOfTheInterfaceState) {
  link.uiState = 0x40;  // in combat only
  ASSERT_TRUE(update());
  EXPECT_FALSE(isMapOpen());
  link.uiState = 0x41;
  ASSERT_TRUE(update());
  EXPECT_TRUE(isMapOpen());
  resetCamera();
  EXPECT_FALSE(isMapOpen());
}

}  // namespace

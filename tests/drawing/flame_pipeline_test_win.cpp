// Flames and smoke drawn on Wine's device in the harness's scene: the world 300
// inches ahead on the left half, the far plane on the right. A flame adds light
// and nothing else, the world the game drew in front of it hides it, and the
// game gets back every binding it had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/flame_pipeline.h"
#include "drawing/graphics.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
using tsn::testing::GpuHarness;
using Frame = std::vector<std::uint32_t>;

constexpr std::uint32_t kBackground = 0x80302010u;  // alpha 0x80: flames keep it
constexpr std::uint32_t kSize = GpuHarness::kSize;

int channelOf(std::uint32_t colour, int i) { return static_cast<int>((colour >> (8 * i)) & 0xFF); }

class FlameGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(gpu_.device(), gpu_.context());
    ASSERT_TRUE(startGraphics(&gpu_.mumbleLink()));
    ASSERT_TRUE(flamePipeline().loaded()) << flamePipeline().status();
  }
  void TearDown() override {
    stopGraphics();
    tsn::world_drawing::useDevice(nullptr, nullptr);
  }

  // One moment of the game's frame with the calls in it; the game's bindings
  // after it are those before it.
  template <class Calls>
  Frame draw(Calls calls, const char* picture) {
    gpu_.bindGameState(kBackground);
    const auto before = tsn::testing::snapshotContext(gpu_.context());
    gpu_.beginMoment();
    calls();
    endMoment();
    gpu_.endMoment();
    const auto after = tsn::testing::snapshotContext(gpu_.context());
    EXPECT_TRUE(before == after) << tsn::testing::differences(before, after);
    const std::string name(picture);
    gpu_.writePng(L"" TSN_TEST_OUTPUT "/pictures/flames/" + std::wstring(name.begin(), name.end()) + L".png");
    return gpu_.pixels();
  }

  // A point 1000 inches ahead, on the left (near world) or right (far) half,
  // whichever way the camera's axes turn it.
  glm::vec3 ahead(bool onTheRight) {
    gpu_.beginMoment();
    const glm::vec4 clip = camera().viewProjection * glm::vec4(1000, 300, 0, 1);
    gpu_.endMoment();
    const bool plusIsRight = clip.x / clip.w > 0.0f;
    return {1000, onTheRight == plusIsRight ? 300.0f : -300.0f, 0};
  }

  GpuHarness gpu_;
};

Flame flameAt(const glm::vec3& base) {
  // Its base 250 inches below the eye (z points down), reaching 500 above that.
  return Flame{base + glm::vec3(0, 0, 250), 300, 500, 0xFF40C0FFu, 0xFF0040FFu, 1.5f};
}

TEST_F(FlameGpuTest, AFlameBeforeTheFarWorldOnlyAddsLight) {
  const Flame flame = flameAt(ahead(true));
  const Frame frame = draw([&] { drawFlames({&flame, 1}); }, "flame_far");
  int brighter = 0, darker = 0, alphaChanged = 0;
  for (std::uint32_t pixel : frame) {
    bool anyBrighter = false;
    for (int i = 0; i < 3; ++i) {
      darker += channelOf(pixel, i) < channelOf(kBackground, i);
      anyBrighter |= channelOf(pixel, i) > channelOf(kBackground, i) + 8;
    }
    brighter += anyBrighter;
    alphaChanged += (pixel >> 24) != (kBackground >> 24);
  }
  EXPECT_GT(brighter, 20);
  EXPECT_EQ(darker, 0);
  EXPECT_EQ(alphaChanged, 0);
}

TEST_F(FlameGpuTest, AFlameBehindTheNearWorldIsGone) {
  const Flame flame = flameAt(ahead(false));
  const Frame frame = draw([&] { drawFlames({&flame, 1}); }, "flame_near");
  int touched = 0;
  for (std::uint32_t pixel : frame) touched += pixel != kBackground;
  EXPECT_EQ(touched, 0);
}

TEST_F(FlameGpuTest, APlumeShowsOnlyOnceItHasExistedLongerThanItsPuffs) {
  struct Case {
    const char* name;
    float time;
    bool shows;
  };
  const Case cases[] = {{"time 0 draws nothing", 0.0f, false}, {"a minute old", 60.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmokePlume plume{ahead(true) + glm::vec3(0, 0, 250), 450, 260, {20, 0}, c.time, 0xFFC0C0C0u, 1.0f};
    const Frame frame = draw([&] { drawSmokePlumes({&plume, 1}); }, c.shows ? "smoke" : "smoke_time_0");
    int touched = 0, alphaChanged = 0;
    for (std::uint32_t pixel : frame) {
      touched += pixel != kBackground;
      alphaChanged += (pixel >> 24) != (kBackground >> 24);
    }
    EXPECT_EQ(touched > 20, c.shows) << touched;
    EXPECT_EQ(alphaChanged, 0);
  }
}

}  // namespace

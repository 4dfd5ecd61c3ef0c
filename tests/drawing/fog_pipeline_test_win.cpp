// The fog drawn on Wine's device over a flat floor seen from above, its bottom
// rows open to the sky: what the fog lets through and what it scatters are
// checked against the fog's own law, pixel by pixel, and the game gets back
// every binding it had. The frames are kept as PNGs under the test's build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/fog_pipeline.h"
#include "drawing/graphics.h"
#include "fixtures/gpu_floor_scene_win.h"
#include "fixtures/gpu_harness_win.h"

namespace {

using namespace tsn::graphics;
using tsn::testing::channel;
using tsn::testing::coloursNear;
using tsn::testing::GpuFloorScene;
using Frame = std::vector<std::uint32_t>;

constexpr std::uint32_t kSkyRows = 64;
constexpr std::uint32_t kBackground = 0x40503020u;  // alpha 0x40: the fog keeps it
constexpr std::uint32_t kFogColour = 0xFFE0C8B0u;
constexpr float kDensity = 0.0002f;
constexpr float kSkyDistance = 20000.0f;

// The floor map: one height everywhere.
std::vector<float> floorOf(float height) { return std::vector<float>(kFogFloorCount, height); }

// Every height far above the scene (z points down): h is 0 wherever the fog
// is, so the fog is even, of the full density.
const float kAboveEverything = -5000.0f;

FogSettings evenFog(const std::vector<float>& floor) {
  FogSettings fog{};
  fog.colour = kFogColour;
  fog.density = kDensity;
  fog.floor = floor.data();
  fog.floorCount = floor.size();
  fog.floorFirstCorner = {-3000, -3000};
  fog.floorSecondCorner = {3000, 3000};
  fog.opacity = 0.0f;
  fog.windDirection = {1, 0};
  fog.value = 0.0f;
  fog.distance = 600.0f;
  fog.mode = 1;
  return fog;
}

// One channel laid over by fog of optical depth tau.
int fogged(int fogChannel, int background, float tau) {
  const float left = std::exp(-tau);
  return static_cast<int>(std::lround(fogChannel * (1.0f - left) + background * left));
}
std::uint32_t foggedColour(std::uint32_t background, float tau) {
  std::uint32_t out = background & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    out |= static_cast<std::uint32_t>(fogged(channel(kFogColour, i), channel(background, i), tau)) << (8 * i);
  }
  return out;
}

class FogGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(scene_.device(), scene_.context());
    ASSERT_TRUE(startGraphics(&scene_.mumbleLink()));
    ASSERT_TRUE(fogPipeline().loaded()) << fogPipeline().status();
    // The game's own bindings that the fog must neither run through nor lose: a
    // geometry shader that drops every triangle, and a sampler on slot 1.
    dropsEverything_ = tsn::testing::geometryShaderThatDropsEverything(scene_.device());
    ASSERT_NE(dropsEverything_, nullptr);
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_MIRROR;
    sampler.MaxLOD = 3.0f;
    ASSERT_EQ(scene_.device()->CreateSamplerState(&sampler, &gameSampler_), S_OK);
    // And a view of its own on pixel resource 3.
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = texture.Height = 1;
    texture.MipLevels = texture.ArraySize = 1;
    texture.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    texture.SampleDesc.Count = 1;
    texture.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> gameTexture;
    ASSERT_EQ(scene_.device()->CreateTexture2D(&texture, nullptr, &gameTexture), S_OK);
    ASSERT_EQ(scene_.device()->CreateShaderResourceView(gameTexture.Get(), nullptr, &gameView_), S_OK);
  }
  void TearDown() override {
    stopGraphics();
    tsn::world_drawing::useDevice(nullptr, nullptr);
  }

  // One moment on a fresh floor drawing the fog; the game's bindings after it
  // are those before it.
  Frame draw(const FogSettings& fog, const std::string& picture) {
    scene_.clear(kBackground);
    scene_.context()->GSSetShader(dropsEverything_.Get(), nullptr, 0);
    scene_.context()->PSSetSamplers(1, 1, gameSampler_.GetAddressOf());
    scene_.context()->PSSetShaderResources(3, 1, gameView_.GetAddressOf());
    const auto before = tsn::testing::snapshotContext(scene_.context());
    scene_.beginMoment();
    drawFog(fog);
    endMoment();
    scene_.endMoment();
    const auto after = tsn::testing::snapshotContext(scene_.context());
    EXPECT_TRUE(before == after) << tsn::testing::differences(before, after);
    scene_.context()->GSSetShader(nullptr, nullptr, 0);
    ID3D11ShaderResourceView* none = nullptr;
    scene_.context()->PSSetShaderResources(3, 1, &none);
    Frame frame = scene_.readBack();
    scene_.savePng(std::string(TSN_TEST_OUTPUT) + "/pictures/fog/" + picture + ".png");
    return frame;
  }
  static std::uint32_t at(const Frame& frame, std::uint32_t x, std::uint32_t y) {
    return frame[static_cast<std::size_t>(y) * GpuFloorScene::kSize + x];
  }
  // How far the ray through a pixel runs, to the surface or the sky.
  float rayLength(std::uint32_t x, std::uint32_t y) const {
    if (scene_.isSky(y)) return kSkyDistance;
    return glm::length(scene_.worldAt(x, y) - camera().position);
  }
  // Whether the ray through a pixel, and the surface at its end, stay outside
  // a sphere.
  bool rayMisses(std::uint32_t x, std::uint32_t y, const glm::vec3& centre, float radius) const {
    const glm::vec3 from = camera().position;
    const glm::vec3 to = scene_.isSky(y) ? from + glm::normalize(scene_.worldAt(x, y) - from) * kSkyDistance
                                         : scene_.worldAt(x, y);
    const glm::vec3 along = to - from;
    const float t = std::clamp(glm::dot(centre - from, along) / glm::dot(along, along), 0.0f, 1.0f);
    return glm::length(from + along * t - centre) > radius;
  }

  GpuFloorScene scene_{kSkyRows};
  Microsoft::WRL::ComPtr<ID3D11GeometryShader> dropsEverything_;
  Microsoft::WRL::ComPtr<ID3D11SamplerState> gameSampler_;
  Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> gameView_;
};

// ---------------------------------------------------------------------------
// Even fog of one density
// ---------------------------------------------------------------------------

TEST_F(FogGpuTest, EvenFogLetsThroughWhatItsDensityAndTheRayLengthSay) {
  const std::vector<float> floor = floorOf(kAboveEverything);
  const Frame frame = draw(evenFog(floor), "even");
  int wrong = 0, checked = 0, sky = 0;
  for (std::uint32_t y = 2; y < GpuFloorScene::kSize; y += 6) {
    for (std::uint32_t x = 2; x < GpuFloorScene::kSize; x += 6) {
      const std::uint32_t expected = foggedColour(kBackground, kDensity * rayLength(x, y));
      const std::uint32_t seen = at(frame, x, y);
      ++checked;
      sky += scene_.isSky(y);
      if (!coloursNear(seen, expected, 2)) {
        if (++wrong < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << seen << " against " << expected;
      }
    }
  }
  EXPECT_GT(sky, 50);
  EXPECT_GT(checked - sky, 500);
  EXPECT_EQ(wrong, 0);
  // The fog is plainly there: a floor pixel is 18 % of the way to the fog's colour.
  EXPECT_GT(channel(at(frame, 128, 60), 0), channel(kBackground, 0) + 20);
}

TEST_F(FogGpuTest, AtFullOpacityTheSkyTakesTheFogsColour) {
  const std::vector<float> floor = floorOf(kAboveEverything);
  FogSettings fog = evenFog(floor);
  fog.opacity = 1.0f;
  const Frame frame = draw(fog, "even_opaque_sky");
  const std::uint32_t fogOnBackground = (kFogColour & 0x00FFFFFFu) | (kBackground & 0xFF000000u);
  for (std::uint32_t x = 4; x < GpuFloorScene::kSize; x += 20) {
    EXPECT_TRUE(coloursNear(at(frame, x, GpuFloorScene::kSize - 10), fogOnBackground, 2)) << x;
  }
  // The opacity is the sky's: the floor is fogged as before.
  EXPECT_TRUE(coloursNear(at(frame, 128, 60), foggedColour(kBackground, kDensity * rayLength(128, 60)), 2));
}

TEST_F(FogGpuTest, AFloorBelowTheSceneThinsTheFogAboveIt) {
  // 5000 inches below the floor: the fog there is density × e^(-5000/600).
  const std::vector<float> low = floorOf(5000.0f);
  const Frame frame = draw(evenFog(low), "floor_below");
  const std::vector<float> high = floorOf(kAboveEverything);
  const Frame even = draw(evenFog(high), "floor_above");
  const int thin = channel(at(frame, 128, 60), 0) - channel(kBackground, 0);
  const int full = channel(at(even, 128, 60), 0) - channel(kBackground, 0);
  EXPECT_LE(thin, 2);
  EXPECT_GT(full, 20);
}

TEST_F(FogGpuTest, PatchyFogIsBrokenUpAndNeverThickerThanEvenFog) {
  const std::vector<float> floor = floorOf(kAboveEverything);
  FogSettings fog = evenFog(floor);
  fog.mode = 0;
  fog.drift = {-117.138626f, -56.37855f, 0};
  const Frame frame = draw(fog, "patchy");
  int thicker = 0, thinner = 0;
  for (std::uint32_t y = 0; y < GpuFloorScene::kSize - kSkyRows; y += 4) {
    for (std::uint32_t x = 0; x < GpuFloorScene::kSize; x += 4) {
      const int even = fogged(channel(kFogColour, 0), channel(kBackground, 0), kDensity * rayLength(x, y));
      const int seen = channel(at(frame, x, y), 0);
      thicker += seen > even + 2;
      thinner += seen < even - 4;
    }
  }
  EXPECT_EQ(thicker, 0) << "the noise only ever takes fog away";
  EXPECT_GT(thinner, 100) << "the noise breaks the fog up";
}

// ---------------------------------------------------------------------------
// Lamps
// ---------------------------------------------------------------------------

struct LampCase {
  const char* name;
  float coneAngle;
};

TEST_F(FogGpuTest, ALampBrightensTheFogAroundItAndNothingBeyondItsReach) {
  const std::vector<float> floor = floorOf(kAboveEverything);
  const Frame unlit = draw(evenFog(floor), "unlit");
  const LampCase cases[] = {{"a lamp all round", 3.14159265f}, {"a spot pointing down", 0.6f}};
  for (const LampCase& c : cases) {
    SCOPED_TRACE(c.name);
    FogLight lamp{};
    lamp.position = {-250, 80, -150};  // 150 inches above the floor
    lamp.size = 40;
    lamp.reach = 350;
    lamp.colour = 0xFF40A0FFu;
    lamp.intensity = 3;
    lamp.direction = {0, 0, 1};
    lamp.coneAngle = c.coneAngle;
    FogSettings fog = evenFog(floor);
    fog.lights = &lamp;
    fog.lightCount = 1;
    const Frame lit = draw(fog, std::string("lamp_") + (c.coneAngle > 3 ? "round" : "spot"));

    const glm::ivec2 below = scene_.pixelOf({lamp.position.x, lamp.position.y});
    const std::uint32_t litBelow = at(lit, below.x, below.y);
    const std::uint32_t unlitBelow = at(unlit, below.x, below.y);
    EXPECT_GT(channel(litBelow, 0), channel(unlitBelow, 0) + 10) << std::hex << litBelow;
    EXPECT_EQ(litBelow >> 24, unlitBelow >> 24) << "alpha kept";

    int beyond = 0, changed = 0;
    for (std::uint32_t y = 0; y < GpuFloorScene::kSize; y += 3) {
      for (std::uint32_t x = 0; x < GpuFloorScene::kSize; x += 3) {
        if (!rayMisses(x, y, lamp.position, lamp.reach + 1.0f)) continue;
        ++beyond;
        changed += at(lit, x, y) != at(unlit, x, y);
      }
    }
    EXPECT_GT(beyond, 2000);
    EXPECT_EQ(changed, 0) << "pixels whose ray stays beyond the reach are exactly as unlit";
  }
}

// A patchy fog and its lamps holding NaNs wherever they can still be drawn
// show what the same fog with each clamp's lower end (0 where nothing is
// clamped) shows. No drift, so the noise stands still whatever the clock.
TEST_F(FogGpuTest, AFogOfNaNsDrawsAsTheFogOfItsLowerEnds) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // A pack's floor with a row of NaN heights, and its twin with that row at 0.
  std::vector<float> floor = floorOf(kAboveEverything);
  std::vector<float> nanFloor = floor;
  for (std::uint32_t x = 0; x < kFogFloorSize; ++x) {
    floor[kFogFloorSize * (kFogFloorSize / 2) + x] = 0.0f;
    nanFloor[kFogFloorSize * (kFogFloorSize / 2) + x] = kNaN;
  }
  FogLight lamps[2]{};
  for (FogLight& lamp : lamps) {
    lamp.position = {-250, 80, -150};
    lamp.size = 40;
    lamp.reach = 350;
    lamp.colour = 0xFF40A0FFu;
    lamp.intensity = 3;
    lamp.direction = {0, 0, 1};
    lamp.coneAngle = 0.6f;
  }
  lamps[1].position = {150, -60, -150};
  FogSettings lower = evenFog(floor);
  lower.mode = 0;
  lower.density = kDensity * 4;
  lower.opacity = 0.3f;
  lower.value = 0.002f;
  lower.lights = lamps;
  lower.lightCount = 2;
  FogLight nanLamps[2] = {lamps[0], lamps[1]};
  FogSettings nan = lower;
  nan.lights = nanLamps;
  nan.floor = nanFloor.data();
  nan.drift = {kNaN, kNaN, kNaN};
  lower.drift = {0, 0, 0};
  nan.point = {kNaN, kNaN};
  nan.pointHeight = kNaN;
  lower.point = {0, 0};
  lower.pointHeight = 0;
  nan.windDirection = {kNaN, 0};
  lower.windDirection = {1, 0};
  nan.distance = kNaN;
  lower.distance = 1;
  // The second lamp: its intensity, direction, cone and reach.
  nanLamps[1].intensity = kNaN;
  lamps[1].intensity = 0;
  nanLamps[0].direction = {kNaN, 0, 1};
  lamps[0].direction = {0, 0, 1};
  nanLamps[0].coneAngle = kNaN;
  lamps[0].coneAngle = 0;
  nanLamps[0].reach = kNaN;
  lamps[0].reach = lamps[0].size;

  const Frame fromNaN = draw(nan, "fog_of_nans");
  const Frame fromLower = draw(lower, "fog_of_lower_ends");
  ASSERT_EQ(fromNaN.size(), fromLower.size());
  int differing = 0, fogged = 0;
  for (std::size_t i = 0; i < fromNaN.size(); ++i) {
    differing += fromNaN[i] != fromLower[i];
    fogged += fromLower[i] != kBackground;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(fogged, static_cast<int>(fromLower.size() / 2)) << "the fog still draws";
}

// ---------------------------------------------------------------------------
// What draws nothing, and the floor's upload
// ---------------------------------------------------------------------------

TEST_F(FogGpuTest, WithoutAFloorMapOrAFarPlaneThePictureIsLeftAsItWas) {
  std::vector<float> shortFloor(kFogFloorCount - 1, kAboveEverything);
  struct Case {
    const char* name;
    const float* floor;
    std::uint64_t count;
    float farPlane;
    const char* status;
  };
  const Case cases[] = {
      {"a floor of 16383 heights", shortFloor.data(), shortFloor.size(), GpuFloorScene::kFarPlane,
       "The fog has no floor map."},
      {"a null floor", nullptr, kFogFloorCount, GpuFloorScene::kFarPlane, "The fog has no floor map."},
      {"no far plane", shortFloor.data(), kFogFloorCount - 1, 0.0f, "The game's far plane is not known yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogSettings fog = evenFog(shortFloor);
    fog.floor = c.floor;
    fog.floorCount = c.count;
    scene_.moment().farPlane = c.farPlane;
    const Frame frame = draw(fog, "nothing");
    scene_.moment().farPlane = GpuFloorScene::kFarPlane;
    EXPECT_EQ(fogPipeline().status(), c.status);
    int touched = 0;
    for (std::uint32_t pixel : frame) touched += pixel != kBackground;
    EXPECT_EQ(touched, 0);
  }
}

TEST_F(FogGpuTest, TheFloorIsUploadedAgainOnlyFromANewArray) {
  std::vector<float> floor = floorOf(kAboveEverything);
  const Frame first = draw(evenFog(floor), "floor_first");
  // Changed in place: the same array, so the fog keeps the floor it had.
  std::fill(floor.begin(), floor.end(), 5000.0f);
  const Frame inPlace = draw(evenFog(floor), "floor_in_place");
  EXPECT_EQ(inPlace, first);
  // A new array with the new heights changes the picture.
  const std::vector<float> moved = floor;
  const Frame renewed = draw(evenFog(moved), "floor_new_array");
  EXPECT_NE(renewed, first);
  EXPECT_LE(channel(at(renewed, 128, 60), 0), channel(kBackground, 0) + 2) << "the fog thinned";
}

}  // namespace

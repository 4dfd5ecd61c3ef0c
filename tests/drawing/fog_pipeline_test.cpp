// The fog's noise volume, its choice of lights and its constants, as the
// pipeline makes them before anything reaches the device.
#include "drawing/fog_pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include <glm/matrix.hpp>

#include "drawing/camera.h"
#include "drawing/not_finite.h"

namespace {

using namespace tsn::graphics;

// std::clamp hands a NaN back, because both of its comparisons are false. The cases that feed this
// value in therefore prove that a clamped field takes its lower end by some other route.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The whole volume is built once and judged by its extremes and its seams. Both 0 and 255 must
// occur, so noise that uses only part of the byte range fails even if it tiles well.
TEST(FogNoise, SpansEveryByteAndTilesAcrossEachAxis) {
  const std::vector<std::uint8_t> noise = fogNoise();
  constexpr std::uint32_t n = kFogNoiseSize;
  ASSERT_EQ(noise.size(), std::size_t{n} * n * n);
  EXPECT_EQ(*std::min_element(noise.begin(), noise.end()), 0);
  EXPECT_EQ(*std::max_element(noise.begin(), noise.end()), 255);

  // x runs fastest, then y, then z: with 64 voxels a side, (1, 2, 3) is byte (3 * 64 + 2) * 64 + 1
  // = 12417. The byte comes back as an int so that the difference of two voxels can be negative
  // before abs.
  const auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return static_cast<int>(noise[(std::size_t{z} * n + y) * n + x]);
  };
  // Along one axis: the largest step between neighbours inside the volume, and
  // across the wrap from 63 back to 0.
  struct Axis {
    const char* name;
    int dx, dy, dz;
  };
  // One loop serves all three axes: a and b pick a line through the volume, and i walks along it.
  // Exactly one of dx, dy and dz is set, and voxel() uses it to decide which coordinate moves.
  for (const Axis& axis : {Axis{"x", 1, 0, 0}, Axis{"y", 0, 1, 0}, Axis{"z", 0, 0, 1}}) {
    SCOPED_TRACE(axis.name);
    int inside = 0, acrossWrap = 0;
    for (std::uint32_t a = 0; a < n; ++a) {
      for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t i = 0; i < n; ++i) {
          const auto voxel = [&](std::uint32_t along) {
            return axis.dx ? at(along, a, b) : axis.dy ? at(a, along, b) : at(a, b, along);
          };
          // At i = 63 the remainder brings the neighbour back to 0, so this same line also
          // measures the step over the seam, which the branch below keeps apart from the 63 steps
          // inside.
          const int step = std::abs(voxel((i + 1) % n) - voxel(i));
          if (i + 1 < n) {
            inside = std::max(inside, step);
          } else {
            acrossWrap = std::max(acrossWrap, step);
          }
        }
      }
    }
    EXPECT_GT(inside, 0);
    // A repeating texture shows no seam if the step from the last voxel to the first is no larger
    // than steps found elsewhere along that axis. The bound comes from the volume itself, so it
    // needs no tuned threshold.
    EXPECT_LE(acrossWrap, inside);
  }
}

// The expected value is computed here step by step instead of through the pipeline's own code, so
// a change to the seed, a shift or a multiplier shows up. Corner (0, 0, 0) leaves the octave's
// seed as the only input.
TEST(FogNoise, LatticeValuesFollowTheHashOfEachOctave) {
  // Octave 0's seed is 0: the corner (0, 0, 0) hashes 0 to 0.
  EXPECT_EQ(fogLatticeValue(0, 0, 0, 0), 0.0f);
  // Octave 1's seed is -0x61C88647 = 0x9E3779B9, worked out by hand.
  std::uint32_t h = 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  // The low 24 bits are divided by 2^24 - 1, which makes both 0 and 1 reachable. A float holds
  // every 24-bit integer exactly, so the comparison can be exact too.
  EXPECT_EQ(fogLatticeValue(1, 0, 0, 0), static_cast<float>(h & 0xFFFFFFu) / 16777215.0f);
  for (std::uint32_t octave = 0; octave < 4; ++octave) {
    const float value = fogLatticeValue(octave, 3, 5, 7);
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 1.0f);
  }
}

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

FogLight lightAt(float x) {
  // With the camera at the origin, x alone sets the distance and also tells one light from another
  // after packing. Size 10 and reach 100 already satisfy the clamps, so a test sees only the
  // changes it makes itself.
  FogLight light{};
  light.position = {x, 0, 0};
  light.size = 10;
  light.reach = 100;
  light.intensity = 1;
  light.direction = {0, 0, 1};
  return light;
}

Camera cameraAtOrigin() {
  Camera view;
  view.valid = true;
  view.position = {0, 0, 0};
  view.forward = {1, 0, 0};
  return view;
}

MomentState momentOf(int width, int height, float farPlane) {
  MomentState moment;
  moment.width = width;
  moment.height = height;
  moment.farPlane = farPlane;
  return moment;
}

// The packed lights' x positions, in order.
std::vector<float> packedX(const std::vector<FogLight>& lights) {
  // The record only borrows the vector's storage, which has to live until fogConstants returns.
  // Reading stops at the packed lightCount, so a light that was left out shortens the result
  // instead of appearing as a blank entry.
  FogSettings fog{};
  fog.lights = lights.data();
  fog.lightCount = lights.size();
  const FogConstants constants = fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 0.0);
  std::vector<float> xs;
  for (std::uint32_t i = 0; i < constants.lightCount; ++i) xs.push_back(constants.lights[i].position[0]);
  return xs;
}

struct LightChoiceCase {
  const char* name;
  std::vector<float> given;  // x of each light; the camera at the origin
  std::vector<float> packed;
};

// The step may be negative: range(400, 40, -10) runs 400, 390, ... 10, and range(10, 32, 10) runs
// 10, 20, ... 320.
std::vector<float> range(int first, int count, int step) {
  std::vector<float> xs;
  for (int i = 0; i < count; ++i) xs.push_back(static_cast<float>(first + i * step));
  return xs;
}
// The value goes in front of index at and the rest move up: with(range(320, 32, -10), 5, kNaN) is
// 320 to 280, the NaN, then 270 to 10, 33 entries in all.
std::vector<float> with(std::vector<float> xs, std::size_t at, float value) {
  xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(at), value);
  return xs;
}

// Sorting by distance happens only when more than 32 lights are given; up to that number the
// caller's order stays. A NaN light still counts towards the number given, so 31 good lights and
// one NaN make 32 and are packed unsorted, while 32 good ones and one NaN make 33 and come out
// nearest first.
TEST(FogLights, TheNearestThirtyTwoAreKeptAndNothingNotFiniteReachesTheShader) {
  // 40 lights from 400 down to 10 inches away: the 32 nearest, nearest first.
  const LightChoiceCase cases[] = {
      {"of 40, the 32 nearest, nearest first", range(400, 40, -10), range(10, 32, 10)},
      {"32 keep their order", range(400, 32, -10), range(400, 32, -10)},
      {"of 33, one at NaN counts as the farthest", with(range(320, 32, -10), 5, kNaN),
       range(10, 32, 10)},
      {"of 32, one at NaN: 31 packed in their order", with(range(310, 31, -10), 7, kNaN),
       range(310, 31, -10)},
      {"of 33, one infinitely far", with(range(320, 32, -10), 0, std::numeric_limits<float>::infinity()),
       range(10, 32, 10)},
      {"negative and positive sides alike", {-30, 20, -10}, {-30, 20, -10}},
  };
  for (const LightChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FogLight> lights;
    for (float x : c.given) lights.push_back(lightAt(x));
    // A NaN never equals anything, itself included, so one that slipped through to the packed
    // lights would fail this comparison.
    const std::vector<float> xs = packedX(lights);
    EXPECT_EQ(xs, c.packed);
  }
}

TEST(FogLights, OfEquallyFarLightsTheEarlierIsKept) {
  std::vector<FogLight> lights;
  for (int i = 0; i < 33; ++i) lights.push_back(lightAt(100));
  std::uint32_t chosen[kFogLights];
  // The choice is called directly because these lights are identical: their packed positions could
  // not tell which 33rd was dropped, but the chosen indices can.
  ASSERT_EQ(chooseFogLights(lights, {0, 0, 0}, chosen), kFogLights);
  for (std::uint32_t i = 0; i < kFogLights; ++i) EXPECT_EQ(chosen[i], i);
}

// The count alone must not be believed: with no array behind it, 12 lights have to become 0 before
// anything is read.
TEST(FogLights, ANullPointerCountsAsNoLights) {
  FogSettings fog{};
  fog.lights = nullptr;
  fog.lightCount = 12;
  EXPECT_EQ(fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 0.0).lightCount, 0u);
}

// Size is raised to at least 1 first, then reach to at least that size, which is why a reach of 0
// becomes 1 in one case and 30 in another for a reach of 20. The cone angle is held between 0 and
// pi and stored as its cosine, so 4 gives -1. Directions are normalised: {3, 0, 4} has length 5
// and gives {0.6, 0, 0.8}.
TEST(FogLights, AreClampedAsTheyArePacked) {
  struct Case {
    const char* name;
    FogLight light;
    float size, reach, cone;
    float direction[3];
  };
  const auto makeLight = [](float size, float reach, float cone, glm::vec3 direction) {
    FogLight l = lightAt(50);
    l.size = size;
    l.reach = reach;
    l.coneAngle = cone;
    l.direction = direction;
    return l;
  };
  const float pi = std::numbers::pi_v<float>;
  const Case cases[] = {
      {"a size of 0 gives 1", makeLight(0, 0, 0, {0, 0, 2}), 1, 1, 1, {0, 0, 1}},
      {"the larger of size and reach", makeLight(30, 20, 0, {0, 0, 1}), 30, 30, 1, {0, 0, 1}},
      {"a cone of 4 gives cos pi", makeLight(5, 50, 4, {3, 0, 4}), 5, 50, -1, {0.6f, 0, 0.8f}},
      {"a negative cone gives cos 0", makeLight(5, 50, -1, {0, 1, 0}), 5, 50, 1, {0, 1, 0}},
      {"a zero direction points down", makeLight(5, 50, pi / 2, {0, 0, 0}), 5, 50, std::cos(pi / 2), {0, 0, 1}},
      {"a NaN direction points down", makeLight(5, 50, 0, {kNaN, 0, 0}), 5, 50, 1, {0, 0, 1}},
      {"a NaN reach and cone arrive as their lower ends", makeLight(5, kNaN, kNaN, {0, 0, 1}), 5, 5, 1, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FogSettings fog{};
    fog.lights = &c.light;
    fog.lightCount = 1;
    const FogConstants constants = fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 0.0);
    ASSERT_EQ(constants.lightCount, 1u);
    const FogLightEntry& entry = constants.lights[0];
    // Size and reach are picked from given values and must match exactly; the cosine and the
    // normalised direction are computed, so they get a small tolerance.
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.reach, c.reach);
    EXPECT_NEAR(entry.coneCosine, c.cone, 1e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(entry.direction[i], c.direction[i], 1e-6f);
  }

  // A light whose size is not finite is left out.
  const FogLight lights[] = {makeLight(kNaN, 50, 0, {0, 0, 1}), lightAt(70)};
  FogSettings fog{};
  fog.lights = lights;
  fog.lightCount = 2;
  const FogConstants constants = fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 0.0);
  // The dropped light leaves no gap: the one after it moves into entry 0, and the count matches
  // what was packed.
  ASSERT_EQ(constants.lightCount, 1u);
  EXPECT_EQ(constants.lights[0].position[0], 70.0f);
}

// ---------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------

TEST(FogConstants, HoldTheCameraTheMomentAndTheRecordClampedWhereItMustBe) {
  Camera view = cameraAtOrigin();
  view.position = {10, 20, -30};
  // A scale of 2 with a translation in column 3, glm's place for it. The matrix is not symmetric,
  // so an inverse stored transposed would not give the identity in the product below.
  view.viewProjection = glm::mat4(2.0f);
  view.viewProjection[3] = glm::vec4(1, 2, 3, 1);
  FogSettings fog{};
  fog.colour = 0x80FF4000u;  // alpha byte not used
  fog.density = 7.5f;
  fog.opacity = 1.7f;
  fog.drift = {-117.138626f, -56.37855f, 3};
  fog.point = {5, 6};
  fog.pointHeight = -40;
  fog.windDirection = {0, 0};
  fog.value = -2;
  fog.distance = 0.5f;
  fog.floorFirstCorner = {-100, -200};
  fog.floorSecondCorner = {300, 400};
  const FogConstants c = fogConstants(fog, view, momentOf(1920, 1080, 5000), 3600.5);

  glm::mat4 inverse;
  // The constants hold the inverse as 16 plain floats; copying them straight into a glm matrix
  // also checks that they lie in glm's column order.
  std::memcpy(&inverse[0][0], c.inverseViewProjection, sizeof inverse);
  const glm::mat4 product = view.viewProjection * inverse;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) EXPECT_NEAR(product[col][row], col == row ? 1.0f : 0.0f, 1e-6f);
  }
  EXPECT_EQ(c.cameraPosition[2], -30.0f);
  EXPECT_EQ(c.farPlane, 5000.0f);
  EXPECT_EQ(c.cameraForward[0], 1.0f);
  // 3600.5 seconds less one hour of 3600 leaves 0.5.
  EXPECT_FLOAT_EQ(c.clock, 0.5f) << "the clock wraps every hour";
  EXPECT_EQ(c.targetSize[0], 1920.0f);
  EXPECT_EQ(c.targetSize[1], 1080.0f);
  EXPECT_EQ(c.density, 7.5f) << "passed unclamped";
  EXPECT_EQ(c.opacity, 1.0f);
  // The lowest byte is the first channel: 0x80FF4000 splits into 0x00, 0x40 and 0xFF, giving 0,
  // 64/255 and 1.
  EXPECT_EQ(c.colour[0], 0.0f);
  EXPECT_EQ(c.colour[1], 64.0f / 255.0f);
  EXPECT_EQ(c.colour[2], 1.0f);
  EXPECT_EQ(c.drift[0], -117.138626f) << "passed unclamped";
  EXPECT_EQ(c.drift[2], 3.0f);
  EXPECT_EQ(c.value, -2.0f);
  EXPECT_EQ(c.point[1], 6.0f);
  EXPECT_EQ(c.pointHeight, -40.0f);
  EXPECT_EQ(c.distance, 1.0f);
  EXPECT_EQ(c.windDirection[0], 1.0f) << "a zero wind blows along x";
  EXPECT_EQ(c.windDirection[1], 0.0f);
  EXPECT_EQ(c.floorFirstCorner[1], -200.0f);
  EXPECT_EQ(c.floorSecondCorner[0], 300.0f);
  EXPECT_EQ(c.unused[0], 0u);
  EXPECT_EQ(c.lightCount, 0u);
}

TEST(FogConstants, ClampedFieldsTakeANaNToTheirLowerEnd) {
  FogSettings fog{};
  fog.opacity = kNaN;
  fog.distance = kNaN;
  fog.windDirection = {kNaN, 1};
  FogConstants c = fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 12.0);
  EXPECT_EQ(c.opacity, 0.0f);
  EXPECT_EQ(c.distance, 1.0f);
  // One NaN component discards the whole wind, its good y of 1 included, and the x axis takes its
  // place just as for a zero wind.
  EXPECT_EQ(c.windDirection[0], 1.0f);
  EXPECT_EQ(c.windDirection[1], 0.0f);
  EXPECT_EQ(c.clock, 12.0f);

  fog.windDirection = {0, -3};
  fog.opacity = -0.5f;
  c = fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), -1.0);
  // The wind is normalised and keeps its sign, so {0, -3} becomes {0, -1}. The same call shows
  // that a clock before zero is held at 0 and not wrapped back into the hour.
  EXPECT_EQ(c.windDirection[1], -1.0f);
  EXPECT_EQ(c.opacity, 0.0f);
  EXPECT_EQ(c.clock, 0.0f);
}

}  // namespace

namespace {

// Every float of the constants, the light count and the spare words aside.
int firstNotFiniteConstant(const FogConstants& constants) {
  // The count is an integer whose bits would be read as a float, so it is cleared in a copy,
  // leaving the caller's constants alone. A result of -1 means that every word was finite.
  FogConstants floats = constants;
  floats.lightCount = 0;
  return tsn::testing::firstNotFinite(&floats, sizeof floats);
}

// A fog as the Escort draws it, with a lamp.
struct EscortFog {
  FogLight lamp = lightAt(50);
  FogSettings fog{};
  EscortFog() {
    lamp.size = 40;
    lamp.reach = 400;
    lamp.intensity = 2;
    lamp.direction = {0, 0, 1};
    lamp.coneAngle = 0.6f;
    fog.colour = 0xFF808080u;
    fog.density = 0.002f;
    fog.floorFirstCorner = {-1000, -1000};
    fog.floorSecondCorner = {1000, 1000};
    fog.opacity = 0.5f;
    fog.drift = {-117.138626f, -56.37855f, 0};
    fog.point = {100, 200};
    fog.pointHeight = -20;
    fog.windDirection = {0, 1};
    fog.value = 0.3f;
    fog.distance = 600;
    // This points into the object itself. A copied EscortFog would still refer to the first one's
    // lamp, so each variant is constructed separately.
    fog.lights = &lamp;
    fog.lightCount = 1;
  }
};

TEST(FogConstants, NoWordThatIsNotFiniteReachesTheShader) {
  tsn::testing::listenToTheLog();
  EscortFog escort;
  // The record's words but its pointers, its floor count, their padding and the mode.
  std::vector<std::size_t> words = tsn::testing::wordsFrom(6, 20);
  words.insert(words.begin(), {0, 1});
  // One word is spoiled at a time, so a failure names the field that let it through and no other
  // bad field can hide it.
  tsn::testing::forEachNotFiniteWord(escort.fog, words, [&](const FogSettings& fog, std::size_t word) {
    EXPECT_EQ(firstNotFiniteConstant(fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 3.0)), -1)
        << "fog word " << word;
  });
  tsn::testing::forEachNotFiniteWord(escort.lamp, tsn::testing::wordsFrom(0, 10),
                                     [&](const FogLight& lamp, std::size_t word) {
                                       // The fog's own pointer leads to the unspoiled lamp, so a
                                       // copy is aimed at the spoiled one. Dropping that lamp or
                                       // clamping it both satisfy the check.
                                       FogSettings fog = escort.fog;
                                       fog.lights = &lamp;
                                       const FogConstants c =
                                           fogConstants(fog, cameraAtOrigin(), momentOf(64, 64, 1000), 3.0);
                                       EXPECT_EQ(firstNotFiniteConstant(c), -1) << "light word " << word;
                                     });
}

// The fog's and its lamp's NaNs pack as their lower ends, or 0 where they are
// passed on unclamped, and each cause is told once a load.
TEST(FogConstants, AFogOfNaNsIsTheFogOfItsLowerEndsAndSaysEachCauseOnce) {
  // The test before this one feeds the same fields, so when both run in one process the exact
  // counts below rely on this call starting the warnings afresh.
  tsn::testing::listenToTheLog();
  EscortFog nan;
  EscortFog lower;
  nan.fog.drift = {kNaN, 1, kNaN};
  // Drift is mended component by component and keeps its good y of 1, unlike the wind direction
  // below, which is replaced as a whole.
  lower.fog.drift = {0, 1, 0};
  nan.fog.value = kNaN;
  lower.fog.value = 0;
  nan.fog.point = {kNaN, kNaN};
  nan.fog.pointHeight = kNaN;
  lower.fog.point = {0, 0};
  lower.fog.pointHeight = 0;
  nan.fog.distance = kNaN;
  lower.fog.distance = 1;
  nan.fog.windDirection = {kNaN, 1};
  lower.fog.windDirection = {1, 0};
  nan.fog.floorSecondCorner = {kNaN, 1000};
  lower.fog.floorSecondCorner = {0, 1000};
  nan.lamp.reach = kNaN;
  // The lower end of reach is not a constant but the lamp's own size, here 40.
  lower.lamp.reach = nan.lamp.size;
  nan.lamp.intensity = kNaN;
  lower.lamp.intensity = 0;
  nan.lamp.direction = {0, kNaN, 1};
  lower.lamp.direction = {0, 0, 1};
  nan.lamp.coneAngle = kNaN;
  lower.lamp.coneAngle = 0;
  const FogConstants fromNaN = fogConstants(nan.fog, cameraAtOrigin(), momentOf(64, 64, 1000), 3.0);
  // Eleven fields hold a NaN but ten warnings are expected, so count causes, not fields or
  // components, when adding one here. The count is taken before the second build so that it
  // belongs to the NaN fog alone.
  EXPECT_EQ(tsn::testing::warnings().size(), 10u);
  const FogConstants fromLower = fogConstants(lower.fog, cameraAtOrigin(), momentOf(64, 64, 1000), 3.0);
  // Comparing bytes is stricter than comparing floats: a 0 and a -0 would differ, and so would any
  // spare word left unset.
  EXPECT_EQ(std::memcmp(&fromNaN, &fromLower, sizeof fromNaN), 0);
  EXPECT_EQ(fromNaN.lightCount, 1u);
  EXPECT_EQ(tsn::testing::warnings().size(), 10u) << "the clamped fog says nothing";
  EXPECT_THAT(tsn::testing::warnings(),
              ::testing::Contains("A fog light's intensity was not a finite number, so it is drawn with 0 instead."));

  // Density and opacity, when not numbers, leave no fog at all.
  nan.fog.density = kNaN;
  nan.fog.opacity = kNaN;
  // The ten earlier causes are still present but stay silent; only density and opacity are new,
  // which makes 12. The repeated call below adds none.
  const FogConstants none = fogConstants(nan.fog, cameraAtOrigin(), momentOf(64, 64, 1000), 3.0);
  EXPECT_EQ(none.density, 0.0f);
  EXPECT_EQ(none.opacity, 0.0f);
  fogConstants(nan.fog, cameraAtOrigin(), momentOf(64, 64, 1000), 3.0);
  EXPECT_EQ(tsn::testing::warnings().size(), 12u) << "once a load";
}

}  // namespace

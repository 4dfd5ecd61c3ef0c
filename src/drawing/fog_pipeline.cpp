/*
 * Works out on the CPU what the fog shaders read: the bytes of a tiling noise volume and a filled
 * constant buffer for each draw. fogNoise adds four octaves through addOctave, whose lattice
 * corners come from fogLatticeValue, then stretches the sums to bytes. Separately, fogConstants
 * passes the settings through checks that replace unusable values, asks chooseFogLights for the
 * indices of at most 32 lights, and packs those through lightEntry. The InputCause objects are the
 * only state here that outlives a call.
 */
#include "drawing/fog_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

constexpr std::uint32_t kOctaves = 4;
// The shortest vector still normalised and the smallest range fogNoise divides by, so neither
// division meets zero.
constexpr float kShortest = 0.0001f;

// What the fog says when one of its values cannot reach the shaders as given.
InputCause fogDensity{"The fog's density", "it is drawn with 0 instead"};
InputCause fogOpacity{"The fog's opacity", "it is drawn with 0 instead"};
InputCause fogDrift{"The fog's drift", "it is drawn with 0 instead"};
InputCause fogValue{"The fog's layer value", "it is drawn with 0 instead"};
InputCause fogDistance{"The fog's layer distance", "it is drawn with 1 instead"};
InputCause fogPoint{"The fog's front point or its height", "it is drawn with 0 instead"};
InputCause fogWind{"The fog's wind direction", "it is drawn with (1, 0) instead"};
InputCause fogFloorArea{"A corner of the fog's floor area", "it is drawn with 0 instead"};
// No replacement value exists for this one: fogConstants skips the whole light.
InputCause lightGeometry{"A fog light's position or size", "the light is not drawn"};
InputCause lightReach{"A fog light's reach", "it is drawn with its size instead"};
InputCause lightIntensity{"A fog light's intensity", "it is drawn with 0 instead"};
InputCause lightDirection{"A fog light's direction", "it is drawn with (0, 0, 1) instead"};
InputCause lightCone{"A fog light's cone angle", "it is drawn with 0 instead"};

// One octave's lattice cell and smooth weight along an axis, for each of the
// 64 voxel positions: the lattice coordinate is the voxel's times cells / 64.
struct AxisStep {
  std::uint32_t low;
  std::uint32_t high;  // the next corner, wrapped so the volume tiles
  float weight;
};

// Splits each position into a cell and a fraction f, then eases f so that its slope is 0 at both
// corners and neighbouring cells join without a crease. With 4 cells, voxel 20 lies at 1.25: low
// 1, high 2, weight 0.0625 * 2.5 = 0.15625. Voxel 60 lies at 3.75, so its high corner wraps from 4
// to 0.
void axisSteps(std::uint32_t cells, AxisStep (&steps)[kFogNoiseSize]) {
  for (std::uint32_t i = 0; i < kFogNoiseSize; ++i) {
    const float at = static_cast<float>(i * cells) / static_cast<float>(kFogNoiseSize);
    const float cell = std::floor(at);
    const float f = at - cell;
    const auto low = static_cast<std::uint32_t>(cell) % cells;
    steps[i] = {low, (low + 1) % cells, f * f * (3.0f - 2.0f * f)};
  }
}

float mix(float a, float b, float weight) { return a + (b - a) * weight; }

// Adds one octave of amplitude 0.5^octave into the sums, interpolating along x,
// then y, then z. Each pass blends whole rows of the one before, so every
// lattice value is hashed once and every voxel costs one blend per octave.
void addOctave(std::uint32_t octave, std::vector<float>& sums) {
  constexpr std::uint32_t n = kFogNoiseSize;
  // For octaves 0 to 3 this gives 4, 8, 16 and 32 cells per axis, at amplitudes 1, 0.5, 0.25 and
  // 0.125.
  const std::uint32_t m = 4u << octave;
  const float amplitude = 1.0f / static_cast<float>(1u << octave);
  AxisStep steps[n];
  axisSteps(m, steps);

  std::vector<float> lattice(std::size_t{m} * m * m);
  for (std::uint32_t z = 0; z < m; ++z) {
    for (std::uint32_t y = 0; y < m; ++y) {
      for (std::uint32_t x = 0; x < m; ++x) {
        lattice[(std::size_t{z} * m + y) * m + x] = fogLatticeValue(octave, x, y, z);
      }
    }
  }
  // Along x: m x m rows of 64.
  std::vector<float> alongX(std::size_t{m} * m * n);
  // Each row index stands for z * m + y, the order in which the next pass looks its rows up. The
  // passes widen one axis at a time from m to 64 entries.
  for (std::size_t row = 0; row < std::size_t{m} * m; ++row) {
    const float* corners = &lattice[row * m];
    float* out = &alongX[row * n];
    for (std::uint32_t x = 0; x < n; ++x) {
      out[x] = mix(corners[steps[x].low], corners[steps[x].high], steps[x].weight);
    }
  }
  // Along y: m slices of 64 x 64.
  std::vector<float> alongY(std::size_t{m} * n * n);
  for (std::uint32_t z = 0; z < m; ++z) {
    for (std::uint32_t y = 0; y < n; ++y) {
      const float* low = &alongX[(std::size_t{z} * m + steps[y].low) * n];
      const float* high = &alongX[(std::size_t{z} * m + steps[y].high) * n];
      float* out = &alongY[(std::size_t{z} * n + y) * n];
      for (std::uint32_t x = 0; x < n; ++x) out[x] = mix(low[x], high[x], steps[y].weight);
    }
  }
  // Along z, into the sums.
  for (std::uint32_t z = 0; z < n; ++z) {
    const float* low = &alongY[std::size_t{steps[z].low} * n * n];
    const float* high = &alongY[std::size_t{steps[z].high} * n * n];
    float* out = &sums[std::size_t{z} * n * n];
    for (std::size_t i = 0; i < std::size_t{n} * n; ++i) {
      out[i] += amplitude * mix(low[i], high[i], steps[z].weight);
    }
  }
}

// Straight-line distance squared, with anything not finite the farthest: a NaN
// would break the heap's ordering.
double distanceKey(const FogLight& light, const glm::vec3& camera) {
  // Widened before subtracting: squared differences of finite floats cannot overflow a double, so
  // the infinity below stands for a position that was itself not finite.
  const double dx = double{light.position.x} - camera.x;
  const double dy = double{light.position.y} - camera.y;
  const double dz = double{light.position.z} - camera.z;
  const double squared = dx * dx + dy * dy + dz * dz;
  return std::isfinite(squared) ? squared : std::numeric_limits<double>::infinity();
}

FogLightEntry lightEntry(const FogLight& light) {
  FogLightEntry entry{};
  entry.position[0] = light.position.x;
  entry.position[1] = light.position.y;
  entry.position[2] = light.position.z;
  entry.size = atLeast(light.size, 1.0f);
  colourToRgb(light.colour, entry.colour);
  entry.intensity = passed(light.intensity, lightIntensity);
  glm::vec3 direction(0.0f, 0.0f, 1.0f);
  const float length = glm::length(light.direction);
  if (!finite(light.direction)) lightDirection.say();
  // A tiny vector, a NaN, or a length that overflowed to infinity fails this test and keeps (0, 0,
  // 1). Otherwise (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
  if (length > kShortest && finite(length)) direction = light.direction / length;
  entry.direction[0] = direction.x;
  entry.direction[1] = direction.y;
  entry.direction[2] = direction.z;
  // Over 0 to pi the cosine falls steadily from 1 to -1, so within these limits a wider angle has
  // a smaller cosine.
  entry.coneCosine =
      std::cos(within(light.coneAngle, 0.0f, std::numbers::pi_v<float>, lightCone));
  // Compared with the entry's size, already raised to 1, not the light's own: size 0.5 and reach
  // 0.8 give 1 for both.
  entry.reach = atLeast(light.reach, entry.size, lightReach);
  return entry;
}

}  // namespace

// Mixes the octave and corner with wrapping unsigned arithmetic and keeps no random state, so the
// same arguments give the same value on each run. A float holds any 24-bit integer exactly, so
// dividing the low 24 bits by their maximum can reach both 0 and 1. Corner (0, 0, 0) of octave 0
// starts with h = 0 and stays 0.
float fogLatticeValue(std::uint32_t octave, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  const std::uint32_t seed = 0u - octave * 0x61C88647u;
  std::uint32_t h = seed ^ (x * 0x8DA6B343u) ^ (y * 0xD8163841u) ^ (z * 0xCB1AB31Fu);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
}

std::vector<std::uint8_t> fogNoise() {
  constexpr std::size_t kVoxels = std::size_t{kFogNoiseSize} * kFogNoiseSize * kFogNoiseSize;
  std::vector<float> sums(kVoxels, 0.0f);
  for (std::uint32_t octave = 0; octave < kOctaves; ++octave) addOctave(octave, sums);
  const auto [least, most] = std::minmax_element(sums.begin(), sums.end());
  const float lowest = *least;
  // With a lowest sum of 0.5 and a highest of 1.5 the scale is 255, so a sum of 1.0 becomes 127.5
  // and rounds to 128. The lower limit on the range covers a flat volume.
  const float scale = 255.0f / std::max(kShortest, *most - lowest);
  std::vector<std::uint8_t> bytes(kVoxels);
  for (std::size_t i = 0; i < kVoxels; ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::clamp(std::lround((sums[i] - lowest) * scale), 0L, 255L));
  }
  return bytes;
}

// Writes only as many slots of chosen as it returns; the caller must not read past that count.
std::uint32_t chooseFogLights(std::span<const FogLight> lights, const glm::vec3& camera,
                              std::uint32_t (&chosen)[kFogLights]) {
  if (lights.size() <= kFogLights) {
    for (std::uint32_t i = 0; i < lights.size(); ++i) chosen[i] = i;
    return static_cast<std::uint32_t>(lights.size());
  }
  // A heap of the 32 nearest so far, its farthest on top; the earlier of two
  // equally far lights is kept.
  using Keyed = std::pair<double, std::uint32_t>;
  Keyed heap[kFogLights];
  const auto nearer = [](const Keyed& a, const Keyed& b) { return a < b; };
  for (std::uint32_t i = 0; i < kFogLights; ++i) heap[i] = {distanceKey(lights[i], camera), i};
  std::make_heap(std::begin(heap), std::end(heap), nearer);
  const std::size_t count = std::min<std::size_t>(lights.size(), std::numeric_limits<std::uint32_t>::max());
  for (std::size_t i = kFogLights; i < count; ++i) {
    const Keyed candidate{distanceKey(lights[i], camera), static_cast<std::uint32_t>(i)};
    if (!nearer(candidate, heap[0])) continue;
    // pop_heap moves the farthest light to the last slot and leaves a heap in the other 31. The
    // candidate overwrites that slot, and push_heap then restores the order over all 32.
    std::pop_heap(std::begin(heap), std::end(heap), nearer);
    heap[kFogLights - 1] = candidate;
    std::push_heap(std::begin(heap), std::end(heap), nearer);
  }
  std::sort_heap(std::begin(heap), std::end(heap), nearer);
  for (std::uint32_t i = 0; i < kFogLights; ++i) chosen[i] = heap[i].second;
  return kFogLights;
}

FogConstants fogConstants(const FogSettings& fog, const Camera& view, const MomentState& moment,
                          double seconds) {
  // Zeroed first, so the unused fields and the light slots past lightCount hold 0 instead of stack
  // contents.
  FogConstants constants{};
  putCamera(constants, view, moment.farPlane);
  constants.clock = shaderClock(seconds);
  constants.targetSize[0] = static_cast<float>(moment.width);
  constants.targetSize[1] = static_cast<float>(moment.height);
  constants.density = passed(fog.density, fogDensity);
  constants.opacity = within(fog.opacity, 0.0f, 1.0f, fogOpacity);
  colourToRgb(fog.colour, constants.colour);
  const glm::vec3 drift = passed(fog.drift, fogDrift);
  std::memcpy(constants.drift, &drift[0], sizeof constants.drift);
  constants.value = passed(fog.value, fogValue);
  const glm::vec2 point = passed(fog.point, fogPoint);
  constants.point[0] = point.x;
  constants.point[1] = point.y;
  constants.pointHeight = passed(fog.pointHeight, fogPoint);
  constants.distance = atLeast(fog.distance, 1.0f, fogDistance);
  glm::vec2 wind(1.0f, 0.0f);
  const float windLength = glm::length(fog.windDirection);
  if (!finite(fog.windDirection)) fogWind.say();
  if (windLength > kShortest && finite(windLength)) wind = fog.windDirection / windLength;
  constants.windDirection[0] = wind.x;
  constants.windDirection[1] = wind.y;
  const glm::vec2 first = passed(fog.floorFirstCorner, fogFloorArea);
  const glm::vec2 second = passed(fog.floorSecondCorner, fogFloorArea);
  constants.floorFirstCorner[0] = first.x;
  constants.floorFirstCorner[1] = first.y;
  constants.floorSecondCorner[0] = second.x;
  constants.floorSecondCorner[1] = second.y;

  // Without a lights pointer there are no lights, whatever the count says.
  const std::span<const FogLight> lights =
      fog.lights != nullptr ? std::span<const FogLight>(fog.lights, fog.lightCount)
                            : std::span<const FogLight>();
  std::uint32_t chosen[kFogLights];
  const std::uint32_t count = chooseFogLights(lights, view.position, chosen);
  // Counted apart from the loop index so that a skipped light leaves no gap: if lights 0, 1 and 2
  // are chosen and 1 has a NaN position, lights 0 and 2 fill slots 0 and 1 and lightCount is 2.
  std::uint32_t packed = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const FogLight& light = lights[chosen[i]];
    if (!drawable(finite(light.position) && finite(light.size), lightGeometry)) continue;
    constants.lights[packed++] = lightEntry(light);
  }
  constants.lightCount = packed;
  return constants;
}

}  // namespace tsn::graphics

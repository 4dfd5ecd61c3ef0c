#pragma once
// A volume of fog over the whole picture, drawn as one full-screen triangle:
// the fog between the camera and what the game drew at each pixel, lying over a
// floor map, broken up by a tiling noise volume, moving with time and lit by up
// to 32 lamps. The noise, the choice of lights and the constants are worked out
// here, platform-free; the device side is the Windows build's own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "drawing/pipelines.h"

namespace tsn::graphics {

inline constexpr std::uint32_t kFogNoiseSize = 64;  // voxels along each axis
inline constexpr std::uint32_t kFogFloorSize = 128;  // heights along each side
inline constexpr std::size_t kFogFloorCount = std::size_t{kFogFloorSize} * kFogFloorSize;
inline constexpr std::uint32_t kFogLights = 32;  // the most the shaders take

// One light as the fog shaders read it.
struct FogLightEntry {
  float position[3];
  float size;  // at least 1
  float colour[3];
  float intensity;
  float direction[3];  // unit
  float coneCosine;
  float reach;  // the larger of size and reach
  float unused[3];
};
static_assert(sizeof(FogLightEntry) == 64);
static_assert(offsetof(FogLightEntry, size) == 12);
static_assert(offsetof(FogLightEntry, colour) == 16);
static_assert(offsetof(FogLightEntry, intensity) == 28);
static_assert(offsetof(FogLightEntry, direction) == 32);
static_assert(offsetof(FogLightEntry, coneCosine) == 44);
static_assert(offsetof(FogLightEntry, reach) == 48);
static_assert(offsetof(FogLightEntry, unused) == 52);

// The constant buffer as the fog shaders read it.
struct FogConstants {
  float inverseViewProjection[16];
  float cameraPosition[3];
  float farPlane;
  float cameraForward[3];
  float clock;  // seconds since the pipeline was made, modulo 3600
  float targetSize[2];
  float density;
  float opacity;
  float colour[3];
  std::uint32_t lightCount;
  float drift[3];
  float value;
  float point[2];
  float pointHeight;
  float distance;
  float windDirection[2];
  float floorFirstCorner[2];
  float floorSecondCorner[2];
  std::uint32_t unused[2];
  FogLightEntry lights[kFogLights];
};
static_assert(sizeof(FogConstants) == 2240);
static_assert(offsetof(FogConstants, cameraPosition) == 64);
static_assert(offsetof(FogConstants, farPlane) == 76);
static_assert(offsetof(FogConstants, cameraForward) == 80);
static_assert(offsetof(FogConstants, clock) == 92);
static_assert(offsetof(FogConstants, targetSize) == 96);
static_assert(offsetof(FogConstants, density) == 104);
static_assert(offsetof(FogConstants, opacity) == 108);
static_assert(offsetof(FogConstants, colour) == 112);
static_assert(offsetof(FogConstants, lightCount) == 124);
static_assert(offsetof(FogConstants, drift) == 128);
static_assert(offsetof(FogConstants, value) == 140);
static_assert(offsetof(FogConstants, point) == 144);
static_assert(offsetof(FogConstants, pointHeight) == 152);
static_assert(offsetof(FogConstants, distance) == 156);
static_assert(offsetof(FogConstants, windDirection) == 160);
static_assert(offsetof(FogConstants, floorFirstCorner) == 168);
static_assert(offsetof(FogConstants, floorSecondCorner) == 176);
static_assert(offsetof(FogConstants, unused) == 184);
static_assert(offsetof(FogConstants, lights) == 192);

// The 64 x 64 x 64 noise volume, x fastest, then y, then z: four octaves of
// value noise that tiles along every axis, stretched to the full 0..255.
std::vector<std::uint8_t> fogNoise();

// The corner value of the noise lattice at (x, y, z) for one octave, in 0..1.
float fogLatticeValue(std::uint32_t octave, std::uint32_t x, std::uint32_t y, std::uint32_t z);

// Which of the lights reach the shaders, by index: all of them in their order
// when there are at most 32, else the 32 nearest the camera, nearest first. A
// distance that is not finite counts as the farthest.
std::uint32_t chooseFogLights(std::span<const FogLight> lights, const glm::vec3& camera,
                              std::uint32_t (&chosen)[kFogLights]);

// The whole constant buffer for one draw. The clock is the seconds since the
// pipeline was made. A light whose position or size is not finite is left out.
FogConstants fogConstants(const FogSettings& fog, const Camera& view, const MomentState& moment,
                          double seconds);

// The one fog pipeline of the load (Windows build).
FogDrawing& fogPipeline();

}  // namespace tsn::graphics

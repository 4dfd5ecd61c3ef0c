#pragma once
// Flames and plumes of smoke: animated billboards built by the vertex shaders
// from the vertex id and a batch of up to 64 records in the constant buffer, no
// vertex buffer. A flame is one quad that only adds light; a plume is 14 puffs
// laid over the picture with premultiplied alpha. The constants are packed here,
// platform-free; the device side is the Windows build's own.

#include <cstddef>
#include <cstdint>
#include <span>

#include "drawing/pipelines.h"

namespace tsn::graphics {

inline constexpr std::uint32_t kFlameBatch = 64;  // records a draw takes
inline constexpr std::uint32_t kFlameVertices = 6;
inline constexpr std::uint32_t kSmokeVertices = 84;  // 14 puffs of one quad

struct FlameItem {
  float base[3];
  float height;  // >= 0
  float inner[3];
  float intensity;  // >= 0
  float outer[3];
  float width;  // >= 0
};
static_assert(sizeof(FlameItem) == 48);
static_assert(offsetof(FlameItem, height) == 12);
static_assert(offsetof(FlameItem, inner) == 16);
static_assert(offsetof(FlameItem, intensity) == 28);
static_assert(offsetof(FlameItem, outer) == 32);
static_assert(offsetof(FlameItem, width) == 44);

struct SmokeItem {
  float base[3];
  float height;  // >= 0
  float colour[3];
  float opacity;  // 0..1
  float drift[2];
  float width;  // >= 0
  float time;  // >= 0
};
static_assert(sizeof(SmokeItem) == 48);
static_assert(offsetof(SmokeItem, height) == 12);
static_assert(offsetof(SmokeItem, colour) == 16);
static_assert(offsetof(SmokeItem, opacity) == 28);
static_assert(offsetof(SmokeItem, drift) == 32);
static_assert(offsetof(SmokeItem, width) == 40);
static_assert(offsetof(SmokeItem, time) == 44);

// The constant buffer as the flame and smoke shaders read it; the items are
// flame or smoke items by the draw.
struct FlameConstants {
  float viewProjection[16];  // column-major, as the camera holds it
  float cameraPosition[3];
  float farPlane;
  float cameraForward[3];
  float clock;  // seconds since the pipeline was made, modulo 3600
  float items[kFlameBatch][12];
};
static_assert(sizeof(FlameConstants) == 3168);
static_assert(offsetof(FlameConstants, cameraPosition) == 64);
static_assert(offsetof(FlameConstants, farPlane) == 76);
static_assert(offsetof(FlameConstants, cameraForward) == 80);
static_assert(offsetof(FlameConstants, clock) == 92);
static_assert(offsetof(FlameConstants, items) == 96);

FlameItem flameItem(const Flame& flame);
SmokeItem smokeItem(const SmokePlume& plume);

// The header of a batch, its items zero. The clock is the seconds since the
// pipeline was made.
FlameConstants flameConstants(const Camera& view, const MomentState& moment, double seconds);
// Of the first 64 records, those that can be drawn packed in order into the
// items; how many were packed. One whose base is not finite, or whose width or
// height is infinite, is left out; any other value that is not finite arrives
// as its clamp's lower end, or 0 where it is not clamped.
std::uint32_t packFlames(std::span<const Flame> flames, FlameConstants& constants);
std::uint32_t packSmoke(std::span<const SmokePlume> plumes, FlameConstants& constants);

// The one flame pipeline of the load (Windows build).
FlameDrawing& flamePipeline();

}  // namespace tsn::graphics

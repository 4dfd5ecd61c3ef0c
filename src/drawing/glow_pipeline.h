#pragma once
// The glow pipeline: light added to the game's picture (glowing lines, emblems
// on arcs, bands, walls and particle sheets, and the packs' skins and splats).
// No vertex buffer: every kind has a fixed number of vertices a record, and
// its vertex shader builds them from the vertex id and the record's item in
// the constant buffer.
//
// This header holds what the constant buffer carries and how records become
// its items, which is the same on every platform; the pipeline on the device
// lives in glow_pipeline_win.cpp. Render thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "drawing/drawing_records.h"
#include "drawing/pipelines.h"

namespace tsn::pack_format {
struct Skin;
struct Splats;
}  // namespace tsn::pack_format

namespace tsn::graphics {

struct Camera;

inline constexpr std::size_t kGlowBatch = 64;

// The first 112 bytes of the constant buffer.
struct GlowHeader {
  float viewProjection[16];  // column-major
  float cameraPosition[3];  // inches
  float farPlane;
  float cameraForward[3];
  float clock;  // seconds since the pipeline was created, modulo an hour
  float reserved;
  float targetWidth;  // pixels
  float targetHeight;
  float passMode;  // 1, or 2 for a skin drawn with doubled outlines
};
static_assert(sizeof(GlowHeader) == 112);
static_assert(offsetof(GlowHeader, cameraPosition) == 64);
static_assert(offsetof(GlowHeader, farPlane) == 76);
static_assert(offsetof(GlowHeader, cameraForward) == 80);
static_assert(offsetof(GlowHeader, clock) == 92);
static_assert(offsetof(GlowHeader, reserved) == 96);
static_assert(offsetof(GlowHeader, targetWidth) == 100);
static_assert(offsetof(GlowHeader, targetHeight) == 104);
static_assert(offsetof(GlowHeader, passMode) == 108);

// One record as its shader reads it: 32 words, laid out by kind (below).
struct GlowItem {
  float words[32];
};
static_assert(sizeof(GlowItem) == 128);

struct GlowConstants {
  GlowHeader header;
  GlowItem items[kGlowBatch];
};
static_assert(sizeof(GlowConstants) == 8304);
static_assert(offsetof(GlowConstants, items) == 112);

using GlowItems = std::span<GlowItem, kGlowBatch>;

// Vertices each record of a plain kind draws.
inline constexpr std::uint32_t kLineVertices = 6;  // one quad
inline constexpr std::uint32_t kCircleVertices = 72;  // 12 quads along the arc
inline constexpr std::uint32_t kBandVertices = 768;  // 128 quads around
inline constexpr std::uint32_t kWallVertices = 9216;  // 128 columns x 12 rows
inline constexpr std::uint32_t kSheetVertices = 3072;  // 512 particles

// The header's clock: seconds since create, wrapping every hour so that the
// shaders' float arithmetic keeps its precision however long the game runs.
float glowClock(double secondsSinceCreate);
GlowHeader glowHeader(const Camera& view, float farPlane, int targetWidth, int targetHeight,
                      float clock, bool doubled);

// Each kind's records (at most the first 64) packed into items, clamped as
// the shaders expect. A record whose points, radius, width, height or
// thickness is not finite is left out, so the items hold only the records to
// draw, in order: the count packed is returned. Words no kind names stay 0.
std::size_t packGlowItems(std::span<const GlowLine> records, GlowItems items);
std::size_t packGlowItems(std::span<const GlowCircle> records, GlowItems items);
std::size_t packGlowItems(std::span<const GlowBand> records, GlowItems items);
std::size_t packGlowItems(std::span<const GlowWall> records, GlowItems items);
std::size_t packGlowItems(std::span<const GlowSheet> records, GlowItems items);
// Placements of a skin or a splat set; a placement whose matrix is not finite
// is left out.
std::size_t packGlowItems(const pack_format::Skin& skin, std::span<const GlowInstance> placements,
                          GlowItems items);
std::size_t packGlowItems(const pack_format::Splats& splats,
                          std::span<const GlowInstance> placements, GlowItems items);

// A skin's or splat set's records as they are uploaded: every word a float,
// each that is not finite made 0 (and the cause said once a load).
void makePackDataFinite(std::span<std::uint8_t> bytes);

// The triangles of a skin that can carry an outline: its outline count, kept
// within its triangles whatever the record says.
std::uint32_t skinOutlines(const pack_format::Skin& skin);
// Vertices of the skin passes and of splats for n placements. 64-bit, since
// counts taken from a pack can outgrow a draw call's 32 bits.
std::uint64_t skinCoverVertices(const pack_format::Skin& skin, std::size_t placements);
std::uint64_t skinOutlineVertices(const pack_format::Skin& skin, std::size_t placements,
                                  bool doubled);
std::uint64_t splatVertices(const pack_format::Splats& splats, std::size_t placements);

// The pipeline on the game's device (Windows build).
GlowDrawing& glowPipeline();
// For the GPU tests: the clock stands at these seconds since create instead of
// running (nullopt lets it run again).
void fixGlowClock(std::optional<double> secondsSinceCreate);

}  // namespace tsn::graphics

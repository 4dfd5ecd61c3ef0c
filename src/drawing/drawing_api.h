#pragma once
// The world-drawing calls that encounters make during a drawing moment. Each
// needs a moment, a valid camera and its pipeline loaded, and otherwise draws or
// queues nothing, silently. Ground markings, models and texts in the world are
// queued and drawn, ordered, at the next flush; everything else draws at once,
// after flushing the queues so that the caller's order holds. Render thread only.

#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "drawing/area_style.h"
#include "drawing/drawing_records.h"

struct ID3D11ShaderResourceView;

namespace tsn::pack_format {
struct Mesh;
struct Skin;
struct Splats;
}  // namespace tsn::pack_format

namespace tsn::graphics {

// A marking of position, kind and direction in the style, sizes 0 (the caller
// fills them).
GroundMarking makeMarking(const glm::vec3& position, std::int32_t kind, const glm::vec2& direction,
                          const AreaStyle& style, float reach);

// Queued unless its shape is empty.
void queueMarking(const GroundMarking& marking);
// One marking over all members, overlaps drawn once.
void queueMarkingUnion(std::span<const GroundMarking> members, const AreaStyle& style,
                       float extraReach);
// A disc of equal angular slices, each with its own inner and outer radius.
void queueRadialMarking(const glm::vec3& centre, const glm::vec2& direction,
                        std::span<const RadialSlice> slices, const AreaStyle& style, float reach);

void drawModels(const pack_format::Mesh& mesh, std::span<const ModelInstance> instances, int pass,
                ID3D11ShaderResourceView* texture);
void drawModel(const pack_format::Mesh& mesh, const glm::mat4& placement, std::uint32_t colour,
               std::uint32_t rimColour, int pass);
void drawModelFacing(const pack_format::Mesh& mesh, const glm::vec3& position,
                     const glm::vec2& direction, float scale, std::uint32_t colour,
                     std::uint32_t rimColour);
// Mesh space to world: turned to the ground direction (not zero) and scaled.
glm::mat4 modelMatrix(const glm::vec3& position, const glm::vec2& direction, float scale);

// Seen from its front (up x right), fading when seen edge-on, not from behind.
void drawWorldText(const glm::vec3& position, const glm::vec3& right, const glm::vec3& up,
                   const char* text, std::uint32_t colour, float size, int family);

void drawGlowLines(std::span<const GlowLine> lines);
void drawGlowCircles(std::span<const GlowCircle> circles);
void drawGlowSheets(std::span<const GlowSheet> sheets);
void drawGlowBands(std::span<const GlowBand> bands);
void drawGlowWalls(std::span<const GlowWall> walls);
void drawGlowSkin(const pack_format::Skin& skin, std::span<const GlowInstance> instances,
                  bool doubled);
void drawGlowSplats(const pack_format::Splats& splats, std::span<const GlowInstance> instances);
void drawFlames(std::span<const Flame> flames);
void drawSmokePlumes(std::span<const SmokePlume> plumes);
void drawFog(const FogSettings& fog);
void drawPictures(std::span<const Picture> pictures);
// An upright quad between two ground points, bottom and top colours.
void drawWallSegment(const glm::vec3& from, const glm::vec3& to, float height,
                     std::uint32_t bottomColour, std::uint32_t topColour);

// Immediate records go to their pipeline in batches of this many.
inline constexpr std::size_t kBatch = 64;

}  // namespace tsn::graphics

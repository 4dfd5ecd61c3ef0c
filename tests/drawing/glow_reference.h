#pragma once
// The glow programs computed on the CPU, for the GPU tests to hold the
// device's pixels against: each kind's vertex program, a small rasterizer
// (pixel centres, perspective-correct interpolants, one owner for a shared
// edge) and the pixel program, blended as the glow pipeline blends into an
// 8-bit target. The formulas are the glow programs' own, written again here
// from what they must compute, not from the HLSL.

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "drawing/glow_pipeline.h"
#include "fixtures/shader_reference.h"

namespace tsn::testing::glow_reference {

// The shared snippets.
using shader_reference::latticeHash;
using shader_reference::valueNoiseWrapped;
float twoOctaveNoise(glm::vec2 p, std::int32_t wrap);
float ringNoise(float around, float y, float radius, float cellSize);

// What the programs read besides their items.
struct Scene {
  graphics::GlowHeader header{};
  int width = 0;
  int height = 0;
  std::vector<float> linearDepth;  // width x height, over the far plane
  std::vector<float> cover;  // width x height: 1 / depth of the nearest skin, 0 for none
  bool coverCleared = false;  // a skin drew into the cover in this moment
};

// An 8-bit colour target, its channels as 0..1.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<glm::vec3> rgb;
  static Picture cleared(int width, int height, std::uint32_t abgr);
  std::uint32_t pixel(int x, int y) const;  // 0x00BBGGRR
};

void drawLines(const Scene& scene, std::span<const graphics::GlowItem> items, Picture& picture);
void drawCircles(const Scene& scene, std::span<const graphics::GlowItem> items, Picture& picture);
void drawBands(const Scene& scene, std::span<const graphics::GlowItem> items, Picture& picture);
void drawSheets(const Scene& scene, std::span<const graphics::GlowItem> items, Picture& picture);
// The cover pass (clearing the cover first in a new moment), then the outlines.
void drawSkin(Scene& scene, std::span<const glm::vec4> data, std::span<const graphics::GlowItem> items,
              Picture& picture);
// Reading the cover only when a skin cleared it in this moment.
void drawSplats(const Scene& scene, std::span<const glm::vec4> data,
                std::span<const graphics::GlowItem> items, Picture& picture);

}  // namespace tsn::testing::glow_reference

#pragma once
// The visuals several fights share to announce an attack: a ground shape's
// growing telegraph, the style of an attack's marking, a cylinder and a sphere
// of our own, and the travelling front of a shockwave with its four ways of
// being drawn. Everything becomes ground markings, models and glows. Render
// thread, inside a drawing moment.

#include <cstdint>
#include <span>

#include <glm/vec3.hpp>

#include "drawing/area_style.h"
#include "drawing/shockwave_style.h"
#include "framework/area.h"

namespace tsn::pack_format {
struct Mesh;
}

namespace tsn::fx {

struct TelegraphLook {
  std::uint32_t colour;      // its alpha is the edge's
  std::int32_t fillAlpha;    // while the telegraph grows, 0..255
  std::int32_t impactAlpha;  // once it is complete, 0..255
  float edgeWidth;
  std::int32_t dashes;       // 0 solid
};

// The whole area, faded by (1 - fade)^3 x alpha; while 0 < progress < 1 also an
// outline that grows from the centre to the edge; at 1 filled with the impact.
// The area is the caller's and stays as it was.
void drawTelegraph(Area area, float progress, float fade, const TelegraphLook& look, float alpha);
// The style drawTelegraph draws with, at a strength the caller chooses (0..1),
// for attacks that draw their own shapes.
AreaStyle telegraphStyle(const TelegraphLook& look, bool impact, float strength);

// A closed 24-sided cylinder of diameter 1 from z = 0 up to z = -1, and a sphere
// of diameter 1 resting on z = 0. Built once, kept for the program's life.
const pack_format::Mesh& ringMesh();
const pack_format::Mesh& orbMesh();

// The themes, in the settings' order: Training, Storm, Fire, Water, Corruption,
// Steam. Training holds the palette's default colours; callers pass every theme
// through palette::restyleShockwave before drawing.
std::span<const ShockwaveStyle> themes();
inline constexpr int kTraining = 0;

// One travelling ring of a shockwave, as the caller sees it this frame. A front
// whose centre or radius is not a number draws nothing.
struct WaveFront {
  glm::vec3 centre{0.0f};
  float radius = 1.0f;   // at least 1
  float speed = 1.0f;    // inches per second
  float range = 0.0f;    // where it stops, inches
  float elapsed = 0.0f;  // milliseconds since this front started
  float strength = 1.0f;  // 0..1
  std::uint32_t seed = 0;  // from the squad's shared engine

  struct Band {
    float behind;
    float ahead;
    std::int32_t alpha;
  };
  // A ring marking from behind the front to ahead of it.
  void drawBand(const Band& band, std::uint32_t colour) const;
  // Up to two glowing sheets between the heights; none with reduced flashing.
  void drawGlow(const ShockwaveStyle& style, float lower, float upper) const;
  // The tall glowing band of a wall-type shockwave.
  void drawRing(const ShockwaveStyle& style) const;
  // The low wave of wall sections with two foot bands.
  void drawWall(const ShockwaveStyle& style) const;
};

}  // namespace tsn::fx

#pragma once
// The one shape of every mechanic on the ground: what is drawn as a marking and
// what a hit is tested against. A circle, rectangle, four-pointed star, ring
// sector or triangle at a world position, turned to a ground direction. Heights
// play no part in any test. Positions and sizes in inches.

#include <cstdint>
#include <optional>
#include <span>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "drawing/area_style.h"
#include "drawing/drawing_records.h"

namespace tsn {

namespace game {
struct Character;
}

class Area {
 public:
  enum Shape : int { Circle = 0, Rectangle = 1, Star = 2, RingSector = 3, RadialDisc = 4, Triangle = 5 };

  static Area circle(const glm::vec3& position, float radius);
  // Length along the direction, width across it.
  static Area rectangle(const glm::vec3& position, const glm::vec2& direction, float length,
                        float width);
  // Tips at the outer radius along the axes, inner corners on the diagonals.
  static Area star(const glm::vec3& position, const glm::vec2& direction, float outer, float inner);
  // Symmetric about the direction; an inner radius of 0 is a disc sector.
  static Area ringSector(const glm::vec3& position, const glm::vec2& direction, float inner,
                         float outer, float halfAngle);
  // Equilateral, its vertices on the circle of the size, one along the direction.
  static Area triangle(const glm::vec3& position, const glm::vec2& direction, float size);

  // Signed distance of a point in the shape's own ground coordinates, negative
  // inside; 0 for a shape with no test.
  float distance(const glm::vec2& local) const;
  // The point's ground coordinates relative to the shape: x along the direction.
  glm::vec2 toLocal(const glm::vec3& point) const;
  bool contains(const glm::vec3& point, float margin) const;
  // Whether the character's agent stands within reach of the shape; false for
  // no character or one without an agent.
  bool touches(const game::Character* character) const;

  // The marking of this shape in the style, its edge width held inside the
  // shape's inset.
  graphics::GroundMarking toMarking(const AreaStyle& style, float reach) const;
  // Whether a marking of it would draw anything at all.
  bool drawable() const;

  int shape = Circle;
  glm::vec3 position{0.0f};
  glm::vec2 direction{1.0f, 0.0f};  // unit
  float a = 0.0f;
  float b = 0.0f;
  float extra = 0.0f;  // a ring sector's half-angle, radians
};

// How far from its shape a character still counts as touching it.
inline constexpr float kTouchMargin = 22.0f;

void queueArea(const Area& area, const AreaStyle& style, float reach);
// One marking for all, so overlapping parts are not blended twice.
void queueAreaUnion(std::span<const Area> areas, const AreaStyle& style, float reach);
// At the usual reach; a dashed edge over a visible fill goes as a fill marking
// and an edge marking, so the dashes do not cut the fill.
void drawArea(const Area& area, const AreaStyle& style);
inline constexpr float kAreaReach = 120.0f;

// The style in the user's fill, impact and outline strengths, faded (0..1).
AreaStyle applyPalette(const AreaStyle& style, float fade,
                       std::optional<std::uint32_t> impact = std::nullopt);

// The eased step from 0 to 1: c^2 (3 - 2c), c held in 0..1 first. What eases an
// edge or a piece from where it was to where it goes.
inline float smoothstep(float c) {
  c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
  return c * c * (3.0f - 2.0f * c);
}

// Plane geometry on the ground (z ignored).
float cross2d(const glm::vec2& a, const glm::vec2& b);
float squaredDistance2d(const glm::vec3& p, const glm::vec3& q);
// The point nearest the position horizontally, the first on ties; 0 when there
// are fewer than two points.
std::size_t nearestPoint(std::span<const glm::vec3> points, const glm::vec3& position);
// Whether the two segments cross more than the margin away from all four ends;
// parallel segments never do.
bool segmentsCross(const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& q1,
                   const glm::vec2& q2, float margin);

}  // namespace tsn

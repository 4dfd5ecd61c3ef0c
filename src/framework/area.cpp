#include "framework/area.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "framework/agreed_maths.h"
#include "framework/plain_double.h"
#include "game/agents.h"

namespace tsn {
namespace {

constexpr float kShortest = 0.0001f;

// A direction the callers meant as unit; one too short to turn by, or not a
// number at all, would turn every local coordinate into NaN and every hit test
// false, so it becomes the world's x axis.
glm::vec2 unitDirection(const glm::vec2& direction) {
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  if (!std::isfinite(length) || !(length > kShortest)) return {1.0f, 0.0f};
  return direction / length;
}

Area made(int shape, const glm::vec3& position, const glm::vec2& direction, float a, float b,
          float extra) {
  Area area;
  area.shape = shape;
  area.position = position;
  area.direction = unitDirection(direction);
  area.a = a;
  area.b = b;
  area.extra = extra;
  return area;
}

float length2(float x, float y) { return std::sqrt(x * x + y * y); }

float circleDistance(float x, float y, float radius) { return length2(x, y) - radius; }

float boxDistance(float x, float y, float halfX, float halfY) {
  const float qx = std::abs(x) - halfX;
  const float qy = std::abs(y) - halfY;
  return length2(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
}

float starDistance(float x, float y, float outer, float inner) {
  // One eighth of the star holds every case.
  const float px = std::max(std::abs(x), std::abs(y)) - outer;
  const float py = std::min(std::abs(x), std::abs(y));
  const float ex = inner * 0.70710677f - outer;
  const float ey = inner * 0.70710677f;
  const float k = std::clamp((px * ex + py * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
  const float dist = length2(px - k * ex, py - k * ey);
  return ex * py - ey * px > 0.0f ? -dist : dist;
}

// The upper edge ray of a sector of the half-angle: the only angle in a
// sector's test, taken through the squad's own cos and sin so that every copy
// places the edge on the same bits.
glm::vec2 sectorEdge(float halfAngle) {
  return {static_cast<float>(agreed::cos(halfAngle)), static_cast<float>(agreed::sin(halfAngle))};
}

// Whether the point (x, yy), yy >= 0, is at most the half-angle from the x
// axis, its edge ray and the centre included. Decided by signs alone: each
// product of two floats is exact in a double, so the sign of a cross or dot
// product of them is the exact sign, the same on every copy.
bool withinHalfAngle(float x, float yy, float halfAngle, const glm::vec2& edge) {
  if (halfAngle >= std::numbers::pi_v<float>) return true;  // no angle is wider than a half-turn
  if (!(halfAngle >= 0.0f)) return false;
  const double cross = double{x} * edge.y - double{yy} * edge.x;
  if (cross != 0.0) return cross > 0.0;
  // On the edge ray's line: along it, not behind the centre.
  return double{x} * edge.x + double{yy} * edge.y >= 0.0;
}

float ringSectorDistance(float x, float y, float inner, float outer, float halfAngle) {
  const float yy = std::abs(y);
  const float r = length2(x, yy);
  const glm::vec2 edge = sectorEdge(halfAngle);
  const float k = std::clamp(x * edge.x + yy * edge.y, inner, outer);
  const float edgeDistance = length2(x - k * edge.x, yy - k * edge.y);
  if (withinHalfAngle(x, yy, halfAngle, edge)) {
    if (r >= inner && r <= outer) return -std::min({r - inner, outer - r, edgeDistance});
    return std::max(r - outer, inner - r);
  }
  return edgeDistance;
}

float triangleDistance(float x, float y, float size) {
  constexpr float k = 1.7320508f;
  const float r = size * k * 0.5f;
  float u = std::abs(y) - r;
  float v = x + r / k;
  if (v * k + u > 0.0f) {
    const float nu = (u - v * k) / 2.0f;
    const float nv = (-u * k - v) / 2.0f;
    u = nu;
    v = nv;
  }
  u -= std::clamp(u, -2.0f * r, 0.0f);
  const float d = length2(u, v);
  return v > 0.0f ? -d : d;
}

std::uint32_t fadedAlpha(std::uint32_t colour, float fade) {
  const float alpha = static_cast<float>(colour >> 24) * fade + 0.5f;
  const float held = std::clamp(alpha, 0.0f, 255.0f);
  return (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(held) << 24);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

Area Area::circle(const glm::vec3& position, float radius) {
  return made(Circle, position, {1.0f, 0.0f}, radius, radius, 0.0f);
}

Area Area::rectangle(const glm::vec3& position, const glm::vec2& direction, float length,
                     float width) {
  return made(Rectangle, position, direction, length / 2.0f, width / 2.0f, 0.0f);
}

Area Area::star(const glm::vec3& position, const glm::vec2& direction, float outer, float inner) {
  return made(Star, position, direction, outer, inner, 0.0f);
}

Area Area::ringSector(const glm::vec3& position, const glm::vec2& direction, float inner,
                      float outer, float halfAngle) {
  return made(RingSector, position, direction, outer, inner, halfAngle);
}

Area Area::triangle(const glm::vec3& position, const glm::vec2& direction, float size) {
  return made(Triangle, position, direction, size, size, 0.0f);
}

glm::vec2 Area::toLocal(const glm::vec3& point) const {
  const float dx = point.x - position.x;
  const float dy = point.y - position.y;
  return {dx * direction.x + dy * direction.y, direction.x * dy - direction.y * dx};
}

float Area::distance(const glm::vec2& local) const {
  switch (shape) {
    case Circle: return circleDistance(local.x, local.y, a);
    case Rectangle: return boxDistance(local.x, local.y, a, b);
    case Star: return starDistance(local.x, local.y, a, b);
    case RingSector: return ringSectorDistance(local.x, local.y, b, a, extra);
    case Triangle: return triangleDistance(local.x, local.y, a);
    default: return 0.0f;
  }
}

bool Area::contains(const glm::vec3& point, float margin) const {
  return distance(toLocal(point)) <= margin;
}

bool Area::touches(const game::Character* character) const {
  // Without an agent the position reads as the map's origin, where nobody stands.
  if (character == nullptr || !agents::hasAgent(character)) return false;
  return contains(agents::agentPosition(character), kTouchMargin);
}

bool Area::drawable() const {
  return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
         std::isfinite(a) && std::isfinite(b) && std::isfinite(extra);
}

graphics::GroundMarking Area::toMarking(const AreaStyle& style, float reach) const {
  graphics::GroundMarking marking =
      graphics::makeMarking(position, shape, direction, style, reach);
  const float inset = shape == RingSector ? (a - b) * 0.5f
                      : shape == Triangle ? a * 0.5f
                                          : std::min(a, b);
  marking.edgeWidth = std::clamp(marking.edgeWidth, 0.0f, std::max(inset, 0.0f));
  marking.a = a;
  marking.b = b;
  marking.c = extra;
  return marking;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void queueArea(const Area& area, const AreaStyle& style, float reach) {
  if (!area.drawable()) return;
  graphics::queueMarking(area.toMarking(style, reach));
}

void queueAreaUnion(std::span<const Area> areas, const AreaStyle& style, float reach) {
  // Drawing is the render thread's alone: one buffer, its room kept, serves
  // every union of every frame.
  static std::vector<graphics::GroundMarking> members;
  members.clear();
  for (const Area& area : areas) {
    if (area.drawable()) members.push_back(area.toMarking(style, reach));
  }
  graphics::queueMarkingUnion(members, style, reach);
}

void drawArea(const Area& area, const AreaStyle& style) {
  if (style.dashes != 0 && (style.fill >> 24) > 0) {
    AreaStyle fill = style;
    fill.edge = 0;
    fill.width = 0.0f;
    fill.dashes = 0;
    AreaStyle edge = style;
    edge.fill = 0;
    queueArea(area, fill, kAreaReach);
    queueArea(area, edge, kAreaReach);
    return;
  }
  queueArea(area, style, kAreaReach);
}

AreaStyle applyPalette(const AreaStyle& style, float fade, std::optional<std::uint32_t> impact) {
  const std::uint32_t baseFill =
      impact ? palette::impactColour(*impact, style.fill) : palette::fillColour(style.fill);
  const float f = std::isnan(fade) ? 0.0f : std::clamp(fade, 0.0f, 1.0f);
  AreaStyle result = style;
  result.edge = fadedAlpha(style.edge, f);
  result.fill = fadedAlpha(baseFill, f);
  result.width = palette::outlineWidth(style.width);
  return result;
}

// ---------------------------------------------------------------------------
// Plane geometry
// ---------------------------------------------------------------------------

float cross2d(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }

float squaredDistance2d(const glm::vec3& p, const glm::vec3& q) {
  return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
}

std::size_t nearestPoint(std::span<const glm::vec3> points, const glm::vec3& position) {
  if (points.size() < 2) return 0;
  std::size_t nearest = 0;
  float best = squaredDistance2d(points[0], position);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const float d = squaredDistance2d(points[i], position);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

bool segmentsCross(const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& q1,
                   const glm::vec2& q2, float margin) {
  const glm::vec2 d1 = p2 - p1;
  const glm::vec2 d2 = q2 - q1;
  const float h = cross2d(d1, d2);
  if (std::abs(h) < 0.001f) return false;
  const float t = cross2d(q1 - p1, d2) / h;
  const float s = cross2d(q1 - p1, d1) / h;
  const float end1 = margin / length2(d1.x, d1.y);
  const float end2 = margin / length2(d2.x, d2.y);
  return end1 < t && t < 1.0f - end1 && end2 < s && s < 1.0f - end2;
}

}  // namespace tsn

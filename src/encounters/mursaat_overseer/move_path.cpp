/*
 * Measures a straight or bent path by distance along it and lays an arrow of ground areas over it.
 * The bent form is a leg, a quarter arc and a second leg, and pointAt decides which of them a
 * distance falls in. appendPathAreas asks it for the shaft's ends, and drawPathArrows queues the
 * resulting areas. The lengths and the arc must agree, or the shaft parts from the corner.
 */
#include "encounters/mursaat_overseer/move_path.h"

#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

namespace tsn::mursaat_overseer {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
constexpr float kArrowReach = 120.0f;

glm::vec3 unitTowards(const glm::vec3& from, const glm::vec3& to) {
  const glm::vec3 d = to - from;
  const float length = glm::length(d);
  // Coinciding points give a zero vector instead of a division by zero.
  return length > 0.0f ? d / length : glm::vec3(0.0f);
}

glm::vec2 ground(const glm::vec3& v) { return {v.x, v.y}; }

// A shaft segment from p to q: one rectangle when joined, dashes when separate.
void addSegment(std::vector<Area>& areas, const glm::vec3& p, const glm::vec3& q,
                const ArrowParams& params, bool separate, bool bends) {
  const float e = glm::length(q - p);
  // Drops a stretch under one inch or of NaN length, which also keeps the later divisions by e
  // sound.
  if (!(e >= 1.0f)) return;
  const glm::vec2 direction = ground(q - p);
  if (!separate) {
    areas.push_back(Area::rectangle((p + q) * 0.5f, direction, e, params.width));
    return;
  }
  // One dash for about every 2.5 shaft widths: 450 inches at width 40 give 5 dashes, spaced 90
  // apart and 49.5 long.
  const int n = static_cast<int>(std::ceil(e / std::max(1.0f, 2.5f * params.width)));
  const float spacing = e / static_cast<float>(n);
  const float dash = 0.55f * spacing;
  // On a straight path the first dash begins right at p and the gap comes last, before the head.
  // On a bent path the gap is split between both ends, leaving room beside the corner.
  const float offset = bends ? spacing : dash;
  const glm::vec3 along = (q - p) / e;
  for (int k = 0; k < n; ++k) {
    const glm::vec3 centre = p + along * (spacing * static_cast<float>(k) + offset / 2.0f);
    areas.push_back(Area::rectangle(centre, direction, dash, params.width));
  }
}

}  // namespace

float MovePath::firstLegLength() const {
  return bends ? glm::length(corner - start) - radius : glm::length(end - start);
}

float MovePath::length() const {
  if (!bends) return glm::length(end - start);
  return firstLegLength() + radius * kHalfPi + (glm::length(end - corner) - radius);
}

glm::vec3 MovePath::arcCentre() const {
  // One radius back along the first leg and one forward along the second, which touches both legs
  // because they meet at a right angle.
  return corner + (unitTowards(corner, end) - unitTowards(start, corner)) * radius;
}

glm::vec3 MovePath::pointAt(float distance) const {
  const float first = firstLegLength();
  if (!bends) return start + unitTowards(start, end) * distance;
  const glm::vec3 u1 = unitTowards(start, corner);
  const glm::vec3 u2 = unitTowards(corner, end);
  const float arc = radius * kHalfPi;
  if (distance <= first) return start + u1 * distance;
  if (distance <= first + arc) {
    // Theta runs from 0 to a quarter turn. At 0 the point is the end of the first leg, at the
    // quarter turn the start of the second, so the path has no jump.
    const float theta = (distance - first) / radius;
    return arcCentre() + (u1 * std::sin(theta) - u2 * std::cos(theta)) * radius;
  }
  // The arc ends one radius past the corner, hence the added radius.
  return corner + u2 * (distance - first - arc + radius);
}

std::vector<Area> pathAreas(const MovePath& path, const ArrowParams& params, float styleWidth,
                            bool separate) {
  std::vector<Area> areas;
  appendPathAreas(path, params, styleWidth, separate, areas);
  return areas;
}

void appendPathAreas(const MovePath& path, const ArrowParams& params, float styleWidth,
                     bool separate, std::vector<Area>& areas) {
  // The distance from an equilateral triangle's centre to its tips, the side over the root of
  // three: about 63.5 for a head of 110.
  const float c = params.head / 1.7320508f;
  const float margin = separate ? 0.0f : styleWidth + 6.0f;
  const float total = path.length();
  const glm::vec3 lastLeg =
      path.bends ? unitTowards(path.corner, path.end) : unitTowards(path.start, path.end);
  // The head's base lies 1.5 c behind the tip. Joined shafts run two margins past it, 32 inches
  // for an edge width of 10, to overlap the head.
  const glm::vec3 shaftEnd = path.pointAt(total - 1.5f * c) + lastLeg * (2.0f * margin);

  if (!path.bends) {
    addSegment(areas, path.pointAt(params.start), shaftEnd, params, separate, false);
  } else {
    const glm::vec3 u1 = unitTowards(path.start, path.corner);
    const glm::vec3 u2 = lastLeg;
    const float first = path.firstLegLength();
    const float arc = path.radius * kHalfPi;
    addSegment(areas, path.pointAt(params.start), path.pointAt(first) + u1 * margin, params,
               separate, true);
    // The sector is centred between the arc's two ends and reaches an eighth of a turn each way,
    // plus the margin as an angle: 16 over a radius of 80 adds 0.2 radians. The radius must not be
    // zero.
    areas.push_back(Area::ringSector(path.arcCentre(), ground(u1 - u2),
                                     path.radius - params.width / 2.0f,
                                     path.radius + params.width / 2.0f,
                                     margin / path.radius + 0.7853982f));
    addSegment(areas, path.pointAt(first + arc) - u2 * margin, shaftEnd, params, separate, true);
  }
  // Centred c behind the end so that the tip lands exactly on it.
  areas.push_back(Area::triangle(path.end - lastLeg * c, ground(lastLeg), c));
}

void drawPathArrows(const MovePath& path, const ArrowParams& params, const AreaStyle& style,
                    bool separate) {
  std::vector<Area> areas;
  drawPathArrows(path, params, style, separate, areas);
}

void drawPathArrows(const MovePath& path, const ArrowParams& params, const AreaStyle& style,
                    bool separate, std::vector<Area>& areas) {
  // Discards whatever the caller's buffer held but normally keeps its capacity, which spares an
  // allocation on repeated drawing.
  areas.clear();
  appendPathAreas(path, params, style.width, separate, areas);
  if (separate) {
    for (const Area& area : areas) queueArea(area, style, kArrowReach);
    return;
  }
  queueAreaUnion(areas, style, kArrowReach);
}

}  // namespace tsn::mursaat_overseer

/*
 * Computes the shapes of the fog over the ground: the road's smoothed height, a fog floor that
 * sinks inside a polygon, and the moving wall's pose and strength. fogFloorHeight joins roadHeight
 * and fogDepth, and buildFogFloorGrid samples it around the road; wallPose takes its z from
 * roadHeight too. Results depend only on the arguments and the constants, so the functions need no
 * order of calls.
 */
#include "encounters/escort/wall_of_fog.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/vec2.hpp>

#include "encounters/escort/easing.h"
#include "framework/agreed_maths.h"

namespace tsn::escort {
namespace {

constexpr std::array<glm::vec2, 4> kFogPolygon{{
    {-5378, 18069}, {-2865, 17630}, {-2988, 15472}, {-4610, 15493}}};

constexpr glm::vec2 kWallStart{9218, 22237};
constexpr glm::vec2 kWallEnd{-4260, 15836};

constexpr float kWeighingReach = 1500.0f;
constexpr float kFloorBelowRoad = 150.0f;
constexpr float kFullDepth = 1000.0f;
constexpr float kGridMargin = 3000.0f;
constexpr float kFadeMs = 3000.0f;

struct Nearest {
  float s = 0;         // 0..1 along the segment
  float distance = 0;  // on the ground
};

Nearest nearestOnSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
  float s = 0.0f;
  // Clamping s makes a point beyond either end measure to that end. A segment of no length keeps s
  // at 0, which avoids dividing by zero.
  if (lengthSquared > 0.0f) s = clamp01(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared);
  const float dx = p.x - (a.x + ab.x * s);
  const float dy = p.y - (a.y + ab.y * s);
  return {s, std::sqrt(dx * dx + dy * dy)};
}

// Follows a ray from p towards larger x and flips the answer at each edge it crosses, so an odd
// number of crossings means inside.
bool insideFogPolygon(glm::vec2 p) {
  bool inside = false;
  for (std::size_t i = 0, j = kFogPolygon.size() - 1; i < kFogPolygon.size(); j = i++) {
    const glm::vec2 a = kFogPolygon[i];
    const glm::vec2 b = kFogPolygon[j];
    // The first test passes only when the edge's ends lie on different sides of p.y, so the
    // division never meets a zero b.y - a.y.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

}  // namespace

float roadHeight(float x, float y) {
  constexpr std::size_t kSegments = kRoad.size() - 1;
  std::array<Nearest, kSegments> nearest{};
  float closest = std::numeric_limits<float>::infinity();
  // Two passes, because a weight depends on the closest distance over the whole road.
  for (std::size_t k = 0; k < kSegments; ++k) {
    nearest[k] = nearestOnSegment({x, y}, {kRoad[k].x, kRoad[k].y}, {kRoad[k + 1].x, kRoad[k + 1].y});
    closest = std::min(closest, nearest[k].distance);
  }
  float weighed = 0.0f;
  float weights = 0.0f;
  for (std::size_t k = 0; k < kSegments; ++k) {
    // The nearest segment weighs 1, one lying 750 farther weighs 0.5, and one 1500 or more farther
    // weighs 0.
    const float w = smoothstep(1.0f - clamp01((nearest[k].distance - closest) / kWeighingReach));
    weighed += w * lerp(kRoad[k].z, kRoad[k + 1].z, nearest[k].s);
    weights += w;
  }
  // The nearest segment always weighs 1, so weights is never 0 for a finite point.
  return weights > 0.0f ? weighed / weights : kFogCeiling;
}

float fogDepth(float x, float y) {
  const glm::vec2 p{x, y};
  if (!insideFogPolygon(p)) return 0.0f;
  float depth = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < kFogPolygon.size(); ++i) {
    // The modulo joins the last corner back to the first; without it one side would be missed.
    depth = std::min(depth, nearestOnSegment(p, kFogPolygon[i], kFogPolygon[(i + 1) % kFogPolygon.size()]).distance);
  }
  return depth;
}

float fogFloorHeight(float x, float y) {
  // Depth 0 gives the ceiling, so the floor meets the outside without a step. At 500 inside it is
  // halfway, and at 1000 it is the road's z plus 150, which is lower because z points down.
  return lerp(roadHeight(x, y) + kFloorBelowRoad, kFogCeiling,
              1.0f - smoothstep(clamp01(fogDepth(x, y) / kFullDepth)));
}

FogFloorGrid buildFogFloorGrid() {
  FogFloorGrid grid;
  grid.minX = grid.maxX = kRoad[0].x;
  grid.minY = grid.maxY = kRoad[0].y;
  for (const glm::vec3& p : kRoad) {
    grid.minX = std::min(grid.minX, p.x);
    grid.maxX = std::max(grid.maxX, p.x);
    grid.minY = std::min(grid.minY, p.y);
    grid.maxY = std::max(grid.maxY, p.y);
  }
  grid.minX -= kGridMargin;
  grid.minY -= kGridMargin;
  grid.maxX += kGridMargin;
  grid.maxY += kGridMargin;
  constexpr int kSide = FogFloorGrid::kSide;
  grid.heights.resize(static_cast<std::size_t>(kSide) * kSide);
  for (int r = 0; r < kSide; ++r) {
    // The half puts the sample at the cell's centre: row 0 lies 1/256 of the way from minY to
    // maxY.
    const float y = lerp(grid.minY, grid.maxY, (static_cast<float>(r) + 0.5f) / kSide);
    for (int c = 0; c < kSide; ++c) {
      const float x = lerp(grid.minX, grid.maxX, (static_cast<float>(c) + 0.5f) / kSide);
      grid.heights[static_cast<std::size_t>(r) * kSide + c] = fogFloorHeight(x, y);
    }
  }
  return grid;
}

float wallHeading(float t) { return lerp(240.0f, 220.0f, t); }

WallPose wallPose(float t) {
  WallPose pose;
  pose.x = lerp(kWallStart.x, kWallEnd.x, t);
  pose.y = lerp(kWallStart.y, kWallEnd.y, t);
  pose.z = roadHeight(pose.x, pose.y);
  // The copies judge who stands inside the wall by this heading: agreed bits.
  constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  // The angle is measured from the y axis towards x: 240 degrees gives about (-0.87, -0.5),
  // towards smaller x and smaller y.
  const double h = static_cast<double>(wallHeading(t)) * kRadiansPerDegree;
  pose.sinH = static_cast<float>(agreed::sin(h));
  pose.cosH = static_cast<float>(agreed::cos(h));
  return pose;
}

float wallProgress(float fightMs, float travelSeconds) {
  // Negated so that a NaN travel time gives 0 as well as zero and negative ones, before the
  // division.
  if (!(travelSeconds > 0.0f)) return 0.0f;
  return clamp01(fightMs / (travelSeconds * 1000.0f));
}

float wallFade(bool fightRunning, bool wallEnabled, float fightMs, float sinceWinMs) {
  if (!fightRunning || !wallEnabled) return 0.0f;
  // The rise and the fall multiply: 1500 ms after a win, half of whatever the rise has reached is
  // left.
  return smoothstep(clamp01(fightMs / kFadeMs)) * (1.0f - smoothstep(clamp01(sinceWinMs / kFadeMs)));
}

}  // namespace tsn::escort

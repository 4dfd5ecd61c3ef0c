// Move paths and the arrows drawn along them.
#include "encounters/mursaat_overseer/move_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using tsn::Area;
using tsn::mursaat_overseer::ArrowParams;
using tsn::mursaat_overseer::MovePath;
using tsn::mursaat_overseer::pathAreas;

// Checks the geometry of move paths and the flat areas drawn for their arrows against values
// worked out by hand. A path is measured by distance travelled, so the length and the points along
// it have to agree where the legs meet the arc. The arrow tests pass such paths to pathAreas and
// read the returned list in drawing order: shaft parts first, the head last.
constexpr float kPi = std::numbers::pi_v<float>;

MovePath knight() {
  // Legs of 628 along +x, then 314 along +y, a corner of radius 80.
  MovePath path;
  path.start = {0, 0, -100};
  path.corner = {628, 0, -100};
  path.end = {628, 314, -100};
  path.bends = true;
  path.radius = 80;
  return path;
}

void expectNear(const glm::vec3& a, const glm::vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
  EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(MovePath, ABendingPathRunsItsFirstLegTheQuarterCircleAndItsSecondLeg) {
  const MovePath path = knight();
  EXPECT_FLOAT_EQ(path.length(), (628.0f - 80.0f) + 40.0f * kPi + (314.0f - 80.0f));
  EXPECT_FLOAT_EQ(path.firstLegLength(), 548.0f);
  expectNear(path.arcCentre(), {548, 80, -100});
  expectNear(path.pointAt(0), path.start);
  expectNear(path.pointAt(548), {548, 0, -100});       // the arc begins
  expectNear(path.pointAt(548 + 40 * kPi), {628, 80, -100});  // and ends
  // Halfway round the arc is 45 degrees, so the point lies 80 from the centre at about (604.6,
  // 23.4).
  expectNear(path.pointAt(548 + 20 * kPi),
             glm::vec3(548, 80, -100) + glm::vec3(std::sin(kPi / 4), -std::cos(kPi / 4), 0) * 80.0f);
  expectNear(path.pointAt(path.length()), path.end);

  MovePath straight;
  straight.start = {0, 0, 0};
  straight.end = {0, -300, 0};
  EXPECT_FLOAT_EQ(straight.length(), 300.0f);
  expectNear(straight.pointAt(100), {0, -100, 0});
}

TEST(ArrowAreas, AStraightJoinedArrowIsOneShaftAndAHeadTippedOnTheEnd) {
  MovePath path;
  path.start = {100, 0, 0};
  path.end = {300, 0, 0};
  const ArrowParams params{40, 110, 0};
  const auto areas = pathAreas(path, params, 6, false);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].shape, Area::Rectangle);
  EXPECT_FLOAT_EQ(areas[0].b, 20.0f);
  // The shaft runs from the start into the head: 1.5 c back from the end, then
  // 2 × (6 + 6) forward.
  const float c = 110.0f / 1.7320508f;
  // c is the distance from centre to vertex of an equilateral head with side 110, about 63.5, and
  // 1.5 c its height, about 95.3. The shaft therefore ends near 228.7 and is about 128.7 long.
  const float shaftEnd = 300.0f - 1.5f * c + 24.0f;
  EXPECT_NEAR(areas[0].a * 2.0f, shaftEnd - 100.0f, 1e-3f);
  EXPECT_EQ(areas[1].shape, Area::Triangle);
  // Its vertex along the direction lies on the end point.
  EXPECT_NEAR(areas[1].distance(areas[1].toLocal({300, 0, 0})), 0.0f, 1e-3f);
  // The distance is negative inside the triangle and positive outside, so these two points prove
  // the head points forward.
  EXPECT_LT(areas[1].distance(areas[1].toLocal({290, 0, 0})), 0.0f);
  EXPECT_GT(areas[1].distance(areas[1].toLocal({310, 0, 0})), 0.0f);
}

TEST(ArrowAreas, ABendingArrowHasItsCornerAndSeparateArrowsAreDashed) {
  const ArrowParams params{40, 110, 70};
  const auto joined = pathAreas(knight(), params, 6, false);
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[1].shape, Area::RingSector);
  // The band is the 40 wide shaft bent round radius 80, which gives radii 60 and 100.
  EXPECT_FLOAT_EQ(joined[1].b, 60.0f);
  EXPECT_FLOAT_EQ(joined[1].a, 100.0f);
  // The half angle is 45 degrees plus 12 inches of overlap at radius 80, or 0.15 radians.
  EXPECT_FLOAT_EQ(joined[1].extra, 12.0f / 80.0f + 0.7853982f);
  EXPECT_EQ(joined[3].shape, Area::Triangle);

  const auto separate = pathAreas(knight(), params, 6, true);
  // The first leg's 548 - 70 = 478 inches in slots of 100: five dashes.
  int dashes = 0;
  for (const Area& area : separate) dashes += area.shape == Area::Rectangle;
  // The second leg adds dashes of its own to the first leg's five.
  EXPECT_GT(dashes, 5);
  EXPECT_EQ(separate.back().shape, Area::Triangle);
  // Slots stretch to fill the leg: 478 / 5 = 95.6, of which the dash covers 55%, about 52.6.
  EXPECT_FLOAT_EQ(separate[0].a * 2.0f, 0.55f * (478.0f / 5.0f));
}

TEST(ArrowAreas, ASegmentUnderAnInchIsLeftOutAndAStartPastTheShaftEndStillDraws) {
  MovePath path;
  path.start = {0, 0, 0};
  path.end = {0, 0.5f, 0};
  const auto tiny = pathAreas(path, {40, 0, 0}, 0, true);
  ASSERT_EQ(tiny.size(), 1u) << "only the head";
  path.end = {300, 0, 0};
  // A start 290 along the path lies beyond the shaft's end near 229, yet the rectangle must still
  // come out.
  const auto backwards = pathAreas(path, {40, 110, 290}, 0, false);
  ASSERT_EQ(backwards.size(), 2u);
  EXPECT_EQ(backwards[0].shape, Area::Rectangle);
}

}  // namespace

// The ground shapes: their hit tests, the markings they become, and the palette
// applied to their styles.
#include "framework/area.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "drawing/palette.h"
#include "fixtures/recording_pipelines.h"
#include "game/game_records.h"

namespace {

using tsn::Area;
using tsn::AreaStyle;
using ::testing::ElementsAre;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = std::numbers::pi_v<float>;

// ---------------------------------------------------------------------------
// Distances and containment
// ---------------------------------------------------------------------------

struct DistanceCase {
  const char* name;
  Area area;
  // Its height does not count: the point on the circle's edge sits at z = 500 and still measures
  // 0.
  glm::vec3 point;
  // Negative inside, 0 on the edge, positive outside.
  float distance;
};

// Rectangles are given by full length and width, so 600 x 100 reaches 300 ahead and 50 to each
// side. Past a corner the distance is the straight line to it: (303, 54) is 3 and 4 beyond, so 5.
// In the sector of half-angle 0.5, (200, 0) is 200 × sin 0.5 = 95.88 from a side and 100 from
// either rim, and the smaller counts. The triangle's base lies 50 behind its centre.
const DistanceCase kDistanceCases[] = {
    {"circle centre", Area::circle({0, 0, 0}, 100), {0, 0, 0}, -100},
    {"on a circle's edge", Area::circle({10, 20, 0}, 100), {110, 20, 500}, 0},
    {"outside a circle", Area::circle({0, 0, 0}, 100), {0, 130, 0}, 30},
    {"310 ahead of a 600 x 100 rectangle", Area::rectangle({0, 0, 0}, {1, 0}, 600, 100), {310, 0, 0}, 10},
    {"beside a rectangle", Area::rectangle({0, 0, 0}, {1, 0}, 600, 100), {0, 60, 0}, 10},
    {"a turned rectangle", Area::rectangle({0, 0, 0}, {0, 2}, 600, 100), {0, 310, 0}, 10},
    {"inside a rectangle, near its side", Area::rectangle({0, 0, 0}, {1, 0}, 600, 100), {0, 40, 0}, -10},
    {"past a rectangle's corner", Area::rectangle({0, 0, 0}, {1, 0}, 600, 100), {303, 54, 0}, 5},
    {"a star's tip", Area::star({0, 0, 0}, {1, 0}, 200, 50), {200, 0, 0}, 0},
    {"a star's inner corner", Area::star({0, 0, 0}, {1, 0}, 200, 50),
     {50 * 0.70710677f, 50 * 0.70710677f, 0}, 0},
    {"a star's centre", Area::star({0, 0, 0}, {1, 0}, 200, 50), {0, 0, 0}, -50},
    {"a sector's band, nearest its side", Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, 0.5f), {200, 0, 0}, -95.88f},
    {"a sector's band, nearest its rims", Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, 1.5f), {200, 0, 0}, -100},
    {"a sector's centre, inner 100", Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, 0.5f), {0, 0, 0}, 100},
    {"a half-turn sector's whole band", Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, kPi), {0, 200, 0}, -100},
    {"a half-turn sector behind", Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, kPi), {-200, 0, 0}, 0},
    {"beside a narrow sector", Area::ringSector({0, 0, 0}, {1, 0}, 0, 300, 0.1f), {0, 100, 0}, 99.5f},
    {"a triangle's vertex", Area::triangle({0, 0, 0}, {1, 0}, 100), {100, 0, 0}, 0},
    {"a triangle's centre", Area::triangle({0, 0, 0}, {1, 0}, 100), {0, 0, 0}, -50},
    {"behind a triangle's base", Area::triangle({0, 0, 0}, {1, 0}, 100), {-60, 0, 0}, 10},
};

TEST(AreaDistance, IsSignedAndNegativeInsideForEveryShape) {
  for (const DistanceCase& c : kDistanceCases) {
    SCOPED_TRACE(c.name);
    // distance() takes a point in the shape's own axes, so it has to go through toLocal first. The
    // tolerance covers the rounded figures in the table.
    EXPECT_NEAR(c.area.distance(c.area.toLocal(c.point)), c.distance, 0.05f);
    // There is no tolerance here: for points on an edge, even a tiny positive distance from
    // rounding would make contains() fail although the check above passes.
    EXPECT_EQ(c.area.contains(c.point, 0.0f), c.distance <= 0.0f);
  }
}

// A sector's edges: its two edge rays and both rims belong to it, and what lies
// past them is measured to the nearest edge.
struct SectorCase {
  const char* name;
  // In radians, measured from the axis to either side, so 0.5 opens the sector by 1 radian in all.
  float halfAngle;
  glm::vec2 point;  // the sector at the origin, along x, its band 100 to 300
  float distance;
  float margin;  // inside within it
};

// On the edge ray of the half-angle, at a power of two along it so that the
// point lies on the ray itself; the test's own cosine and sine, so "on" holds
// to a thousandth of an inch.
glm::vec2 onEdgeRay(float halfAngle, float along, float side) {
  // A side of 1 gives the ray above the axis, -1 its mirror below. Half-angle 0.5 and 256 along
  // give about (224.66, 122.73).
  return {along * std::cos(halfAngle), side * along * std::sin(halfAngle)};
}

// To an edge ray the distance is the perpendicular: (200, 50) gives 200 × sin 0.5 - 50 × cos 0.5 =
// 52.006. Where the perpendicular misses the band, the nearest corner counts: from (-200, 0) that
// is the inner corner at (87.76, 47.94), 291.725 away. Along a ray's line past the outer rim it is
// 512 - 300 = 212. A half-angle of 4 is more than pi, so only the rims are left to measure to.
const SectorCase kSectorCases[] = {
    {"inside, off the axis", 0.5f, {200, 50}, -52.006f, 0},
    {"inside, the mirror below the axis", 0.5f, {200, -50}, -52.006f, 0},
    {"past the upper edge ray", 0.5f, {100, 150}, 83.695f, 0},
    {"past the lower edge ray", 0.5f, {100, -150}, 83.695f, 0},
    {"behind", 0.5f, {-200, 0}, 291.725f, 0},
    {"past the outer rim", 0.5f, {350, 0}, 50, 0},
    {"within the inner rim", 0.5f, {50, 0}, 50, 0},
    {"on the outer rim", 0.5f, {300, 0}, 0, 0},
    {"on the inner rim", 0.5f, {100, 0}, 0, 0},
    {"on the upper edge ray", 0.5f, onEdgeRay(0.5f, 256, 1), 0, 0.001f},
    {"on the lower edge ray", 0.5f, onEdgeRay(0.5f, 256, -1), 0, 0.001f},
    {"on an edge ray's line, past the outer rim", 0.5f, onEdgeRay(0.5f, 512, 1), 212, 0.001f},
    {"wider than a half-turn, inside across the side", 2.0f, {0, 200}, -83.229f, 0},
    {"wider than a half-turn, on its edge ray", 2.0f, onEdgeRay(2.0f, 256, -1), 0, 0.001f},
    {"wider than a half-turn, past its edge ray", 2.0f, {-200, 50}, 161.052f, 0},
    {"more than a whole turn is the whole ring", 4.0f, {-200, 0}, -100, 0},
    {"zero width, on its axis", 0.0f, {200, 0}, 0, 0},
    {"zero width, beside its axis", 0.0f, {200, 1}, 1, 0},
    {"zero width, behind", 0.0f, {-200, 0}, 300, 0},
    {"a negative half-angle holds nothing", -0.5f, {200, 0}, 95.885f, 0},
};

TEST(AreaDistance, ASectorHoldsItsEdgeRaysAndRimsAndMeasuresPastThem) {
  for (const SectorCase& c : kSectorCases) {
    SCOPED_TRACE(c.name);
    const Area sector = Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, c.halfAngle);
    const glm::vec3 point{c.point.x, c.point.y, 0};
    EXPECT_NEAR(sector.distance(sector.toLocal(point)), c.distance, 0.05f);
    // The margin is 0 except for points built on an edge ray, where the rounding of sine and
    // cosine may put them a hair outside.
    EXPECT_EQ(sector.contains(point, c.margin), c.distance <= c.margin);
  }
  // Comparisons with NaN are false, so a NaN distance is within no margin. Clamping the NaN to
  // some number on the way could let this margin of 1000 take the point in.
  EXPECT_FALSE(Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, kNaN).contains({200, 0, 0}, 1000));
}

// The centre sits on both edge rays at once; however the shape is turned (and
// whatever zero's sign its own coordinates come out with), it is the sector's
// apex: on a disc sector, inner 100 away from a ring sector.
TEST(AreaDistance, ASectorsCentreIsItsApexWhateverItsDirection) {
  const glm::vec2 directions[] = {{1, 0}, {-1, 0}, {0, -1}, {-0.6f, -0.8f}};
  for (const glm::vec2& direction : directions) {
    SCOPED_TRACE(::testing::Message() << direction.x << ", " << direction.y);
    const glm::vec3 centre{10, 20, 0};
    const Area disc = Area::ringSector(centre, direction, 0, 300, 1.0f);
    const Area ring = Area::ringSector(centre, direction, 100, 300, 1.0f);
    // Compared exactly, because contains() with a margin of 0 would turn false on the slightest
    // positive remainder.
    EXPECT_EQ(disc.distance(disc.toLocal(centre)), 0.0f);
    EXPECT_TRUE(disc.contains(centre, 0.0f));
    EXPECT_EQ(ring.distance(ring.toLocal(centre)), 100.0f);
  }
}

TEST(AreaDistance, ARadialDiscOrUnknownShapeHasNoTest) {
  // Starts as a circle so that its sizes are set: measured as one, (500, 0) would give 400. The 0
  // shows that the shape decides and that the sizes are not used.
  Area area = Area::circle({0, 0, 0}, 100);
  area.shape = Area::RadialDisc;
  EXPECT_EQ(area.distance({500, 0}), 0.0f);
  area.shape = 9;
  EXPECT_EQ(area.distance({500, 0}), 0.0f);
}

TEST(AreaDirection, AZeroOrBrokenDirectionBecomesTheXAxis) {
  // A zero vector cannot be normalised, 0.00005 counts as too short to be trusted with a
  // direction, and NaN or infinity would spread NaN into each later distance.
  const glm::vec2 broken[] = {{0, 0}, {0.00005f, 0}, {kNaN, 1}, {std::numeric_limits<float>::infinity(), 0}};
  for (const glm::vec2& direction : broken) {
    const Area area = Area::rectangle({0, 0, 0}, direction, 600, 100);
    // The point (250, 0) below also depends on the axis: it is within the half length of 300 along
    // x, but would be far outside the half width of 50 if the rectangle lay along y.
    EXPECT_EQ(area.direction, glm::vec2(1, 0));
    // Still judged: a point inside is inside.
    EXPECT_TRUE(area.contains({250, 0, 0}, 0.0f));
  }
  // A usable direction is kept and only brought to length 1.
  EXPECT_EQ(Area::star({0, 0, 0}, {0, -3}, 10, 5).direction, glm::vec2(0, -1));
}

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------

class AreaTouchTest : public ::testing::Test {
 protected:
  // Moves the one fake character and returns its address, the same for each call. A pointer kept
  // from an earlier call therefore sees the new position, so check each position before asking for
  // the next.
  const tsn::game::Character* at(float x, float y) {
    character_.agent.position = {x, y, 0};
    return static_cast<const tsn::game::Character*>(character_.address());
  }
  // Declared before the character, so it is set up first and torn down last.
  tsn::testing::FakeGame game_;
  tsn::testing::FakeCharacter character_{7};
};

TEST_F(AreaTouchTest, ACharacterWithin22OfTheShapeTouchesIt) {
  const Area circle = Area::circle({0, 0, 0}, 100);
  EXPECT_TRUE(circle.touches(at(120, 0)));
  // Exactly 22 past the edge still touches: the limit itself is included, and 22.5 is out.
  EXPECT_TRUE(circle.touches(at(0, 122)));
  EXPECT_FALSE(circle.touches(at(0, 122.5f)));
  EXPECT_FALSE(circle.touches(nullptr));
}

TEST_F(AreaTouchTest, ACharacterWithoutAnAgentTouchesNothingAtTheMapsOrigin) {
  const Area atOrigin = Area::circle({0, 0, 0}, 100);
  const tsn::game::Character* character = at(0, 0);
  // Shows that the same pointer touches while it has its agent, so the false below can only come
  // from the agent being gone.
  ASSERT_TRUE(atOrigin.touches(character));
  character_.dropAgentHandle();
  // A missing position read as zero would land on the circle's centre, 100 inside it, and wrongly
  // count as a touch.
  EXPECT_FALSE(atOrigin.touches(character));
}

// ---------------------------------------------------------------------------
// Plane geometry
// ---------------------------------------------------------------------------

struct CrossCase {
  const char* name;
  glm::vec2 p1, p2, q1, q2;
  // How far from the segments' ends a crossing has to lie to count.
  float margin;
  bool crosses;
};

// With a margin of 0 a crossing at an end still does not count, nor does any overlap of parallel
// segments. With a margin of 5 on a segment from 0 to 100, a crossing at x = 2 is too close to the
// end and one at x = 10 counts.
const CrossCase kCrossCases[] = {
    {"an X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 0, true},
    {"meeting at an end", {0, 0}, {10, 0}, {10, 0}, {10, 10}, 0, false},
    {"a T, touching", {0, 0}, {10, 0}, {5, 0}, {5, 10}, 0, false},
    {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, 0, false},
    {"on one line", {0, 0}, {10, 0}, {5, 0}, {15, 0}, 0, false},
    {"crossing near an end, within the margin", {0, 0}, {100, 0}, {2, -50}, {2, 50}, 5, false},
    {"crossing beyond the margin", {0, 0}, {100, 0}, {10, -50}, {10, 50}, 5, true},
    {"apart", {0, 0}, {10, 0}, {20, -5}, {20, 5}, 0, false},
};

TEST(PlaneGeometry, SegmentsCrossOnlyAwayFromTheirEnds) {
  for (const CrossCase& c : kCrossCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tsn::segmentsCross(c.p1, c.p2, c.q1, c.q2, c.margin), c.crosses);
  }
}

TEST(PlaneGeometry, TheNearestPointIsTheFirstOnTiesAndIgnoresHeight) {
  const std::vector<glm::vec3> points{{100, 0, 0}, {0, 50, 9000}, {-50, 0, 0}, {0, -100, 0}};
  // Points 1 and 2 are both 50 away in the plane, so the earlier one wins; the height of 9000
  // plays no part.
  EXPECT_EQ(tsn::nearestPoint(points, {0, 0, 0}), 1u);
  EXPECT_EQ(tsn::nearestPoint(points, {90, 0, 0}), 0u);
  const std::vector<glm::vec3> one{{kNaN, kNaN, kNaN}};
  // No distance to a NaN point compares as smaller, yet the result still has to be a valid index.
  EXPECT_EQ(tsn::nearestPoint(one, {0, 0, 0}), 0u);
  // An empty list gives 0 as well, which is no valid index there, so callers must check for
  // emptiness before using the result.
  EXPECT_EQ(tsn::nearestPoint({}, {0, 0, 0}), 0u);
  // Positive when the second vector lies counter-clockwise from the first.
  EXPECT_EQ(tsn::cross2d({1, 0}, {0, 1}), 1.0f);
  // 3² + 4² = 25; the 200 between the heights is ignored.
  EXPECT_EQ(tsn::squaredDistance2d({3, 4, 100}, {0, 0, -100}), 25.0f);
}

// ---------------------------------------------------------------------------
// Markings
// ---------------------------------------------------------------------------

struct InsetCase {
  const char* name;
  Area area;
  // The width asked for, against the edgeWidth that the marking ends up with.
  float width;
  float edgeWidth;
};

// The limit is how deep the inside goes: the radius of a circle, half the shorter side of a
// rectangle, (300 - 100) / 2 = 100 for the ring. With inner 300 and outer 100 that depth is
// negative, so the edge becomes 0, as it does for a negative width.
const InsetCase kInsetCases[] = {
    {"circle, narrow edge", Area::circle({0, 0, 0}, 100), 10, 10},
    {"circle, edge wider than its radius", Area::circle({0, 0, 0}, 100), 500, 100},
    {"rectangle: its half width", Area::rectangle({0, 0, 0}, {1, 0}, 600, 100), 80, 50},
    {"ring sector: half its band", Area::ringSector({0, 0, 0}, {1, 0}, 100, 300, 1), 150, 100},
    {"inside-out sector: no edge", Area::ringSector({0, 0, 0}, {1, 0}, 300, 100, 1), 20, 0},
    {"triangle: half its size", Area::triangle({0, 0, 0}, {1, 0}, 100), 80, 50},
    {"a negative width", Area::circle({0, 0, 0}, 100), -4, 0},
};

TEST(AreaMarking, TakesTheShapeAndHoldsTheEdgeInsideItsInset) {
  for (const InsetCase& c : kInsetCases) {
    SCOPED_TRACE(c.name);
    const AreaStyle style{0xFF0000FFu, 0x800000FFu, c.width, 3, 2};
    // The reach of 0.25 asked for here is raised to 1, as checked below.
    const tsn::graphics::GroundMarking m = c.area.toMarking(style, 0.25f);
    EXPECT_EQ(m.kind, c.area.shape);
    EXPECT_FLOAT_EQ(m.edgeWidth, c.edgeWidth);
    EXPECT_EQ(m.reach, 1.0f);
    EXPECT_EQ(m.a, c.area.a);
    EXPECT_EQ(m.b, c.area.b);
    EXPECT_EQ(m.c, c.area.extra);
    EXPECT_EQ(m.edgeProfile, 3);
    EXPECT_EQ(m.dashes, 2);
    EXPECT_EQ(m.fillColour, 0x800000FFu);
  }
}

class AreaDrawingTest : public tsn::testing::RecordingDrawingTest {
 protected:
  std::vector<tsn::graphics::GroundMarking> drawn() {
    // Ends the moment, so that what was queued reaches the recording pipeline. The result is
    // returned as a copy and so stays intact when a test goes on to draw again.
    drawnUntilEnd();
    return decals_.drawn;
  }
};

TEST_F(AreaDrawingTest, ADashedEdgeOverAVisibleFillGoesAsFillThenEdge) {
  const Area area = Area::circle({300, 0, 0}, 100);
  // A dashed marking is cut as a whole, fill included, so a solid fill under a dashed edge needs a
  // marking of its own.
  tsn::drawArea(area, {0xFF0000FFu, 0x400000FFu, 8, 1, 2});
  const auto split = drawn();
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].fillColour, 0x400000FFu);
  // The fill part has neither edge nor dashes, so it stays whole.
  EXPECT_EQ(split[0].edgeWidth, 0.0f);
  EXPECT_EQ(split[0].dashes, 0);
  EXPECT_EQ(split[0].edgeProfile, 1);
  // The edge part has no fill, so its gaps show the first marking. It comes second in order to lie
  // on top.
  EXPECT_EQ(split[1].fillColour, 0u);
  EXPECT_EQ(split[1].dashes, 2);
  EXPECT_EQ(split[1].edgeWidth, 8.0f);
  EXPECT_EQ(split[1].reach, tsn::kAreaReach);

  // A fill of alpha 0 would show nothing, so the edge goes alone; without dashes, below, one
  // marking can carry both.
  tsn::drawArea(area, {0xFF0000FFu, 0x000000FFu, 8, 1, 2});
  EXPECT_EQ(drawn().size(), 1u);
  tsn::drawArea(area, {0xFF0000FFu, 0x400000FFu, 8, 1, 0});
  EXPECT_EQ(drawn().size(), 1u);
}

TEST_F(AreaDrawingTest, AnAreaThatIsNotFiniteDrawsNothing) {
  Area broken = Area::circle({kNaN, 0, 0}, 100);
  tsn::drawArea(broken, {0xFF0000FFu, 0x400000FFu, 8, 0, 0});
  // The second case breaks the size instead of the centre and goes through queueArea, so both ways
  // of drawing are covered.
  broken = Area::circle({300, 0, 0}, std::numeric_limits<float>::infinity());
  tsn::queueArea(broken, {0xFF0000FFu, 0x400000FFu, 8, 0, 0}, 50);
  EXPECT_TRUE(drawn().empty());
}

TEST_F(AreaDrawingTest, AUnionIsOneMarkingOverItsMembers) {
  // The third circle has no finite centre. It is dropped and the other two are still drawn, hence
  // the two members counted below.
  const Area areas[] = {Area::circle({300, 0, 0}, 100), Area::circle({380, 0, 0}, 100),
                        Area::circle({kNaN, 0, 0}, 100)};
  tsn::queueAreaUnion(areas, {0xFF0000FFu, 0x800000FFu, 0, 0, 0}, 120);
  const auto markings = drawn();
  ASSERT_EQ(markings.size(), 1u);
  EXPECT_EQ(markings[0].kind, tsn::graphics::Union);
  EXPECT_EQ(decals_.drawnMembers, 2u);
}

// ---------------------------------------------------------------------------
// The palette applied to a style
// ---------------------------------------------------------------------------

class PaletteStyleTest : public ::testing::Test {
 protected:
  // The palette is shared by the whole test program, so it is reset before each test and again
  // after it; otherwise strengths set here would leak into other tests.
  void SetUp() override { tsn::palette::resetToDefaults(); }
  void TearDown() override { tsn::palette::resetToDefaults(); }
};

TEST_F(PaletteStyleTest, FadeScalesBothAlphasRoundedAndTheUsersStrengthsApply) {
  const AreaStyle style{0xC80000FFu, 0x800000FFu, 10, 4, 1};
  const AreaStyle half = tsn::applyPalette(style, 0.5f);
  // 0xC8 is 200, and half of it is 100 or 0x64. Only the top byte changes; the colour bytes stay
  // as they were.
  EXPECT_EQ(half.edge, 0x640000FFu);  // 200 × 0.5
  EXPECT_EQ(half.fill, 0x400000FFu);  // 128 × 0.5
  EXPECT_EQ(half.width, 10.0f);
  EXPECT_EQ(half.fourthValue, 4);
  EXPECT_EQ(half.dashes, 1);

  tsn::palette::accessibility().fillPercent = 650;
  tsn::palette::accessibility().outlinePercent = 300;
  // A fade above 1 counts as 1: the edge's alpha stays at 200 rather than doubling. The fill comes
  // to 128 × 6.5 = 832 and is held at 255. The outline strength goes to the width, 10 × 3 = 30,
  // and not to the edge's alpha.
  const AreaStyle strong = tsn::applyPalette(style, 2.0f);
  EXPECT_EQ(strong.fill >> 24, 255u);
  EXPECT_EQ(strong.edge >> 24, 200u);
  EXPECT_EQ(strong.width, 30.0f);

  // An impact takes the impact strength; NaN fades to nothing.
  tsn::palette::accessibility().impactPercent = 50;
  // The impact colour takes the place of the style's fill, and 200 × 0.5 = 100 is 0x64. The fill
  // strength of 650 is still set, and would have given 255 had it been applied.
  EXPECT_EQ(tsn::applyPalette(style, 1.0f, 0xC8FFFFFFu).fill, 0x64FFFFFFu);
  // NaN has to be caught before the alpha is turned into an integer, since C++ leaves that
  // conversion undefined.
  EXPECT_EQ(tsn::applyPalette(style, kNaN).fill >> 24, 0u);
  EXPECT_EQ(tsn::applyPalette(style, kNaN).edge >> 24, 0u);
}

}  // namespace

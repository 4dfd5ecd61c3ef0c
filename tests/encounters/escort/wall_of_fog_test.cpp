// The road's height, the fog's floor and the wall's way: what decides how fast a
// player's sanity drains, and where the fog and the wall are drawn.
#include "encounters/escort/wall_of_fog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using tsn::escort::fogDepth;
using tsn::escort::fogFloorHeight;
using tsn::escort::roadHeight;

TEST(EscortRoad, HeightRunsSmoothlyAlongTheRoadAndFogLiesOnlyInsideItsPolygon) {
  struct Row {
    std::string name;
    float x, y;
    // Depth and floor go together: outside the fog the depth is 0 and the floor rests at -4718,
    // while 958.04 deep it lies at -4015.25, which is lower, since z grows downwards.
    float road, depth, floor;  // NaN: not checked
  };
  const float kUnchecked = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {"glenna's start, weighed with the next segments", 9218, 22237, -2894.96f, 0, -4718},
      {"deep in the fog, the floor under the road", -3960, 16666, kUnchecked, 958.04f, -4015.25f},
      {"on the road's way outside the fog", 4968, 18829, kUnchecked, 0, -4718},
      {"far from everything", 30000, -30000, kUnchecked, 0, -4718},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // NaN is within no tolerance of anything, so comparing against an unchecked height would fail
    // the row.
    if (!std::isnan(row.road)) {
      EXPECT_NEAR(roadHeight(row.x, row.y), row.road, 0.01f);
    }
    EXPECT_NEAR(fogDepth(row.x, row.y), row.depth, 0.01f);
    EXPECT_NEAR(fogFloorHeight(row.x, row.y), row.floor, 0.01f);
  }
}

// The grid reaches 3000 past the outermost points and is stored row by row, with x along the
// columns and y along the rows. The middle cell has unequal indices on purpose: row 10, column 20
// is entry 1300, while swapped they would read entry 2580.
TEST(EscortRoad, TheFloorGridSamplesTheFloorAtEachCellsCentre) {
  const tsn::escort::FogFloorGrid grid = tsn::escort::buildFogFloorGrid();
  ASSERT_EQ(grid.heights.size(), 128u * 128u);
  EXPECT_FLOAT_EQ(grid.minX, -3741.0f - 3000.0f);
  EXPECT_FLOAT_EQ(grid.maxY, 22237.0f + 3000.0f);
  const float cellW = (grid.maxX - grid.minX) / 128.0f;
  const float cellH = (grid.maxY - grid.minY) / 128.0f;
  struct Cell {
    std::string name;
    int row, column;
  };
  for (const Cell& cell : {Cell{"first", 0, 0}, Cell{"last", 127, 127}, Cell{"in the fog's middle", 10, 20}}) {
    SCOPED_TRACE(cell.name);
    // The half cell moves the sample from the cell's corner to its centre; without it the heights
    // would be compared half a cell away.
    const float x = grid.minX + (static_cast<float>(cell.column) + 0.5f) * cellW;
    const float y = grid.minY + (static_cast<float>(cell.row) + 0.5f) * cellH;
    EXPECT_NEAR(grid.heights[static_cast<std::size_t>(cell.row) * 128 + cell.column], fogFloorHeight(x, y), 0.5f);
  }
}

// The heading turns evenly with progress, so halfway it is 230 degrees, whose sine and cosine the
// pose carries ready-made. Its z is not a value of its own but the road's height at the same x and
// y.
TEST(EscortWall, TravelsTheRoadTurningFrom240To220Degrees) {
  const tsn::escort::WallPose start = tsn::escort::wallPose(0.0f);
  EXPECT_FLOAT_EQ(start.x, 9218.0f);
  EXPECT_FLOAT_EQ(start.y, 22237.0f);
  EXPECT_NEAR(start.sinH, -0.8660254f, 1e-6f);  // 240 degrees
  const tsn::escort::WallPose half = tsn::escort::wallPose(0.5f);
  EXPECT_FLOAT_EQ(half.x, 2479.0f);
  EXPECT_FLOAT_EQ(half.y, 19036.5f);
  EXPECT_FLOAT_EQ(tsn::escort::wallHeading(0.5f), 230.0f);
  EXPECT_NEAR(half.sinH, -0.76604444f, 1e-6f);
  EXPECT_NEAR(half.cosH, -0.64278761f, 1e-6f);
  EXPECT_FLOAT_EQ(half.z, roadHeight(2479.0f, 19036.5f));
}

// Progress is the fight time over the 120 s way, held at 1 once past it: 200 s would be 1.67. Fade
// takes 3 s each way, so 1500 ms gives 0.5 both rising and sinking. A wall switched off still
// advances, only unseen.
TEST(EscortWall, ProgressAndFadeFollowTheFightTime) {
  struct Row {
    std::string name;
    bool running, wallOn;
    // A time since the win of 0 means not yet won, so the fade follows the fight time instead.
    float fightMs, sinceWinMs;
    float progress, fade;
  };
  const Row rows[] = {
      {"stopped", false, true, 0, 0, 0, 0},
      {"wall off", true, false, 10000, 0, 10.0f / 120, 0},
      {"rising", true, true, 1500, 0, 1.5f / 120, 0.5f},
      {"fully up from 3 s", true, true, 3000, 0, 3.0f / 120, 1},
      {"at the way's end", true, true, 200000, 0, 1, 1},
      {"sinking after the win", true, true, 60000, 1500, 0.5f, 0.5f},
      {"gone 3 s after the win", true, true, 60000, 3000, 0.5f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // wallProgress knows nothing of running; a stopped fight has to be passed as time 0.
    EXPECT_NEAR(tsn::escort::wallProgress(row.running ? row.fightMs : 0.0f, 120.0f), row.progress, 1e-6f);
    EXPECT_NEAR(tsn::escort::wallFade(row.running, row.wallOn, row.fightMs, row.sinceWinMs), row.fade, 1e-6f);
  }
}

}  // namespace

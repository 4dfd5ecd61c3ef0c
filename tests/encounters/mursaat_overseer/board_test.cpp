// The board over the arena floor: offsets to indices and back, squares to world
// points and back, names, blocks, and the paths pieces travel.
#include "encounters/mursaat_overseer/board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace tsn::mursaat_overseer;

void expectNear(const glm::vec3& a, const glm::vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
  EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(BoardIndex, OffsetsFallInTheirStripesAndOffTheBoardIsMinusOne) {
  struct Case {
    const char* name;
    float offset;
    int index;
  };
  // A block of three stripes takes 628.25 (222, 184 and 222.25), and four blocks make 2513. The
  // far edge itself is already off the board. Not-a-number fails every ordered comparison, so it
  // has to be turned away before any conversion to an integer.
  const Case cases[] = {
      {"the edge", 0.0f, 0},
      {"just inside the first stripe", 221.99f, 0},
      {"the second stripe's start", 222.0f, 1},
      {"just inside the second stripe", 405.99f, 1},
      {"the third stripe's start", 406.0f, 2},
      {"the second block", 628.25f, 3},
      {"just below the far edge", std::nextafter(2513.0f, 0.0f), 11},
      {"the far edge", 2513.0f, -1},
      {"just before the edge", -0.01f, -1},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), -1},
      {"infinite", std::numeric_limits<float>::infinity(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boardIndex(c.offset), c.index);
  }
}

TEST(BoardSquares, CentresLieWhereTheArenaFloorIsAndReadBackAsTheirSquares) {
  // Offsets run from the corner at x 3898.5, y 2728.5: x falls as the rank grows and y rises with
  // the file. For {0, 0}, half of the 222 stripe gives 3787.5 and 2839.5.
  expectNear(squareCentre({0, 0}), {3787.5f, 2839.5f, -4181.0f});
  expectNear(squareCentre({11, 11}), {1496.625f, 5130.375f, -4181.0f});
  for (std::int32_t rank = 0; rank < 12; ++rank) {
    for (std::int32_t file = 0; file < 12; ++file) {
      const Square square{file, rank};
      const auto back = squareAt(squareCentre(square));
      ASSERT_TRUE(back.has_value()) << squareName(square);
      EXPECT_EQ(*back, square) << squareName(square);
    }
  }
  // One inch outside each edge.
  const glm::vec3 outside[] = {{3899.5f, 4000.0f, 0.0f}, {1384.5f, 4000.0f, 0.0f},
                               {3000.0f, 2727.5f, 0.0f}, {3000.0f, 5242.5f, 0.0f}};
  for (const glm::vec3& point : outside) EXPECT_FALSE(squareAt(point).has_value());
  EXPECT_TRUE(isOnSquare(Square{3, 4}, {3, 4}));
  EXPECT_FALSE(isOnSquare(Square{3, 4}, {4, 3}));
  EXPECT_FALSE(isOnSquare(std::nullopt, {0, 0}));
}

TEST(BoardSquares, NamesBlocksAndKinds) {
  EXPECT_EQ(squareName({0, 0}), "a1");
  EXPECT_EQ(squareName({11, 11}), "l12");
  EXPECT_EQ(squareName({5, 1}), "f2");
  // A rank off the board is still named, as rank + 1 without a clamp: -3 gives -2.
  EXPECT_EQ(squareName({0, -3}), "a-2");
  // The PvP board begins at index 2 on both axes, so {9, 9} is its eighth file and eighth rank.
  EXPECT_EQ(pvpSquareName({2, 2}), "a1");
  EXPECT_EQ(pvpSquareName({9, 9}), "h8");
  // Blocks are counted along the files first, as file / 3 + 4 * (rank / 3): {11, 11} gives 3 + 12
  // = 15.
  EXPECT_EQ(squareBlock({11, 11}), 15);
  EXPECT_EQ(squareBlock({3, 0}), 1);
  EXPECT_EQ(squareBlock({0, 3}), 4);
  EXPECT_EQ(kindName(PieceKind::Queen), "Queen");
  EXPECT_EQ(kindName(PieceKind::King), "King");
  EXPECT_EQ(kindName(static_cast<PieceKind>(6)), "");
  EXPECT_EQ(kindName(static_cast<PieceKind>(-1)), "");
}

TEST(MovePaths, AKnightRunsItsLongLegFirstAndARookNeverBends) {
  struct Case {
    const char* name;
    Square to;
    glm::vec3 corner;
  };
  // The corner is where the long leg ends: the centre of {6, 4} in the first case and of {4, 6} in
  // the second.
  const Case cases[] = {
      {"two files, one rank", {6, 5}, {2956.25f, 4096.0f, -4181.0f}},
      {"one file, two ranks", {5, 6}, {2531.0f, 3670.75f, -4181.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tsn::mursaat_overseer::MovePath path = pathOfMove(PieceKind::Knight, {4, 4}, c.to);
    ASSERT_TRUE(path.bends);
    expectNear(path.corner, c.corner);
    expectNear(path.start, squareCentre({4, 4}));
    expectNear(path.end, squareCentre(c.to));
    // The legs add up to 425.25 + 203.125 = 628.375. The rounded corner of radius 80 takes 160 off
    // and puts a quarter circle, 125.664, back.
    EXPECT_NEAR(path.length(), 594.039f, 1e-3f);
  }
  const tsn::mursaat_overseer::MovePath rook = pathOfMove(PieceKind::Rook, {0, 0}, {0, 11});
  EXPECT_FALSE(rook.bends);
  // Going from rank 0 to 11 changes x alone: 3787.5 - 1496.625 = 2290.875.
  EXPECT_NEAR(rook.length(), squareCentre({0, 0}).x - squareCentre({0, 11}).x, 1e-3f);

  tsn::mursaat_overseer::MovePath legs;
  legs.start = {0, 0, 0};
  legs.corner = {628, 0, 0};
  legs.end = {628, 314, 0};
  legs.bends = true;
  legs.radius = 80;
  // Each leg loses the radius at the corner: 548 + 125.664 + 234 = 907.664.
  EXPECT_NEAR(legs.length(), 907.664f, 1e-3f);
  EXPECT_FLOAT_EQ(legs.length(), (628.0f - 80.0f) + 40.0f * std::numbers::pi_v<float> + (314.0f - 80.0f));
}

}  // namespace

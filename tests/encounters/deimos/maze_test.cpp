// The Drunkard's maze: built from the squad's engine as Python builds it, its
// rings always with two or three openings wide enough to pass, its exits spread
// round the circle of 1000; exits taken one player each; walls that hit only
// once risen and never while falling; our player outside sees outlines; and a
// maze poured with nothing prepared is ours alone, from a seed of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "deimos_fixture.h"
#include "fixtures/counted_allocations.h"
#include "encounters/deimos/eye_greens.h"
#include "framework/deimos_maze_vectors.h"
#include "framework/shared_engine.h"
#include "game/agents.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr float kTurn = 6.2831855f;

Maze mazeOf(std::uint32_t roll, int players) {
  std::mt19937 engine = sharedEngine(kDrunkardUse, roll);
  return Drunkard::buildMaze(engine, players);
}

TEST(DeimosMaze, BuiltAsPythonBuildsIt) {
  for (const MazeVector& v : kMazes) {
    SCOPED_TRACE(v.name);
    const Maze maze = mazeOf(v.roll, v.players);
    for (std::size_t i = 0; i < maze.rings.size(); ++i) {
      const MazeRing& ring = maze.rings[i];
      ASSERT_EQ(static_cast<int>(ring.walls.size()), v.walls[i]) << "ring " << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(ring.speed), v.rings[i * 7]) << "ring " << i;
      for (std::size_t j = 0; j < ring.walls.size(); ++j) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ring.walls[j].start), v.rings[i * 7 + 1 + 2 * j]) << i << " " << j;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ring.walls[j].width), v.rings[i * 7 + 2 + 2 * j]) << i << " " << j;
      }
    }
    ASSERT_EQ(static_cast<int>(maze.exits.size()), v.players);
    for (std::size_t j = 0; j < maze.exits.size(); ++j) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(maze.exits[j].x), v.exits[2 * j]) << j;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(maze.exits[j].y), v.exits[2 * j + 1]) << j;
    }
  }
}

TEST(DeimosMaze, ACountOfPlayersChangesOnlyTheExits) {
  const Maze four = mazeOf(0x5EED1234u, 4);
  const Maze five = mazeOf(0x5EED1234u, 5);
  for (std::size_t i = 0; i < four.rings.size(); ++i) {
    EXPECT_EQ(four.rings[i].speed, five.rings[i].speed);
    ASSERT_EQ(four.rings[i].walls.size(), five.rings[i].walls.size());
    for (std::size_t j = 0; j < four.rings[i].walls.size(); ++j) {
      EXPECT_EQ(four.rings[i].walls[j].start, five.rings[i].walls[j].start);
      EXPECT_EQ(four.rings[i].walls[j].width, five.rings[i].walls[j].width);
    }
  }
  EXPECT_EQ(four.exits[0], five.exits[0]) << "the first exit turns by the same last draw";
  EXPECT_NE(four.exits[1], five.exits[1]);
  // Four exits a quarter turn apart on the circle of 1000.
  for (std::size_t j = 0; j < 4; ++j) {
    const glm::vec2 a = four.exits[j];
    const glm::vec2 b = four.exits[(j + 1) % 4];
    EXPECT_NEAR(std::hypot(a.x, a.y), 1000.0f, 0.01f);
    EXPECT_NEAR(a.x * b.x + a.y * b.y, 0.0f, 0.5f) << j;
    EXPECT_GT(a.x * b.y - a.y * b.x, 0.0f) << "counter-clockwise from +x toward +y";
  }
}

TEST(DeimosMaze, EveryRingHasTwoOrThreeOpeningsWideEnoughToPass) {
  EXPECT_FLOAT_EQ(200.0f / 287.5f, 0.6956522f);
  for (std::uint32_t seed = 0; seed < 1000; ++seed) {
    std::mt19937 engine(seed);
    const Maze maze = Drunkard::buildMaze(engine, 3);
    for (std::size_t i = 0; i < maze.rings.size(); ++i) {
      const MazeRing& ring = maze.rings[i];
      ASSERT_TRUE(ring.walls.size() == 2 || ring.walls.size() == 3) << "seed " << seed << " ring " << i;
      const float gap = 200.0f / ((ring.inner + ring.outer) / 2.0f);
      float walls = 0.0f;
      for (std::size_t j = 0; j < ring.walls.size(); ++j) {
        const MazeWall& wall = ring.walls[j];
        const float next = j + 1 < ring.walls.size() ? ring.walls[j + 1].start : ring.walls[0].start + kTurn;
        ASSERT_GE(next - (wall.start + wall.width), gap * 0.9999f) << "seed " << seed << " ring " << i;
        walls += wall.width;
      }
      EXPECT_GE(walls, 0.5f * kTurn - 0.001f);
      EXPECT_LE(walls, 0.65f * kTurn + 0.001f);
      const float speed = std::fabs(ring.speed) * (ring.inner + ring.outer) / 2.0f * 1000.0f;
      EXPECT_GE(speed, 59.99f);
      EXPECT_LE(speed, 100.01f);
    }
    ASSERT_LT(maze.rings[0].speed * maze.rings[1].speed, 0.0f) << "neighbours turn in opposite senses";
  }
}

class DeimosMazeTest : public DeimosTest {
 public:
  // Three of us in the realm, far from the rings: 7 (the player), 3 and 9.
  void inTheRealm() {
    view().player().agent.position = {kRealm.x + 1500.0f, kRealm.y, kRealm.z};
    view().add(3, kRealm + glm::vec3{1500.0f, 50.0f, 0.0f});
    view().add(9, kRealm + glm::vec3{1500.0f, -50.0f, 0.0f});
    view().publish();
  }
  void place(FakeCharacter& who, const glm::vec3& at) { who.agent.position = {at.x, at.y, at.z}; }
  glm::vec3 exitAt(std::size_t j) const {
    const Drunkard& d = deimos_->drunkard;
    return {d.centre.x + d.exits[j].x, d.centre.y + d.exits[j].y, d.centre.z};
  }
};

TEST_F(DeimosMazeTest, AnExitTakesOnePlayerAndASecondPourBuildsTheSameMaze) {
  inTheRealm();
  Drunkard& d = deimos().drunkard;
  d.takeGreen({3, 9}, sharedEngine(kDrunkardUse, 0x5EED1234u));
  d.pour(kRealm, 7);
  EXPECT_THAT(d.within, ElementsAre(3u, 7u, 9u));
  ASSERT_EQ(d.exits.size(), 3u);
  const std::vector<glm::vec2> exits = d.exits;
  const float firstStart = d.rings[0].walls[0].start;

  // 3 and 9 on exit 1: the lower id takes it, 9 stays inside; we reach exit 0.
  place(view().characters[1], exitAt(1));
  place(view().characters[2], exitAt(1));
  EXPECT_FALSE(d.reachExits(7));
  EXPECT_THAT(d.within, ElementsAre(7u, 9u));
  EXPECT_THAT(d.exitsTaken, ElementsAre(1));
  EXPECT_THAT(linesSince(), Contains("Deimos: 3 reached an exit of the maze"));
  place(view().player(), exitAt(0) + glm::vec3{70.0f, 0.0f, 0.0f});
  EXPECT_TRUE(d.reachExits(7));
  EXPECT_THAT(d.within, ElementsAre(9u));

  // A dead player or one on the arena takes no exit.
  place(view().characters[2], exitAt(2));
  view().characters[2].setState(1);
  EXPECT_FALSE(d.reachExits(7));
  view().characters[2].setState(0);
  place(view().characters[2], {exitAt(2).x, exitAt(2).y, kArena.z});
  d.reachExits(7);
  EXPECT_THAT(d.within, ElementsAre(9u));

  d.pour(kRealm, 7);
  EXPECT_EQ(d.exits, exits);
  EXPECT_EQ(d.rings[0].walls[0].start, firstStart);
  EXPECT_THAT(d.exitsTaken, IsEmpty());
}

TEST_F(DeimosMazeTest, WallsHitOnlyOnceRisenAndNeverWhileFalling) {
  inTheRealm();
  Drunkard& d = deimos().drunkard;
  d.takeGreen({}, sharedEngine(kDrunkardUse, 7u));
  d.pour(kRealm, 7);
  // On the middle of the first wall of ring 1 at fight time 0.
  const MazeRing& ring = d.rings[1];
  const float angle = ring.walls[0].start + ring.walls[0].width / 2.0f;
  const float mid = (ring.inner + ring.outer) / 2.0f;
  place(view().player(), kRealm + glm::vec3{mid * std::cos(angle), mid * std::sin(angle), 0.0f});
  const game::Character* us = agents::ownCharacter();
  d.advance(499.0f, 7);
  EXPECT_FALSE(d.hits(us, 0.0f)) << "still rising";
  d.advance(1.0f, 7);
  EXPECT_TRUE(d.hits(us, 0.0f));
  EXPECT_EQ(d.outsideFade, 0.0f);
  d.fall();
  EXPECT_FALSE(d.hits(us, 0.0f));
  EXPECT_THAT(d.within, IsEmpty());
  d.advance(500.0f, 7);
  EXPECT_FLOAT_EQ(d.rise, 0.5f) << "sinking over 1000 ms";
}

TEST_F(DeimosMazeTest, APlayerWhoNeverEnteredSeesOutlinesFromASecond) {
  inTheRealm();
  Drunkard& d = deimos().drunkard;
  d.takeGreen({3, 9}, sharedEngine(kDrunkardUse, 7u));
  d.pour(kRealm, 0);
  EXPECT_THAT(d.within, ElementsAre(3u, 9u));
  d.advance(999.0f, 7);
  EXPECT_LT(d.outsideFade, 1.0f);
  d.advance(1.0f, 7);
  EXPECT_EQ(d.outsideFade, 1.0f);
  EXPECT_EQ(d.rise, 1.0f);
}

TEST_F(DeimosMazeTest, WithNothingPreparedTheMazeIsOursAloneFromASeedOfItsOwn) {
  Drunkard& d = deimos().drunkard;
  d.pour(kRealm, 7);
  EXPECT_THAT(linesSince(), Contains("WARN  Deimos: the Drunkard pours with nothing prepared, for us alone"));
  EXPECT_THAT(d.within, ElementsAre(7u));
  EXPECT_EQ(d.exits.size(), 1u);
  // Two seeds of the system's random device differ, so two such mazes do (a
  // device that always gave one number would give one maze).
  std::vector<float> starts;
  for (int i = 0; i < 3; ++i) {
    d.pour(kRealm, 7);
    starts.push_back(d.rings[3].walls[0].start);
  }
  EXPECT_FALSE(starts[0] == starts[1] && starts[1] == starts[2]);
  d.reset();
  EXPECT_FALSE(d.stands);
  EXPECT_TRUE(d.exits.empty());
}

TEST_F(DeimosMazeTest, TheMazesWallCostsALifeWhileTheDrunkardHoldsUs) {
  view().npc(900, kBossSpecies, kArena);
  inTheRealm();
  pull();
  frame();
  deimos().addsHold.take(DrunkardAdd);
  Drunkard& d = deimos().drunkard;
  d.takeGreen({}, sharedEngine(kDrunkardUse, 7u));
  d.pour(kRealm, 7);
  d.rise = 1.0f;
  // Stand on every wall at once: on ring 0's inner edge all round would be
  // fiddly, so on the first wall as it stands now.
  const MazeRing& ring = d.rings[0];
  const float now = deimos().fightMs();
  const float angle = ring.walls[0].start + ring.walls[0].width / 2.0f + now * ring.speed;
  const float mid = (ring.inner + ring.outer) / 2.0f;
  place(view().player(), kRealm + glm::vec3{mid * std::cos(angle), mid * std::sin(angle), 0.0f});
  linesSince();
  hitsSince();
  frame();
  EXPECT_THAT(linesSince(), Contains("MISS  Hit by the Drunkard's maze."));
  EXPECT_THAT(hitsSince(), ElementsAre("1715410 900 7 result 0"));
}

// The maze stands for the squad (our own hold's input request is the input
// hold's to build, and it allocates).
TEST_F(DeimosMazeTest, AnIdleFrameWithASettledOilAndTheMazeStandingAllocatesNothing) {
  view().npc(900, kBossSpecies, kArena);
  inTheRealm();
  pull();
  frames(5);
  const float now = deimos().fightMs();
  deimos().oils.despair.add(1, now - 6000.0f, 3, kArena + glm::vec3{500.0f, 0.0f, 0.0f}, 3);
  deimos().drunkard.takeGreen({3, 7, 9}, sharedEngine(kDrunkardUse, 7u));
  deimos().drunkard.pour(kRealm, 7);
  // Past the first pulses, the rise and the main fight's clock starting, so
  // the room for them is made and their lines are written.
  for (int i = 0; i < 40; ++i) {
    clockBack(100.0f);
    frame(100.0f);
  }
  for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  ASSERT_EQ(deimos().drunkard.rise, 1.0f);
  ASSERT_GT(deimos().oils.despair.oils[0].pulses, 1);
  const long before = allocationsSoFar();
  for (int i = 0; i < 30; ++i) {
    clockBack(100.0f);
    frame(100.0f);
    for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  }
  EXPECT_EQ(allocationsSoFar(), before);
  EXPECT_THAT(deimos().drunkard.within, ElementsAre(3u, 7u, 9u)) << "outside the rings, on no exit";
}

}  // namespace

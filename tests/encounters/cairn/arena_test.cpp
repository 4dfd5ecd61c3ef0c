// Cairn's edge, tethers and darkness as plain data: how the slices move, what a
// tether covers and crosses, when a plan fits, and where darkness lies; then the
// darkness costing the one life in a frame of the fight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cairn_fixture.h"
#include "encounters/cairn/arena.h"
#include "framework/darkness.h"

namespace {

using namespace tsn;
using namespace tsn::cairn;
using namespace tsn::testing;
using ::testing::ElementsAre;

glm::vec3 offCentre(float dx, float dy) { return {kArenaCentre.x + dx, kArenaCentre.y + dy, kArenaCentre.z}; }

// The 10000 ms are far more than the narrowing needs (800 ms of waiting, then 500 ms of moving),
// so the slices come back at rest at kFightRadius, 1150.
Arena narrowed() {
  Arena arena;
  resetArena(arena);
  narrowForFight(arena);
  for (ArenaSlice& slice : arena) slice.advance(10000.0f);
  return arena;
}

// Runs pending moves to their end, waiting time included. Without it radiusNow would still give
// the radius from before the last order.
void settle(Arena& arena) {
  for (ArenaSlice& slice : arena) slice.advance(10000.0f);
}

TEST(CairnArenaTest, TheEdgeMoves) {
  Arena arena;
  resetArena(arena);
  EXPECT_EQ(arena[17].radiusNow(), 1350.0f) << "a slice with no move reads its target at once";
  narrowForFight(arena);
  // The move waits 800 ms and then takes 500, so 1050 ms is half way through it: 1350 - 200 * 250
  // / 500 = 1250.
  for (ArenaSlice& slice : arena) slice.advance(1050.0f);
  EXPECT_FLOAT_EQ(arena[0].radiusNow(), 1250.0f);
  EXPECT_FLOAT_EQ(radiusAt(arena, 123.4), 1250.0f);
  narrowForFight(arena);
  EXPECT_EQ(arena[0].elapsed, 1050.0f) << "the same target again does not restart the move";

  arena = narrowed();
  // A dash clears a circle of radius 120 round the point, and a slice is pushed to where its
  // middle ray leaves that circle. Slice 0 gives 1200 cos 0.5° + sqrt(120² - (1200 sin 0.5°)²) =
  // 1319.5 and slice 5 gives 1228.7. Slice 6, at 6.5°, passes 135.8 from the point and misses the
  // circle.
  pushOutForDash(arena, offCentre(1200.0f, 0.0f));
  settle(arena);
  std::vector<int> moved;
  for (int i = 0; i < kSlices; ++i) {
    if (arena[static_cast<std::size_t>(i)].to != kFightRadius) moved.push_back(i);
  }
  EXPECT_THAT(moved, ElementsAre(0, 1, 2, 3, 4, 5, 354, 355, 356, 357, 358, 359));
  EXPECT_NEAR(arena[0].radiusNow(), 1319.5f, 0.05f);
  EXPECT_NEAR(arena[359].radiusNow(), 1319.5f, 0.05f);
  EXPECT_NEAR(arena[5].radiusNow(), 1228.7f, 0.05f);
  EXPECT_NEAR(arena[354].radiusNow(), 1228.7f, 0.05f);
  pushBackForGreens(arena);
  settle(arena);
  EXPECT_EQ(arena[0].radiusNow(), 1150.0f) << "held greens bring a pushed-out slice back to the fight's edge";

  for (ArenaSlice& slice : arena) slice.moveTo(0.0f, 0.0f);
  settle(arena);
  // A dash at the centre puts the way out of its circle at 120 in all directions. That moves
  // slices lying at 0 outwards, but the same dash in the narrowed arena below must leave 1150
  // alone.
  pushOutForDash(arena, kArenaCentre);
  settle(arena);
  for (const ArenaSlice& slice : arena) EXPECT_NEAR(slice.to, 120.0f, 1e-3f);
  arena = narrowed();
  pushOutForDash(arena, kArenaCentre);
  for (const ArenaSlice& slice : arena) EXPECT_EQ(slice.to, kFightRadius) << "never inward";
}

TEST(CairnArenaTest, ATetherCoversWhatItCrossesAndTheAttackTakesTheRest) {
  // The tether runs from 0° to atan(100 / 600) = 9.46°, so the middle rays of slices 0 to 8 hit it
  // and slice 9, at 9.5°, just misses. A hit reads the distance along the ray: 600 / cos 8.5° =
  // 606.7.
  const Tether tether{~0, 7, offCentre(600.0f, 0.0f), offCentre(600.0f, 100.0f), 0, false};
  const auto rays = castRays(std::span<const Tether>(&tether, 1));
  std::vector<int> covered;
  for (int i = 0; i < kSlices; ++i) {
    if (rays[static_cast<std::size_t>(i)] > 0.0f) covered.push_back(i);
  }
  EXPECT_THAT(covered, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_NEAR(rays[0], 600.0f, 0.05f);
  EXPECT_NEAR(rays[8], 606.7f, 0.05f);

  Arena arena = narrowed();
  const AttackOutcome outcome = attack(arena, rays);
  // 360 slices less the 9 covered. None grows back here, because the covered slices already lie at
  // 1150, beyond the tether.
  EXPECT_EQ(outcome.gotThrough, 351);
  EXPECT_EQ(outcome.grownBack, 0);
  for (ArenaSlice& slice : arena) slice.advance(800.0f);
  EXPECT_EQ(arena[100].radiusNow(), 1150.0f) << "the fall waits 800 ms";
  for (ArenaSlice& slice : arena) slice.advance(500.0f);
  EXPECT_EQ(arena[100].radiusNow(), 800.0f);
  // A covered slice keeps its radius; the tether at about 600 does not pull it in.
  EXPECT_EQ(arena[4].radiusNow(), 1150.0f);

  for (ArenaSlice& slice : arena) slice.moveTo(0.0f, 0.0f);
  settle(arena);
  // With the edge at 0 the covered slices lie inside the tether, so the attack moves them out to
  // the ray's distance, while the open ones stay at 0.
  const AttackOutcome again = attack(arena, rays);
  EXPECT_EQ(again.gotThrough, 351) << "slices already at 0 still count as got through";
  EXPECT_EQ(again.grownBack, 9);
  settle(arena);
  EXPECT_NEAR(arena[8].radiusNow(), 606.7f, 0.05f);
  EXPECT_EQ(arena[100].radiusNow(), 0.0f);
}

// Crossing depends on the ends' ids as well as on geometry. Anchor 0 has the id ~0, which is -1,
// so a tether ending at player -1 shares an end with it. In the last case the four members give
// three tethers, since 9 is skipped and 1 is joined straight to 2; that tether meets the third at
// (0, 50), 50 short of player 2.
TEST(CairnArenaTest, TethersCrossOnlyFarFromTheirEnds) {
  auto player = [](std::int32_t id, float x, float y, bool alive = true) {
    return ReportedPlayer{id, offCentre(x, y), alive, false};
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::int32_t>> members;
    std::vector<glm::vec3> anchors;
    std::vector<ReportedPlayer> players;
    std::vector<bool> crossed;
  };
  const Case cases[] = {
      {"an X of tethers: both crossed",
       {{1}, {2}},
       {offCentre(-100, -100), offCentre(100, -100)},
       {player(1, 100, 100), player(2, -100, 100)},
       {true, true}},
      {"an X whose tethers share an end by id (player -1 is anchor 0's id): neither",
       {{5}, {-1}},
       {offCentre(-100, -100), offCentre(100, -100)},
       {player(5, 100, 100), player(-1, -100, 100)},
       {false, false}},
      {"a tether 29 long crosses nothing",
       {{1}, {2}},
       {offCentre(-10, 0), offCentre(0, -100)},
       {player(1, 19, 0), player(2, 0, 100)},
       {false, false}},
      {"a dead player still holds his chain; one not among the players is closed over",
       {{1, 9, 2}, {3}},
       {offCentre(0, -200), offCentre(-200, 50)},
       {player(1, 0, -100, false), player(2, 0, 100), player(3, 200, 50)},
       {false, true, true}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Chains chains;
    chains.chains = row.members;
    chains.anchors = row.anchors;
    for (std::uint64_t i = 0; i < row.members.size(); ++i) chains.greenIndex.push_back(i);
    const std::vector<Tether> tethers = buildTethers(chains, row.players);
    std::vector<bool> crossed;
    for (const Tether& tether : tethers) crossed.push_back(tether.crossed);
    EXPECT_EQ(crossed, row.crossed);
    ASSERT_FALSE(tethers.empty());
    EXPECT_EQ(tethers[0].fromId, ~0) << "an anchor's id is no player's";
  }
}

// The answer goes back and forth as the start grows: it fits at 1000, not at 16030, again at 21030
// and not at 24000. One threshold could not satisfy these rows.
TEST(CairnArenaTest, APlanFitsBetweenTheGamesMechanics) {
  struct Case {
    float start;
    bool fits;
  };
  for (const Case row : {Case{16030.0f, false}, Case{21030.0f, true}, Case{24000.0f, false}, Case{1000.0f, true}}) {
    EXPECT_EQ(planFits(row.start, 5920.0f, 5000.0f, 35700.0f), row.fits) << row.start;
  }
}

// Rows come in pairs one unit or one millisecond apart, with a single source of darkness present,
// to pin the limits: 22 inside the shrunken edge, 222 from a pool, 90 from a zone, and a pool age
// of 5000 ms, all inclusive.
TEST(CairnArenaTest, WhereDarknessLies) {
  Arena shrunk;
  resetArena(shrunk);
  for (ArenaSlice& slice : shrunk) slice.moveTo(800.0f, 0.0f);
  settle(shrunk);
  Arena open;
  resetArena(open);
  const std::vector<Pool> ripe = {{5, offCentre(-400.0f, 0.0f), 5000.0f}};
  const std::vector<Pool> young = {{5, offCentre(-400.0f, 0.0f), 4999.0f}};
  const std::vector<Zone> zone = {{offCentre(0.0f, 300.0f), 1000.0f}};
  struct Case {
    const char* name;
    const Arena& arena;
    const std::vector<Pool>& pools;
    const std::vector<Zone>& zones;
    glm::vec3 at;
    bool dark;
  };
  const std::vector<Pool> noPools;
  const std::vector<Zone> noZones;
  const Case cases[] = {
      {"22 inside the shrunken edge", shrunk, noPools, noZones, offCentre(778.0f, 0.0f), true},
      {"23 inside it", shrunk, noPools, noZones, offCentre(0.0f, -777.0f), false},
      {"beyond the full edge: the edge test is off", open, noPools, noZones, offCentre(1500.0f, 0.0f), false},
      {"a ripe pool at 222", open, ripe, noZones, offCentre(-178.0f, 0.0f), true},
      {"a ripe pool at 223", open, ripe, noZones, offCentre(-177.0f, 0.0f), false},
      {"a pool not yet ripe", open, young, noZones, offCentre(-400.0f, 0.0f), false},
      {"a zone at 90", open, noPools, zone, offCentre(0.0f, 390.0f), true},
      {"a zone at 91", open, noPools, zone, offCentre(0.0f, 391.0f), false},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(inDarkness(row.arena, row.pools, row.zones, row.at), row.dark) << row.name;
  }
}

TEST(CairnArenaTest, TheMeterFillsInDarknessAndDrainsAtHalfTheRate) {
  Darkness darkness{0.001f, 1.2f, 0.0f, 0.0f, 0.0f};
  int frames = 0;
  while (!advanceDarkness(darkness, true, 16.0f)) ++frames;
  // The loop does not count the frame that fills the meter, hence the + 1. At 0.001 per ms the
  // level reaches 1.2 after 1200 ms, and draining it from there at half the rate takes 2400.
  EXPECT_NEAR((frames + 1) * 16.0f, 1200.0f, 16.0f);
  frames = 0;
  while (darkness.level > 0.0f) {
    advanceDarkness(darkness, false, 16.0f);
    ++frames;
  }
  EXPECT_NEAR(frames * 16.0f, 2400.0f, 16.0f);
}

TEST(CairnArenaTest, CountsAreJoinedWithSlashes) {
  EXPECT_EQ(joinCounts(std::vector<int>{}), "");
  EXPECT_EQ(joinCounts(std::vector<int>{3}), "3");
  EXPECT_EQ(joinCounts(std::vector<int>{2, 3, 4}), "2/3/4");
  EXPECT_EQ(joinCounts(std::vector<int>{-1, 2}), "-1/2");
}

// In a frame of the fight: beyond the edge the meter fills, and when full it
// takes the one life with its line, notice and combat-log event.
TEST_F(CairnTest, DarknessTakesTheOneLife) {
  fightStartedAgo(10000.0f);
  // The player stands 900 out, so the slices must be in at 800 before the first frame for the
  // meter to fill from the start.
  for (ArenaSlice& slice : cairn_.arena) {
    slice.moveTo(800.0f, 0.0f);
    slice.advance(500.0f);
  }
  view().player().agent.position = {kArenaCentre.x - 900.0f, kArenaCentre.y, kArenaCentre.z};
  // 60 frames are 960 ms, too few to fill the meter; the 30 more below bring it to 1440 ms. The
  // life must go between those two points, and the notice must come once.
  frames(60);
  EXPECT_TRUE(noticesSeen().empty());
  EXPECT_GT(cairn_.darkness.level, 0.5f);
  frames(30);
  EXPECT_THAT(noticesSeen(), ElementsAre("miss Your mind was lost to darkness."));
  EXPECT_TRUE(cairn_.failed);
  EXPECT_THAT(combatTextsSince(), ElementsAre("event 1719407 900 7"));
}

}  // namespace

// Sanity: how fast the fog, the wall and hazards drain it and a burning lamp
// restores it, the shelter of a lamp that never lets it drop below 0.05, which
// loss a player reads when it reaches 0, and the heartbeat as it runs low.
#include "encounters/escort/sanity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tsn::escort::Lamp;
using tsn::escort::SanityInputs;
using tsn::escort::Shelter;

// On the road far ahead of the wall's start, deep under the fog's ceiling.
constexpr glm::vec3 kOnTheRoad{4968, 18829, -3298};
// 700 behind the wall's front where it starts (heading 240).
constexpr glm::vec3 kInsideTheWall{9218 + 0.8660254f * 700, 22237 + 0.5f * 700, -2896};

// Each row is one call of sanityRate against the wall at its start, checked for the rate, the
// lowest value sanity may fall to and the reason. Up is negative z here, so the rows that subtract
// from z lift the player. A half-risen wall blends the two drains: halfway from -0.05 to -0.5 is
// -0.275. A lit lamp's gain replaces the drain instead of being added to it, so it stays 0.25 even
// inside the wall.
TEST(EscortSanity, TheFogTheWallHazardsAndLampsSetItsRate) {
  struct Row {
    std::string name;
    glm::vec3 player;
    float wallFade;
    Shelter shelter;
    bool onHazard;
    float sanity;
    // The lowest is 0 in the open and 0.05 in shelter, but a sheltered player already under 0.05
    // keeps the present value: 0.03 gives 0.03, so shelter stops the loss without lifting sanity.
    float rate, lowest;
    std::string reasonAtZero;
  };
  const Shelter none{};
  const Shelter litLamp{1, 0.25f, true};
  // Shelter without light: it gives no gain, but it still eases the drain and sets the floor,
  // which keeps those two effects apart from the lamp's brightness.
  const Shelter standingAtADarkLamp{0, 0, true};
  const Row rows[] = {
      {"in the fog", kOnTheRoad, 1, none, false, 1, -0.05f, 0, "The fog took your mind."},
      {"over 400 above its floor", kOnTheRoad - glm::vec3(0, 0, 1900), 1, none, false, 1, -0.025f, 0,
       "The fog took your mind."},
      {"inside the wall", kInsideTheWall, 1, none, false, 1, -0.5f, 0, "The fog swallowed you."},
      {"inside the wall as it rises", kInsideTheWall, 0.5f, none, false, 1, -0.275f, 0, "The fog swallowed you."},
      {"behind the wall but 600 above the floor", kInsideTheWall - glm::vec3(0, 0, 2500), 1, none, false, 1, -0.025f, 0,
       "The fog took your mind."},
      {"by a fully lit kind-0 lamp", kOnTheRoad, 1, litLamp, false, 1, 0.25f, 0.05f, "The fog took your mind."},
      {"by a fully lit lamp inside the wall", kInsideTheWall, 1, litLamp, false, 1, 0.25f, 0.05f,
       "The fog swallowed you."},
      {"on a hazard's circle", kOnTheRoad, 1, none, true, 1, -0.3f, 0, "The fog took your mind."},
      {"sheltered and running low, the drain eases", kOnTheRoad, 1, standingAtADarkLamp, false, 0.125f, -0.025f, 0.05f,
       "The fog took your mind."},
      {"sheltered below 0.05, the drain stops", kOnTheRoad, 1, standingAtADarkLamp, false, 0.03f, 0, 0.03f,
       "The fog took your mind."},
  };
  // kInsideTheWall is measured back from this same pose; with another progress the wall's rows
  // would no longer lie behind its front.
  const tsn::escort::WallPose start = tsn::escort::wallPose(0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const tsn::escort::SanityRate rate = tsn::escort::sanityRate(
        SanityInputs{row.player, start, row.wallFade, row.shelter, row.onHazard, row.sanity});
    EXPECT_NEAR(rate.rate, row.rate, 1e-6f);
    EXPECT_FLOAT_EQ(rate.lowest, row.lowest);
    // The reason hangs on the rate's wall flag alone, so it is checked even in rows where sanity
    // is rising or held above 0.
    EXPECT_EQ(tsn::escort::lostReason(rate.wall), row.reasonAtZero);
  }
}

// The player stands 250 to the side of lamp 0, and the row that leaves the shelter adds 51 along
// x, making 301. At 100 ms the lamp is half risen, and its gain scales with that: 0.5 of 0.25 is
// 0.125.
TEST(EscortSanity, ALampInReachShelters) {
  std::vector<Lamp> lamps = tsn::escort::makeLamps();
  const glm::vec3 atLampZero = lamps[0].position + glm::vec3(250, 0, -100);
  struct Row {
    std::string name;
    float litFrom, litUntil;  // lamp 0; none when equal
    float now;
    // Standing time at a lamp shelters by itself, without light and without a look at the
    // distance: lamp 30's time shelters a player placed at lamp 0.
    float standingElsewhere;  // at lamp 30
    glm::vec3 player;
    Shelter shelter;
  };
  const Row rows[] = {
      {"dark and nobody standing", 0, 0, 1000, 0, atLampZero, {0, 0, false}},
      {"fully lit", 0, 20000, 1000, 0, atLampZero, {1, 0.25f, true}},
      {"half risen", 0, 20000, 100, 0, atLampZero, {0.5f, 0.125f, true}},
      {"out of its shelter radius", 0, 20000, 1000, 0, atLampZero + glm::vec3(51, 0, 0), {0, 0, false}},
      {"standing at another lamp", 0, 0, 1000, 300, atLampZero, {0, 0, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row, since lighting a lamp and setting its standing time change it and
    // would leak into the next row.
    std::vector<Lamp> these = lamps;
    if (row.litUntil > row.litFrom) tsn::escort::lightLamp(these[0], 0, row.litFrom, row.litUntil);
    these[30].standing = row.standingElsewhere;
    const Shelter shelter = tsn::escort::shelterAt(these, row.player, row.now);
    EXPECT_NEAR(shelter.brightest, row.shelter.brightest, 1e-6f);
    EXPECT_NEAR(shelter.gain, row.shelter.gain, 1e-6f);
    EXPECT_EQ(shelter.sheltered, row.shelter.sheltered);
  }
}

// Runs 200 frames of 100 ms, feeding each result into the next. The hazard and the wall drain
// together throughout, so only the shelter can hold the value above 0.
TEST(EscortSanity, ShelteredItNeverDropsBelowAFloorOfItsOwn) {
  struct Row {
    std::string name;
    bool sheltered;
    float sanity, after;
  };
  const Row rows[] = {
      {"inside the wall beside a dark lamp", true, 0.3f, 0.05f},
      {"already lower than the floor", true, 0.02f, 0.02f},
      {"unsheltered, down to nothing", false, 0.3f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    float sanity = row.sanity;
    for (int frame = 0; frame < 200; ++frame) {
      // Asked anew each frame because both the eased drain and the lowest value depend on the
      // sanity of that moment; nextSanity then applies them over the frame's time.
      const tsn::escort::SanityRate rate = tsn::escort::sanityRate(SanityInputs{
          kInsideTheWall, tsn::escort::wallPose(0), 1, Shelter{0, 0, row.sheltered}, true, sanity});
      sanity = tsn::escort::nextSanity(sanity, rate, 100);
    }
    EXPECT_NEAR(sanity, row.after, 1e-6f);
  }
}

// The phase is a fraction of a beat and wraps at 1: from 0, a second at 1.75 beats gives 1.75,
// kept as 0.75. Over 100 ms at three beats a second, 0.5 grows by 0.3 to 0.8. When still or
// stopped it returns to 0 rather than freezing where it was.
TEST(EscortSanity, TheHeartbeatQuickensAsSanityRunsLow) {
  struct Row {
    std::string name;
    float phase, sanity;
    bool stopped;
    float dt, after;
  };
  const Row rows[] = {
      {"at a quarter, 1.75 beats a second", 0, 0.25f, false, 1000, 0.75f},
      {"at nothing, three beats a second", 0.5f, 0, false, 100, 0.8f},
      {"from half up, still", 0.5f, 0.5f, false, 100, 0},
      {"stopped", 0.5f, 0.1f, true, 100, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(tsn::escort::heartbeat(row.phase, row.sanity, row.stopped, row.dt), row.after, 1e-6f);
  }
}

TEST(EscortSanity, AHazardsCircleCountsFromItsEdgeWithTheTouchMargin) {
  // The hazard under test is the second, so a check that looked at the first alone would fail.
  // Height plays no part: 900 above still counts at 255 across, while 270 is past the margin.
  const std::vector<glm::vec3> hazards{{0, 0, 0}, {5000, 0, 0}};
  EXPECT_TRUE(tsn::escort::onHazard(hazards, {5000 + 255, 0, -900}));
  EXPECT_FALSE(tsn::escort::onHazard(hazards, {5000 + 270, 0, 0}));
  EXPECT_FALSE(tsn::escort::onHazard({}, {0, 0, 0}));
}

}  // namespace

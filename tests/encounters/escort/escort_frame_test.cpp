// The Escort's frame over a fake game: Glenna's flags start and reset the
// escort, sanity drains in the fog and the wall and comes back at a lamp,
// running out costs the life with the right words, and the win ends it all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escort_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using nlohmann::json;

// On the road, under the fog's ceiling, far ahead of the wall.
constexpr glm::vec3 kOnTheRoad{4968, 18829, -3298};

// 700 behind the wall's front as it stands now.
glm::vec3 insideTheWall(const escort::Escort& escort) {
  // Holds for the moment of the call. The wall goes on while the fight clock runs, so call this
  // after the clock is set and shortly before the frame that needs it.
  const escort::WallPose wall = escort::wallPose(escort.wallProgress());
  return {wall.x - 700.0f * wall.sinH, wall.y - 700.0f * wall.cosH, wall.z};
}

using EscortFrame = EscortTest;

// Places the player in one setting a row, runs a single frame and compares both the rate and what
// it did to sanity.
TEST_F(EscortFrame, SanityFollowsTheFogTheWallHazardsAndLamps) {
  struct Row {
    std::string name;
    enum Where { Road, High, Wall, ByLamp, OnHazard } where;
    float rate;  // a second
  };
  // The rates are net. On a hazard the loss is 0.25 a second more than in the fog alone, while a
  // lit lamp turns the loss into a gain of 0.25.
  const Row rows[] = {
      {"in the fog", Row::Road, -0.05f},
      {"over 400 above its floor", Row::High, -0.025f},
      {"inside the wall", Row::Wall, -0.5f},
      {"by a fully lit kind-0 lamp", Row::ByLamp, 0.25f},
      {"on a hazard's circle", Row::OnHazard, -0.3f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightUnderWay(10000);
    // Far enough from 0 and 1 that no row is clamped in the one frame: the lamp brings it to
    // 0.825, the wall to 0.75.
    escort().sanity = 0.8f;
    glm::vec3 at = kOnTheRoad;
    // Up is negative z, so this lifts the player 1900.
    if (row.where == Row::High) at.z -= 1900;
    if (row.where == Row::Wall) at = insideTheWall(escort());
    if (row.where == Row::ByLamp) {
      // Out of its lighting radius, within its shelter.
      at = escort().lamps[0].position + glm::vec3(250, 0, -100);
      // Lit since a second ago, so that it is past its lighting up and gives its full rate.
      escort().lightLamp(0, escort().escortClock() - 1000, escort().escortClock() + 20000);
    }
    // 200 to the side of the player, so the row tests the circle's extent and not just its centre.
    if (row.where == Row::OnHazard) world().addHazard(kOnTheRoad + glm::vec3(200, 0, 0));
    world().placePlayer(at);
    frame(100);
    EXPECT_NEAR(escort().sanityRate, row.rate, 1e-4f);
    // 100 ms is a tenth of a second, hence the 0.1.
    EXPECT_NEAR(escort().sanity, 0.8f + row.rate * 0.1f, 1e-4f);
    EXPECT_EQ(escort().hazards.size(), row.where == Row::OnHazard ? 1u : 0u);
  }
}

TEST_F(EscortFrame, ALampsShelterNeverLetsSanityFallBelowItsFloor) {
  struct Row {
    std::string name;
    float sanity, after;
  };
  const Row rows[] = {
      {"from above the floor, down to 0.05", 0.3f, 0.05f},
      {"already below it, held where it was", 0.02f, 0.02f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightUnderWay(10000);
    // Standing at a dark lamp inside the wall, on a hazard.
    escort().lamps[0].position = insideTheWall(escort());
    world().placePlayer(escort().lamps[0].position);
    // The hazard adds to the wall's drain. At the wall's 0.5 a second alone, the 900 ms below
    // would take 0.45, more than the 0.3 of the first row, so only the floor can hold it.
    world().addHazard(escort().lamps[0].position);
    escort().sanity = row.sanity;
    // Long frames, so that no easing keeps it off the floor; short of a lighting.
    for (int i = 0; i < 3; ++i) {
      // Three frames make 900 ms, under the second of standing that would light the lamp and end
      // the case under test.
      frame(300);
      // Shows that the player still counts as standing at the lamp; otherwise the floor would not
      // be what is tested.
      ASSERT_GT(escort().lamps[0].standing, 0.0f);
    }
    EXPECT_NEAR(escort().sanity, row.after, 1e-6f);
    EXPECT_FALSE(escort().sanityLost);
  }
}

TEST_F(EscortFrame, SanityAtZeroOnTheLastLifeLosesItInTheWallsWordsOrTheFogs) {
  struct Row {
    std::string name;
    bool inTheWall;
    std::string miss;
  };
  const Row rows[] = {
      {"in the wall", true, "miss The fog swallowed you."},
      {"in the fog", false, "miss The fog took your mind."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    fightUnderWay(10000);
    world().placePlayer(row.inTheWall ? insideTheWall(escort()) : kOnTheRoad);
    // The fog alone takes 0.05 x 0.1 = 0.005 in the frame, five times what is left. Sanity must
    // stop at exactly 0, not below.
    escort().sanity = 0.001f;
    frame(100);
    EXPECT_EQ(noticesSince(), std::vector<std::string>{row.miss});
    EXPECT_TRUE(escort().failed);
    EXPECT_EQ(escort().sanity, 0.0f);
    EXPECT_TRUE(escort().sanityLost);
    // Lost, it stays off and no second loss is read.
    frames(5, 100);
    EXPECT_EQ(escort().sanity, 0.0f);
    EXPECT_EQ(escort().sanityRate, 0.0f);
    EXPECT_TRUE(noticesSince().empty());
    // Set by hand, so that a phase of 0 afterwards is the frame's doing.
    escort().heartbeatPhase = 0.4f;
    frame(100);
    EXPECT_EQ(escort().heartbeatPhase, 0.0f) << "a lost sanity's heart stands still";
  }
}

TEST_F(EscortFrame, WithLivesToSpareALossRestoresSanity) {
  // Two lives, put in force before the reset so that the run begins with both. One loss then
  // leaves one, and sanity comes back to full in the same frame.
  escort().livesInForce = {2, 0.0f};
  escort().reset();
  fightUnderWay(10000);
  world().placePlayer(kOnTheRoad);
  escort().sanity = 0.001f;
  frame(100);
  EXPECT_EQ(noticesSince(), std::vector<std::string>{"miss The fog took your mind."});
  EXPECT_EQ(escort().sanity, 1.0f);
  EXPECT_FALSE(escort().sanityLost);
  EXPECT_FALSE(escort().failed);
}

TEST_F(EscortFrame, TheHeartbeatQuickensAsSanityRunsLow) {
  fightUnderWay(10000);
  // Pausing stops the drain, so the beat's speed stays that of 0.25 for the whole frame. The heart
  // itself goes on: 1.75 beats a second x 0.4 s = 0.7 of a beat, short of wrapping round.
  escort().paused = true;  // sanity holds still
  escort().pausedTime = 10000;
  escort().sanity = 0.25f;
  frame(400);
  EXPECT_NEAR(escort().heartbeatPhase, 0.7f, 1e-5f) << "1.75 beats a second";
}

TEST_F(EscortFrame, AfterTheWinSanityIsFullAndOff) {
  fightUnderWay(10000);
  // The harshest place for sanity: if the win left it running, the frames below would show it
  // falling.
  world().placePlayer(insideTheWall(escort()));
  escort().sanity = 0.3f;
  // State 1 is dead, which is what wins the fight.
  world().mcLeod.setState(1);
  frame(100);
  EXPECT_TRUE(escort().clock.won);
  EXPECT_FALSE(escort().inForce.sanity_enabled);
  EXPECT_EQ(escort().sanity, 1.0f);
  frames(5, 100);
  EXPECT_EQ(escort().sanity, 1.0f);
  EXPECT_EQ(escort().sanityRate, 0.0f);
  // Told once over the six frames. No start is among the relays, because fightUnderWay sets the
  // clock directly instead of letting a frame start the fight.
  EXPECT_EQ(relaysSentBy(inbox_), std::vector<std::string>{"escort won"});
  const std::vector<std::string> lines = linesSince();
  EXPECT_EQ(count(lines, "Escort: the fight is won"), 1);
  EXPECT_EQ(count(lines, "Escort: McLeod is dead"), 1);
  EXPECT_EQ(count(lines, "NOTE  The heavy fog is lifting"), 1);
  // A reset turns sanity back on.
  escort().reset();
  EXPECT_TRUE(escort().inForce.sanity_enabled);
}

TEST_F(EscortFrame, GlennaSettingOffStartsTheEscortAndWaitingAgainResetsItOnce) {
  // This frame sees Glenna waiting, so the flags set next are a change from waiting to walking.
  frame();
  EXPECT_FALSE(escort().fightStarted());
  world().glenna.setFlags(0x1);
  frame();
  EXPECT_TRUE(escort().fightStarted());
  EXPECT_EQ(relaysSentBy(inbox_), std::vector<std::string>{"escort start"});
  std::vector<std::string> lines = linesSince();
  EXPECT_EQ(count(lines, "NOTE  A dense fog is rolling in"), 1);
  EXPECT_EQ(count(lines, "Escort: Glenna set off, and the wall with her"), 1);
  // She is still walking, but the start belongs to the change and must not be relayed again.
  frames(3);
  EXPECT_TRUE(relaysSentBy(inbox_).empty());

  world().glenna.setFlags(escort::kWaitingFlag);
  // The first of these frames resets the escort. The other two find her still waiting and must not
  // reset or log it again.
  frames(3);
  EXPECT_FALSE(escort().fightStarted());
  lines = linesSince();
  EXPECT_EQ(count(lines, "Escort: Glenna is waiting again, so the escort was reset"), 1);
  // The reset is not relayed; it stays on this copy.
  EXPECT_TRUE(relaysSentBy(inbox_).empty());
}

TEST_F(EscortFrame, GlennasResetReasonsStopARunningEscort) {
  struct Row {
    std::string name;
    std::uint64_t flags;
    bool dead;
    std::string line;
  };
  // In the first row her flags still say she is walking, so the death is read from her state and
  // not from the flags.
  const Row rows[] = {
      {"she died", 0x1, true, "Escort: Glenna died, so the escort was reset"},
      {"she walks back", 0x10, false, "Escort: Glenna is walking back, so the escort was reset"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    world().glenna.setFlags(0x1);
    fightStartedAgo(escort(), 5000);
    frame();
    ASSERT_TRUE(escort().fightStarted());
    world().glenna.setFlags(row.flags);
    if (row.dead) world().glenna.setState(1);
    frame();
    EXPECT_FALSE(escort().fightStarted());
    EXPECT_EQ(count(linesSince(), row.line), 1);
  }
}

TEST_F(EscortFrame, AStartByHandIsNotResetByAWaitingGlennaUntilSheHasWalked) {
  frame();
  escort().startFight();
  // Without this mark a waiting Glenna would reset the fight on the next frame, as in the test
  // above. The mark lasts until she is seen walking, and after that waiting resets as usual.
  escort().startedByHand = true;
  frames(3);
  EXPECT_TRUE(escort().fightStarted()) << "she still waits, as she did before the start";
  world().glenna.setFlags(0x1);
  frame();
  EXPECT_FALSE(escort().startedByHand);
  EXPECT_TRUE(escort().fightStarted());
  world().glenna.setFlags(escort::kWaitingFlag);
  frame();
  EXPECT_FALSE(escort().fightStarted());
}

TEST_F(EscortFrame, WithoutGlennaNothingStartsOrResets) {
  world().glennaPresent = false;
  // The presence flags take effect when the list is built again, so changing one needs a publish
  // after it.
  world().publish();
  frames(3);
  EXPECT_FALSE(escort().fightStarted());
  fightStartedAgo(escort(), 1000);
  frames(3);
  EXPECT_TRUE(escort().fightStarted());
  EXPECT_FALSE(escort().glennaWasWaiting);
}

TEST_F(EscortFrame, ProgressReadsMcLeodsHealthOnceHurt) {
  world().mcLeod.setHealth(400.0f, 1000.0f);
  const std::optional<FightProgress> reading = escort().progress();
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->phase, 1);
  EXPECT_EQ(reading->text, "McLeod 40%");
  // At full health the text goes back to the road. No frame runs in between: progress reads the
  // characters when it is called.
  world().mcLeod.setHealth(1000.0f, 1000.0f);
  ASSERT_TRUE(escort().progress().has_value());
  EXPECT_EQ(escort().progress()->text, "Road 0%");
}

TEST_F(EscortFrame, TheSettingsInForceAreThoseThatStoodAtTheStart) {
  // Before the fight an edit comes into force with the next frame. Once the fight runs, an edit is
  // kept aside: the active settings stay at 60 while the edited ones say 300, until a reset takes
  // them up.
  escort().applyGameplaySettings(json{{"wall_travel_s", 60}});
  frame();
  EXPECT_EQ(escort().inForce.wall_travel_s, 60.0f);
  fightUnderWay(1000);
  escort().applyGameplaySettings(json{{"wall_travel_s", 300}});
  frame();
  EXPECT_EQ(escort().inForce.wall_travel_s, 60.0f);
  EXPECT_EQ(escort().activeGameplaySettings()["wall_travel_s"], 60.0);
  EXPECT_EQ(escort().editedGameplaySettings()["wall_travel_s"], 300.0);
  escort().reset();
  EXPECT_EQ(escort().inForce.wall_travel_s, 300.0f);
}

TEST_F(EscortFrame, StandingASecondAtALampLightsItAndTellsTheSquad) {
  world().placePlayer(escort().lamps[0].position);
  // Nine frames of 100 ms are 900 ms, just short of the second. The tenth reaches it and lights
  // the lamp.
  frames(9, 100);
  EXPECT_FALSE(escort().lamps[0].lit);
  frame(100);
  ASSERT_TRUE(escort().lamps[0].lit);
  ASSERT_EQ(inbox_.relaysSent.size(), 1u);
  const server::Relayed relay = inbox_.relaysSent[0];
  EXPECT_EQ(relay.name, "lamp 0");
  EXPECT_EQ(relay.data["lamp"], 0);
  EXPECT_EQ(relay.data["lit_ms"], -1) << "the fight clock is stopped";
  const float length = relay.data["lit_for_ms"].get<float>();
  // The squad is told the same length of light that this copy gave its own lamp, so both go out
  // after the same time.
  EXPECT_FLOAT_EQ(escort().lamps[0].litUntil - escort().lamps[0].litFrom, length);
  EXPECT_EQ(count(linesSince(), fmt::format("Escort: we lit lamp 0 for {:.1f} s", length / 1000.0f)), 1);
}

TEST_F(EscortFrame, ATorchSaysOnceItDoesNotWorkUntilThePlayerLeavesIt) {
  world().placePlayer(escort::kTorches[0]);
  // 1100 ms, past the second of standing. The ten frames after it would be long enough for another
  // text if the torch did not remember it had spoken.
  frames(11, 100);
  ASSERT_EQ(escort().texts.size(), 1u);
  EXPECT_EQ(escort().texts[0].text, "This torch doesn't seem to work");
  frames(10, 100);
  EXPECT_EQ(escort().texts.size(), 1u);
}

TEST_F(EscortFrame, LeavingAgesTheAfterglowAndEmptiesTheHazards) {
  fightUnderWay(1000);
  world().addHazard(kOnTheRoad);
  frame();
  ASSERT_EQ(escort().hazards.size(), 1u);
  escort().leaving = true;
  escort().torches[0].nearness = 1;
  frame(100);
  // The hazard's character is still in the world's list, so it is the leaving that empties the
  // hazards, not their absence.
  EXPECT_TRUE(escort().hazards.empty());
  EXPECT_EQ(escort().torches[0].nearness, 0.0f);
}

TEST_F(EscortFrame, AResetLeavesLitLampsAsAfterglow) {
  const float now = escort().escortClock();
  escort().lightLamp(4, now - 1000, now + 20000);
  escort().reset();
  EXPECT_FALSE(escort().lamps[4].lit);
  // The lamp was fully lit when the reset came, so its afterglow starts at 1, with its age counted
  // from 0.
  EXPECT_FLOAT_EQ(escort().lamps[4].afterglow, 1.0f);
  EXPECT_EQ(escort().lamps[4].afterglowAge, 0.0f);
}

}  // namespace

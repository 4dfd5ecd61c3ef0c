// The Eye's wandering, seeded: it stays over the arena whatever it meets, a
// frame of nothing moves nothing, a hold point and settling bring it over the
// point and down to rest, a lost target ends its wander, going to rest is one
// leg, and a frame of hours walks no more than a second. The game's Eye gadget
// is moved to the pose, and only when the pose changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "deimos_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;

using Players = std::vector<std::pair<std::uint32_t, glm::vec3>>;

// Two eyes of one seed must walk alike: AFrameOfHoursWalksASecond compares two of them made here.
// The engine is seeded before the reset, so whatever the reset draws comes from the seed as well.
Eye seeded(std::uint32_t seed) {
  Eye eye;
  eye.engine.seed(seed);
  eye.reset();
  return eye;
}

TEST(DeimosEye, StaysOverTheArena) {
  const glm::vec2 centre{-0.88665366f, 1.8266602f};
  for (std::uint32_t seed = 0; seed < 500; ++seed) {
    Eye eye = seeded(seed);
    Players players{{5, kArenaCentre + glm::vec3{500.0f, 0.0f, 0.0f}}, {6, kArenaCentre}};
    for (int frame = 0; frame < 10000; ++frame) {
      // The target swings 2000 either side of the centre: sin reaches 1 near frame 1571, and 10000
      // frames cover about 10 radians, more than one full swing each way. Player 6 stands still at
      // the centre.
      players[0].second.x = kArenaCentre.x + 2000.0f * std::sin(static_cast<float>(frame) * 0.001f);
      eye.update(16.0f, players, std::nullopt, false);
      const glm::vec2 off = glm::vec2{eye.pose.x, eye.pose.y} - centre;
      // The pose is an offset, not a world position: at most 40 from this centre across and 6.67
      // up or down. The small excess over 40 leaves room for rounding.
      if (std::sqrt(off.x * off.x + off.y * off.y) > 40.0001f || std::fabs(eye.pose.z) > 6.6666665f) {
        FAIL() << "seed " << seed << " frame " << frame << " at " << eye.pose.x << " " << eye.pose.y << " "
               << eye.pose.z;
      }
    }
    // Mode 0 is the stillness that goRest ends in, so 160 seconds of wandering without a goRest
    // must not finish there.
    ASSERT_NE(eye.mode, 0) << seed;
  }
}

TEST(DeimosEye, AFrameOfNothingMovesNothing) {
  Eye eye = seeded(3);
  const Players players{{5, kArenaCentre}};
  // 3200 ms of following first, so the values compared below have had time to move.
  for (int i = 0; i < 200; ++i) eye.update(16.0f, players, kArenaCentre, false);
  const glm::vec4 pose = eye.pose;
  const float follow = eye.follow;
  const float speed = eye.tracked.at(0).speed;
  const float since = eye.tracked.at(0).sinceMs;
  // A speed taken as distance over time would be 0/0 here, and since NaN equals nothing, the speed
  // check would fail.
  eye.update(0.0f, players, kArenaCentre, false);
  EXPECT_EQ(eye.pose, pose);
  EXPECT_EQ(eye.follow, follow);
  EXPECT_EQ(eye.tracked.at(0).speed, speed);
  EXPECT_EQ(eye.tracked.at(0).sinceMs, since);
}

TEST(DeimosEye, FollowsAndRests) {
  Eye eye = seeded(4);
  const glm::vec3 hold = kArenaCentre + glm::vec3{250.0f, -120.0f, 0.0f};
  // 1600 ms is enough for the follow to reach exactly 1, where nothing of the wander is left in x
  // and y: the comparisons are exact.
  for (int i = 0; i < 100; ++i) eye.update(16.0f, {}, hold, false);
  EXPECT_EQ(eye.follow, 1.0f);
  EXPECT_EQ(eye.worldPose().position.x, hold.x);
  EXPECT_EQ(eye.worldPose().position.y, hold.y);
  for (int i = 0; i < 100; ++i) eye.update(16.0f, {}, std::nullopt, true);
  EXPECT_EQ(eye.rest, 1.0f);
  EXPECT_EQ(eye.worldPose().position.x, hold.x) << "settling holds where it was";
  EXPECT_EQ(eye.worldPose().position.z, -3510.0f);
}

TEST(DeimosEye, ALostTargetEndsTheWander) {
  Eye eye = seeded(5);
  const Players players{{5, kArenaCentre + glm::vec3{300.0f, 0.0f, 0.0f}}};
  eye.update(16.0f, players, std::nullopt, false);
  // A wander towards player 5, set by hand with 5000 ms left and the next decision as far off, so
  // that only the loss of the target can end it soon.
  eye.mode = 1;
  eye.targetId = 5;
  eye.wanderLeftMs = 5000.0f;
  eye.nextDecisionMs = 5000.0f;
  eye.pose.w = eye.tracked.empty() ? 0.0f : eye.pose.w;
  // No time passes in this frame: the loss alone must clear the target and cut the wander to 150
  // ms or less.
  eye.update(0.0f, {}, std::nullopt, false);
  EXPECT_EQ(eye.targetId, 0u);
  EXPECT_LE(eye.wanderLeftMs, 150.0f);
  // Ten frames are 160 ms, just past the 150 left. The loop stops on leaving mode 1, as a later
  // choice could enter it again.
  for (int i = 0; i < 10 && eye.mode == 1; ++i) eye.update(16.0f, {}, std::nullopt, false);
  EXPECT_NE(eye.mode, 1) << "the wander ended within 150 ms";
}

TEST(DeimosEye, GoingToRestIsOneLeg) {
  Eye eye = seeded(6);
  for (int i = 0; i < 300; ++i) eye.update(16.0f, {}, std::nullopt, false);
  eye.goRest();
  EXPECT_EQ(eye.mode, 4);
  // 700 and 800 ms make up the leg's 1500. Had the goRest between them restarted the leg, it would
  // be only 800 in and the mode not yet 0.
  eye.update(700.0f, {}, std::nullopt, false);
  eye.goRest();
  EXPECT_EQ(eye.legDurationMs, 1500.0f);
  EXPECT_EQ(eye.legElapsedMs, 700.0f) << "a second goRest starts no new leg";
  eye.update(800.0f, {}, std::nullopt, false);
  EXPECT_EQ(eye.mode, 0);
  EXPECT_EQ(eye.pose, glm::vec4{0.0f});
  eye.goRest();
  EXPECT_EQ(eye.mode, 0) << "still stays still";
}

TEST(DeimosEye, AFrameOfHoursWalksASecond) {
  Eye a = seeded(7);
  Eye b = seeded(7);
  a.update(3'600'000.0f, {}, std::nullopt, false);
  b.update(1000.0f, {}, std::nullopt, false);
  EXPECT_EQ(a.worldPose(), b.worldPose());
}

TEST(DeimosEye, TurnsAboutTheVertical) {
  struct Case {
    const char* name;
    glm::vec4 rotation;
    float degrees;
    glm::vec4 turned;
  };
  // Rotations are x, y, z, w: a quarter turn has sin 45 and cos 45 degrees in z and w. A rotation
  // of length 2 must be scaled to 1 first, and one of length 0 cannot be, so it counts as the
  // identity.
  const Case cases[] = {
      {"a quarter turn", {0, 0, 0, 1}, 90.0f, {0, 0, 0.7071068f, 0.7071068f}},
      {"none", {0, 0, 0.6f, 0.8f}, 0.0f, {0, 0, 0.6f, 0.8f}},
      {"normalised first", {0, 0, 0, 2}, 180.0f, {0, 0, 1, 0}},
      {"nothing is the identity", {0, 0, 0, 0}, 0.0f, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::vec4 turned = turnAboutVertical(c.rotation, c.degrees);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(turned[i], c.turned[i], 1e-6f) << i;
  }
}

TEST_F(DeimosTest, TheGameEyeFollowsThePose) {
  gadgets::GadgetSnapshot eyeGadget;
  eyeGadget.agentId = 321;
  eyeGadget.stateSum = 33047;
  eyeGadget.stateValue = 12;
  eyeGadget.position = kEyeRestPoint + glm::vec3{100.0f, 0.0f, 0.0f};
  eyeGadget.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  gadgetsShown().push_back(eyeGadget);
  deimos().placeEye(gadgetsShown());
  EXPECT_THAT(linesSince(), Contains("WARN  Deimos: the Eye found away from rest, so it will rest turned as it stands now"));
  // The moves pile up over the test, so the sizes below are running totals: 1, still 1, then 2
  // once the wander has changed the pose.
  ASSERT_EQ(movesAsked().size(), 1u);
  EXPECT_EQ(movesAsked()[0].agentId, 321u);
  EXPECT_EQ(movesAsked()[0].position, deimos().eye.worldPose().position);
  deimos().placeEye(gadgetsShown());
  EXPECT_EQ(movesAsked().size(), 1u) << "the same pose, no second move";
  deimos().eye.update(100.0f, {}, std::nullopt, false);
  deimos().placeEye(gadgetsShown());
  EXPECT_EQ(movesAsked().size(), 2u);
}

}  // namespace

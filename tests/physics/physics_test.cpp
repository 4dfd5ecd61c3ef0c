/*
 * Exercises a Bullet-backed physics world that takes inches and milliseconds and has z growing
 * downwards, so heights above a floor at z 0 are negative. Each test builds a world, puts in
 * static geometry, thrown bodies or followers, advances it with step, then reads places back or
 * inspects Bullet's own objects and the recorded log. Static and thrown bodies enter as soon as
 * they are added, but followers exist only through the list given to step: a body appears at the
 * first step that lists its key and goes at the first that does not. The log is shared by all
 * worlds of one test, so loops that compare it world by world clear it first.
 */
#include "physics/physics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "physics/physics_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::Physics;
using tsn::testing::BulletTest;
using tsn::testing::SubSteps;
using tsn::testing::TestMesh;
using tsn::testing::translation;
namespace pack_format = tsn::pack_format;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Milliseconds, as step takes them, while Bullet's tick callback reports seconds.
constexpr float kFrame = 1000.0f / 60.0f;
// Quaternions are in x, y, z, w order, so the 1 in last place is the identity.
constexpr glm::vec4 kNoTurn(0, 0, 0, 1);
constexpr glm::vec3 kStill(0, 0, 0);

// A squad member as the Overseer hands it over: a cylinder 150 high, radius 22.
Physics::Follower member(std::uint32_t key, const glm::vec3& target, bool standing = true) {
  // The null mesh makes this a cylinder, built from the height and the radius. The pair after the
  // target is the facing and 20000 is the mass, heavy enough that a test wanting the follower
  // knocked aside has to lower it.
  return Physics::Follower{key, nullptr, 150.0f, target, {-1.0f, 0.0f}, 20000.0f, standing, 22.0f};
}

// Hands the same followers to every frame. With the default empty list each step also drops any
// follower body the world still holds, so a test that wants to keep its followers must pass them
// again.
void stepFrames(Physics& physics, int frames, std::span<const Physics::Follower> followers = {}) {
  for (int i = 0; i < frames; ++i) physics.step(kFrame, followers);
}

// Counts static geometry, thrown bodies and followers alike. Only for a running world, as
// bulletWorld() is null once the world has stopped.
int bodiesIn(Physics& physics) { return physics.bulletWorld()->getNumCollisionObjects(); }

// The Bullet body of the world's only dynamic object.
const btCollisionObject* onlyBody(Physics& physics) {
  // Static geometry is in this array too, so a floor and one cube already give null. Callers use
  // it only in worlds without static geometry.
  const btCollisionObjectArray& objects = physics.bulletWorld()->getCollisionObjectArray();
  return objects.size() == 1 ? objects[0] : nullptr;
}

// ---------------------------------------------------------------------------
// Step timing
// ---------------------------------------------------------------------------

using PhysicsStepTest = BulletTest;

// A frame is split into the fewest equal sub-steps no longer than 1/60 s: 20 ms is longer than one
// sixtieth, so it becomes two of 0.01 s. Time beyond 4/60 s is dropped, so 1000 ms gives four of
// 1/60 s. Zero, negative and non-finite times give no sub-step at all.
TEST_F(PhysicsStepTest, FrameTimeMakesAtMostFourSubStepsOfASixtiethOrLess) {
  struct Case {
    const char* name;
    float milliseconds;
    int subSteps;
    float each;  // seconds
  };
  const Case cases[] = {
      {"nothing", 0.0f, 0, 0.0f},
      {"backwards", -5.0f, 0, 0.0f},
      {"not a number", kNaN, 0, 0.0f},
      {"endless", kInfinity, 0, 0.0f},
      {"a long frame counts a fifteenth", 1000.0f, 4, 1.0f / 60},
      {"fifty frames a second", 20.0f, 2, 0.01f},
      {"one hundred and twenty a second", 8.333f, 1, 0.008333f},
  };
  Physics physics(0.0f, 2000.0f);
  // A world without a moving body makes no sub-steps, so the cube is needed for anything to be
  // counted. Without gravity or speed it stays where it is through all the cases.
  ASSERT_TRUE(physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill));
  SubSteps subSteps;
  subSteps.watch(physics);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroes the length as well as the count, so a case without sub-steps reads 0 for both instead
    // of what the case before it left.
    subSteps = SubSteps{};
    subSteps.watch(physics);
    physics.step(c.milliseconds, {});
    EXPECT_EQ(subSteps.count, c.subSteps);
    EXPECT_NEAR(subSteps.last, c.each, 1e-6);
  }
}

// Static geometry alone does not count as something to simulate: the box is in the world, yet a 20
// ms frame, which would make two sub-steps with a cube there, makes none.
TEST_F(PhysicsStepTest, AWorldWithNothingInItDoesNotStep) {
  Physics physics(1300.0f, 2000.0f);
  physics.addBox({0, 0, 50}, {1300, 1300, 50});
  SubSteps subSteps;
  subSteps.watch(physics);
  physics.step(20.0f, {});
  EXPECT_EQ(subSteps.count, 0);
}

// The two limits stand or fall together: one bad value makes both read 0, even when the other is
// good. Without limits nothing drives a follower towards a new target, so its body stays where it
// first appeared.
TEST_F(PhysicsStepTest, FollowerLimitsAreTakenOnlyAsAFinitePair) {
  struct Case {
    const char* name;
    float speed;
    float acceleration;
    bool kept;
  };
  const Case cases[] = {
      {"both given", 1000.0f, 2000.0f, true},
      {"speed not a number", kNaN, 2000.0f, false},
      {"acceleration negative", 1000.0f, -1.0f, false},
      {"speed endless", kInfinity, 2000.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics physics(0.0f, 2000.0f, c.speed, c.acceleration);
    EXPECT_EQ(physics.followerMaxSpeed(), c.kept ? c.speed : 0.0f);
    EXPECT_EQ(physics.followerMaxAcceleration(), c.kept ? c.acceleration : 0.0f);
    // The first step creates the body right on its target. Only a later change of target shows
    // whether the limits move it.
    const Physics::Follower here = member(1, {0, 0, 0});
    physics.step(kFrame, std::span(&here, 1));
    const Physics::Follower there = member(1, {100, 0, 0});
    // One second is ample for a kept pair: speeding up for half of the 100 inches and braking for
    // the rest at 2000 takes 2 · √(100 / 2000), about 0.45 s.
    stepFrames(physics, 60, std::span(&there, 1));
    const glm::vec3 at = physics.bodyPosition(1).value();
    if (c.kept) {
      EXPECT_NEAR(glm::distance(at, there.target), 0.0f, 2.0f);
    } else {
      EXPECT_NEAR(glm::distance(at, here.target), 0.0f, 0.01f) << "followers never move by themselves";
    }
  }
}

// ---------------------------------------------------------------------------
// Static geometry and thrown bodies
// ---------------------------------------------------------------------------

using PhysicsBodiesTest = BulletTest;

// Boxes with a non-finite number or no thickness, meshes at a non-finite place and meshes with
// fewer than three indices are dropped without a log line. A mesh that gets as far as being built
// and fails there leaves one error. In neither case does the world stop.
TEST_F(PhysicsBodiesTest, StaticGeometryWithBadNumbersIsLeftOutSilently) {
  const auto flat = tsn::testing::makeFloorMesh(500.0f, 0.0f);
  // Three vertices at one point make a triangle without area, which is left out, so the mesh ends
  // up with no triangles.
  TestMesh pinched({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2});
  TestMesh pointsOnly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1});
  // Index 7 lies past the three vertices. The triangle using it is left out instead of being read,
  // which gives the same message as the pinched mesh.
  TestMesh outOfRange({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7});
  TestMesh unscaled({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  unscaled.mesh.scale = 0.0f;

  struct Case {
    const char* name;
    std::function<void(Physics&)> add;
    int bodies;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"a box",
       [](Physics& p) {
         p.addBox({0, 0, 50}, {100, 100, 50});
       },
       1,
       {}},
      {"a thin box",
       [](Physics& p) {
         p.addBox({0, 0, 0}, {100, 100, 0.5f});
       },
       1,
       {}},
      {"a box not at a number",
       [](Physics& p) {
         p.addBox({kNaN, 0, 0}, {1, 1, 1});
       },
       0,
       {}},
      {"a box of endless size",
       [](Physics& p) {
         p.addBox({0, 0, 0}, {1, kInfinity, 1});
       },
       0,
       {}},
      {"a box without height",
       [](Physics& p) {
         p.addBox({0, 0, 0}, {1, 1, 0});
       },
       0,
       {}},
      {"a floor mesh",
       [&](Physics& p) {
         p.addMesh(flat->mesh, {0, 0, 0});
       },
       1,
       {}},
      {"a mesh not at a number",
       [&](Physics& p) {
         p.addMesh(flat->mesh, {0, kNaN, 0});
       },
       0,
       {}},
      {"a mesh of two indices",
       [&](Physics& p) {
         p.addMesh(pointsOnly.mesh, {0, 0, 0});
       },
       0,
       {}},
      {"a mesh of one point",
       [&](Physics& p) {
         p.addMesh(pinched.mesh, {0, 0, 0});
       },
       0,
       {"ERROR  A mesh nothing moves would not build: it has no triangles"}},
      {"a mesh indexing past its vertices",
       [&](Physics& p) {
         p.addMesh(outOfRange.mesh, {0, 0, 0});
       },
       0,
       {"ERROR  A mesh nothing moves would not build: it has no triangles"}},
      {"a mesh of scale 0",
       [&](Physics& p) {
         p.addMesh(unscaled.mesh, {0, 0, 0});
       },
       0,
       {"ERROR  A mesh nothing moves would not build: its scale is not a size"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier cases logged, so each case is compared with the lines of its own world
    // only.
    tsn::testing::fakeHost().lines.clear();
    Physics physics(1300.0f, 2000.0f);
    c.add(physics);
    // A refused shape must leave nothing behind in Bullet either, hence the count of objects
    // besides the log.
    EXPECT_EQ(bodiesIn(physics), c.bodies);
    EXPECT_EQ(logged(), c.logged);
    EXPECT_FALSE(physics.stopped());
  }
}

// The matrix is the rotation with each column multiplied by the edge, and the position in the last
// column. A quaternion of length 2 is normalised, while one of length 0.4 is refused instead of
// being stretched to 1. A refused cube gives no id and adds no body.
TEST_F(PhysicsBodiesTest, ACubeIsTurnedByItsNormalisedQuaternionAndDrawnBeforeItsFirstStep) {
  struct Case {
    const char* name;
    float edge;
    glm::vec3 position;
    glm::vec4 rotation;
    std::optional<glm::mat3> turn;  // none: refused
  };
  const Case cases[] = {
      {"identity", 40.0f, {10, 20, -30}, {0, 0, 0, 1}, glm::mat3(1.0f)},
      {"too long a quaternion, normalised", 40.0f, {10, 20, -30}, {0, 0, 0, 2}, glm::mat3(1.0f)},
      {"half a turn about z",
       40.0f,
       {0, 0, 0},
       {0, 0, 1, 0},
       glm::mat3(glm::vec3(-1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, 1))},
      {"too short a quaternion", 40.0f, {0, 0, 0}, {0, 0, 0, 0.4f}, std::nullopt},
      {"a quaternion not a number", 40.0f, {0, 0, 0}, {kNaN, 0, 0, 1}, std::nullopt},
      {"no edge", 0.0f, {0, 0, 0}, {0, 0, 0, 1}, std::nullopt},
      {"an edge below nothing", -4.0f, {0, 0, 0}, {0, 0, 0, 1}, std::nullopt},
      {"not at a number", 40.0f, {0, kNaN, 0}, {0, 0, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics physics(0.0f, 2000.0f);
    const auto id = physics.throwCube(c.edge, c.position, c.rotation, kStill, kStill);
    ASSERT_EQ(id.has_value(), c.turn.has_value());
    if (!id) {
      EXPECT_EQ(bodiesIn(physics), 0);
      continue;
    }
    // Read before any step, so the transform has to be right from the moment of the throw. That is
    // also why the position can be compared exactly further down.
    const glm::mat4 drawn = physics.bodyTransform(*id).value();
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row) {
        // With the half turn and an edge of 40, for example, the first column should be (-40, 0,
        // 0).
        EXPECT_NEAR(drawn[column][row], (*c.turn)[column][row] * c.edge, 1e-4) << column << row;
      }
      EXPECT_EQ(drawn[column][3], 0.0f);
    }
    EXPECT_EQ(drawn[3], glm::vec4(c.position, 1.0f));
  }
}

// The mass follows from the volume at 1000 kg per cubic metre: 40 inches are 1.016 m, whose cube
// is 1.0488 m³, so about 1048.8 kg.
TEST_F(PhysicsBodiesTest, ADieOfFortyInchesWeighsAsWaterDoes) {
  Physics physics(0.0f, 2000.0f);
  ASSERT_TRUE(physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill));
  const auto* body = btRigidBody::upcast(onlyBody(physics));
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(1.0f / body->getInvMass(), 1048.8f, 1.0f);
}

// The second constructor argument is the depth, here 2000, below which a thrown body is removed.
// From 1980 at 600 inches a second, with gravity adding about 22 a frame, the cube is near 1990
// after one frame and just past 2000 after the second.
TEST_F(PhysicsBodiesTest, AThrownBodyBelowTheLeavePlayDepthIsGoneAfterThatStep) {
  Physics physics(1300.0f, 2000.0f);
  const std::uint32_t id = physics.throwCube(40.0f, {0, 0, 1980}, kNoTurn, {0, 0, 600}, kStill).value();
  int frames = 0;
  // The limit of 10 frames turns a body that never leaves into a failed count instead of an
  // endless loop.
  while (physics.bodyTransform(id) && frames < 10) {
    physics.step(kFrame, {});
    ++frames;
  }
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(bodiesIn(physics), 0);
  // The id outlives its body. Kicking or removing a body that has already gone changes nothing and
  // does not stop the world.
  physics.kick(id, {0, 0, -500}, kStill);
  physics.removeBody(id);
  physics.step(kFrame, {});
  EXPECT_FALSE(physics.bodyTransform(id));
  EXPECT_FALSE(physics.stopped());
}

// Thrown bodies and followers go at once, without a step in between, while static geometry stays.
// The second cube proves the floor still carries: it comes to rest with its centre half an edge
// above it, at z -20.
TEST_F(PhysicsBodiesTest, ClearTakesEveryMovingBodyAndLeavesTheFloor) {
  Physics physics(1300.0f, 2000.0f, 1000.0f, 2000.0f);
  physics.addBox({0, 0, 50}, {1300, 1300, 50});  // its top is the floor at z 0
  const std::uint32_t before = physics.throwCube(40.0f, {0, 0, -100}, kNoTurn, kStill, kStill).value();
  const Physics::Follower boss = member(9, {500, 0, -200});
  physics.step(kFrame, std::span(&boss, 1));
  physics.clear();
  EXPECT_FALSE(physics.bodyTransform(before));
  EXPECT_FALSE(physics.bodyPosition(9));
  EXPECT_EQ(bodiesIn(physics), 1);

  const std::uint32_t after = physics.throwCube(40.0f, {0, 0, -100}, kNoTurn, kStill, kStill).value();
  EXPECT_NE(after, before) << "ids are never reused in a world";
  stepFrames(physics, 120);
  EXPECT_NEAR(translation(physics.bodyTransform(after).value()).z, -20.0f, 1.0f);
}

// Thrown ids and follower keys are separate namespaces, so a kick aimed at an id leaves the
// follower with the same number alone. A kick sets the velocities outright, and one holding a
// non-finite number is ignored as a whole, leaving the earlier kick in force.
TEST_F(PhysicsBodiesTest, KickSetsAThrownBodysVelocityAndSpinAndIgnoresOthers) {
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  const std::uint32_t id = physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill).value();
  const Physics::Follower boss = member(id, {500, 0, 0});  // a follower key equal to the id
  physics.step(kFrame, std::span(&boss, 1));
  physics.kick(id, {600, 0, 0}, {0, 0, 3});
  physics.kick(id, {kNaN, 0, 0}, kStill);  // ignored
  stepFrames(physics, 6, std::span(&boss, 1));
  const glm::mat4 drawn = physics.bodyTransform(id).value();
  EXPECT_NEAR(translation(drawn).x, 60.0f, 3.0f);  // 0.1 s at 600, slowed a little
  // A spin of 3 radians a second turns the cube by nearly 0.3 in the 0.1 s. The angle is read from
  // the x and y of the first column.
  EXPECT_GT(std::atan2(drawn[0].y, drawn[0].x), 0.2f);
  EXPECT_NEAR(glm::distance(physics.bodyPosition(id).value(), boss.target), 0.0f, 0.01f);
}

// The place given and the place read back are both the mesh's base point, not its centre of mass,
// and they have to agree before and after a step. World gravity is 0, so the piece should not move
// at all.
TEST_F(PhysicsBodiesTest, AThrownMeshIsPlacedAndReadBackByItsBase) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  Physics physics(0.0f, 2000.0f);
  const glm::vec3 where(100, 50, -30);
  // The facing has length 2 but only its direction counts: the columns below have length 200, the
  // size asked for. Facing along y is a quarter turn, which takes the x axis to (0, 200, 0).
  const std::uint32_t id = physics.throwMesh(piece.mesh, 200.0f, where, {0, 2}, kStill, kStill).value();
  const glm::mat4 first = physics.bodyTransform(id).value();
  EXPECT_EQ(first[0], glm::vec4(0, 200, 0, 0));
  EXPECT_EQ(first[1], glm::vec4(-200, 0, 0, 0));
  EXPECT_EQ(first[2], glm::vec4(0, 0, 200, 0));
  EXPECT_EQ(first[3], glm::vec4(where, 1));
  physics.step(kFrame, {});
  const glm::mat4 stepped = physics.bodyTransform(id).value();
  EXPECT_NEAR(glm::distance(translation(stepped), where), 0.0f, 0.01f);
  EXPECT_NEAR(stepped[0].y, 200.0f, 0.01f);
}

// Falling 40 inches at 1300 takes √(2 · 40 / 1300), about 0.25 s or 15 frames, so the 30 frames
// include the landing.
TEST_F(PhysicsBodiesTest, AThrownMeshLandsOnItsFoot) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  Physics physics(1300.0f, 2000.0f);
  physics.addBox({0, 0, 50}, {1300, 1300, 50});
  const std::uint32_t id = physics.throwMesh(piece.mesh, 200.0f, {0, 0, -40}, {1, 0}, kStill, kStill).value();
  float lowest = -1000.0f;
  for (int frame = 0; frame < 30; ++frame) {
    physics.step(kFrame, {});
    // Since z grows downwards, the lowest point reached is the largest z. The start at -1000 is
    // above anything the piece reaches.
    lowest = std::max(lowest, translation(physics.bodyTransform(id).value()).z);
  }
  EXPECT_NEAR(lowest, 0.0f, 1.5f) << "the base point is the piece's foot";
}

// Two refused throws, one for the mesh's scale alone and one that also asks for a size that is not
// a number, leave a single log line between them and no body.
TEST_F(PhysicsBodiesTest, AMeshWhoseScaleIsNoSizeThrowsNothing) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  piece.mesh.scale = 0.0f;
  Physics physics(0.0f, 2000.0f);
  EXPECT_FALSE(physics.throwMesh(piece.mesh, 200.0f, kStill, {1, 0}, kStill, kStill));
  EXPECT_FALSE(physics.throwMesh(piece.mesh, kNaN, kStill, {1, 0}, kStill, kStill));
  EXPECT_THAT(logged(),
              ElementsAre("ERROR  A thrown mesh's collision shape would not build: it has no height"));
  EXPECT_EQ(bodiesIn(physics), 0);
}

// Bullet says so once a process, and takes the body out of its simulation.
TEST_F(PhysicsBodiesTest, BulletsWarningsGoToTheLogAtDebug) {
  // The message comes once a process, so no other test run in the same process may push a body
  // this far out, or the count here would be 0. The edge of 1e8 inches is 2.54 million metres,
  // beyond the extent Bullet accepts for a body's bounds.
  Physics physics(0.0f, 1e9f);
  ASSERT_TRUE(physics.throwCube(1e8f, kStill, kNoTurn, kStill, kStill));
  physics.step(kFrame, {});
  EXPECT_EQ(countLogged("Bullet: Overflow in AABB, object removed from simulation"), 1);
  EXPECT_FALSE(physics.stopped());
}

// A world holds 256 bodies, with static geometry, thrown bodies and followers drawing on the same
// room: one box and 255 cubes fill it. Whatever comes after that is refused without a log line.
TEST_F(PhysicsBodiesTest, AFullWorldRefusesBodiesSilently) {
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  // Lies deeper than the 2000 at which thrown bodies leave play, yet is still counted after the
  // step: that depth does not apply to static geometry.
  physics.addBox({0, 0, 5000}, {10, 10, 10});
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 255; ++i) {
    // Cubes of edge 10 set 20 apart leave gaps of 10, so none touch and none get pushed about.
    const auto id = physics.throwCube(10.0f, {i * 20.0f, 0, 0}, kNoTurn, kStill, kStill);
    ASSERT_TRUE(id) << i;
    ids.push_back(*id);
  }
  EXPECT_FALSE(physics.throwCube(10.0f, {0, 100, 0}, kNoTurn, kStill, kStill));
  physics.addBox({0, 0, -5000}, {10, 10, 10});
  const Physics::Follower late = member(1, {0, -500, 0});
  physics.step(kFrame, std::span(&late, 1));
  EXPECT_FALSE(physics.bodyPosition(1));
  EXPECT_EQ(bodiesIn(physics), 256);

  physics.removeBody(ids.front());
  // A follower refused for lack of room is tried again at every step that lists it, so it enters
  // at the first one after a place is freed.
  physics.step(kFrame, std::span(&late, 1));
  EXPECT_TRUE(physics.bodyPosition(1)) << "it comes in once there is room";
  EXPECT_THAT(logged(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Followers
// ---------------------------------------------------------------------------

using PhysicsFollowerTest = BulletTest;

// Each case changes one follower that is known to be good, so a refusal can be put down to that
// change. Malformed followers are passed over silently at every step, unlike a mesh whose shape
// fails to build, which is logged.
TEST_F(PhysicsFollowerTest, OnlyAWellFormedFollowerGetsABody) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  // Three vertices enclose no volume, so this mesh cannot give a follower a solid shape.
  TestMesh triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, -1}}, {0, 1, 2});
  const Physics::Follower good = member(1, {0, 0, 0});
  struct Case {
    const char* name;
    Physics::Follower follower;
    bool body;
  };
  // Copies the good follower before changing it, so no case affects another.
  auto with = [&](auto change) {
    Physics::Follower f = good;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"a cylinder", good, true},
      {"a piece", with([&](auto& f) {
         f.mesh = &piece.mesh;
         // With a mesh the radius plays no part, so 0 is accepted here although it refuses a
         // cylinder.
         f.radius = 0;
         f.size = 200;
       }),
       true},
      {"a cylinder without radius", with([](auto& f) { f.radius = 0; }), false},
      {"a radius not a number", with([](auto& f) { f.radius = kNaN; }), false},
      {"no height", with([](auto& f) { f.size = 0; }), false},
      {"a size not a number", with([](auto& f) { f.size = kNaN; }), false},
      {"a target not a number", with([](auto& f) { f.target.z = kNaN; }), false},
      {"an endless facing", with([](auto& f) { f.facing.x = kInfinity; }), false},
      {"no mass", with([](auto& f) { f.mass = 0; }), false},
      {"a mass below nothing", with([](auto& f) { f.mass = -5; }), false},
      {"a mesh of three vertices", with([&](auto& f) { f.mesh = &triangle.mesh; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
    EXPECT_FALSE(physics.bodyPosition(1)) << "none before the first step";
    physics.step(kFrame, std::span(&c.follower, 1));
    EXPECT_EQ(physics.bodyPosition(1).has_value(), c.body);
    EXPECT_EQ(bodiesIn(physics), c.body ? 1 : 0);
  }
  EXPECT_THAT(logged(), IsEmpty());
}

// World gravity is on and nothing lies beneath them, yet neither the cylinder nor the piece sinks.
// The targets are thousands of inches from the origin, so the small tolerance also covers rounding
// at such distances.
TEST_F(PhysicsFollowerTest, AFollowerAtRestStandsOnItsTarget) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  Physics physics(1300.0f, 2000.0f, 1000.0f, 2000.0f);
  const Physics::Follower followers[] = {
      member(1, {2642, 3985, -4181}),
      {2, &piece.mesh, 200.0f, {2800, 3985, -4181}, {1, -0.0f}, 20000.0f, 1, 0.0f},
  };
  stepFrames(physics, 30, followers);
  for (const Physics::Follower& f : followers) {
    SCOPED_TRACE(f.key);
    EXPECT_NEAR(glm::distance(physics.bodyPosition(f.key).value(), f.target), 0.0f, 0.05f);
  }
}

// Target, mass, standing flag and facing are applied to the body in place. Size, radius and mesh
// decide the shape, so changing one of them replaces the body. Code holding a Bullet pointer to a
// follower must therefore fetch it again after such a change.
TEST_F(PhysicsFollowerTest, AFollowerKeepsItsBodyUntilItsShapeChangesOrItIsLeftOut) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  Physics::Follower follower = member(1, {0, 0, 0});
  physics.step(kFrame, std::span(&follower, 1));
  const btCollisionObject* body = onlyBody(physics);
  ASSERT_NE(body, nullptr);

  struct Change {
    const char* name;
    void (*apply)(Physics::Follower&, const tsn::pack_format::Mesh*);
    bool sameBody;
  };
  const Change changes[] = {
      {"a new target",
       [](auto& f, auto) {
         f.target = {50, 0, 0};
       },
       true},
      {"a new mass", [](auto& f, auto) { f.mass = 60000; }, true},
      {"a new standing flag", [](auto& f, auto) { f.standing = 0; }, true},
      {"a new facing",
       [](auto& f, auto) {
         f.facing = {0, 1};
       },
       true},
      {"a new size", [](auto& f, auto) { f.size = 160; }, false},
      {"a new radius", [](auto& f, auto) { f.radius = 30; }, false},
      {"a mesh",
       [](auto& f, auto mesh) {
         f.mesh = mesh;
         f.size = 200;
       },
       false},
  };
  // The changes pile up on one follower, so each is compared with the body the change before it
  // left.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply(follower, &piece.mesh);
    physics.step(kFrame, std::span(&follower, 1));
    ASSERT_EQ(bodiesIn(physics), 1);
    EXPECT_EQ(onlyBody(physics) == body, change.sameBody);
    body = onlyBody(physics);
  }
  // Leaving the follower out of the list is enough to remove its body in that same step.
  physics.step(kFrame, {});
  EXPECT_EQ(bodiesIn(physics), 0);
  EXPECT_FALSE(physics.bodyPosition(1));
}

// The width across x of a body's collision shape where it stands, inches.
float widthOf(const btCollisionObject& body) {
  btVector3 least, most;
  body.getCollisionShape()->getAabb(body.getWorldTransform(), least, most);
  // Bullet's side of the world is in metres, and an inch is 0.0254 of one.
  return (most.x() - least.x()) / 0.0254f;
}

// A pack freed and another loaded can put a new mesh in the freed one's place:
// the same record, the same vertex storage, new positions and a new generation.
TEST_F(PhysicsFollowerTest, AMeshMadeAnewWhereAFreedOneLayGivesItsOwnShape) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  std::vector<glm::vec3> wider = tsn::testing::pieceCorners();
  // Doubles the width and depth but keeps the height, so scaling to the same size of 200 leaves
  // the new shape twice as wide. The factor of 1.6 checked later leaves slack below that.
  for (glm::vec3& corner : wider) corner *= glm::vec3(2, 2, 1);
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  Physics::Follower follower = member(1, {0, 0, 0});
  follower.mesh = &piece.mesh;
  follower.size = 200;
  follower.radius = 0;
  physics.step(kFrame, std::span(&follower, 1));
  const btCollisionObject* narrow = onlyBody(physics);
  ASSERT_NE(narrow, nullptr);
  const float narrowWidth = widthOf(*narrow);

  const pack_format::Mesh* const place = &piece.mesh;
  piece.remake(wider);
  // The test means something only if the new mesh sits at the old address, so it gives up here if
  // it does not.
  ASSERT_EQ(&piece.mesh, place);
  physics.step(kFrame, std::span(&follower, 1));
  const btCollisionObject* wide = onlyBody(physics);
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide, narrow) << "a new body for the new mesh";
  EXPECT_GT(widthOf(*wide), 1.6f * narrowWidth) << "of the new mesh's shape";

  // A thrown mesh's shape is the new one's too.
  physics.step(kFrame, {});
  piece.remake(tsn::testing::pieceCorners());
  const std::uint32_t first = physics.throwMesh(piece.mesh, 200.0f, kStill, {1, 0}, kStill, kStill).value();
  // The first body is already in the world with its narrow shape and must keep it although its
  // mesh is remade under it. The second throw, 1000 inches away so that they cannot touch, takes
  // the wide one.
  piece.remake(wider);
  const std::uint32_t second = physics.throwMesh(piece.mesh, 200.0f, {0, 1000, 0}, {1, 0}, kStill, kStill).value();
  physics.step(kFrame, {});
  const btCollisionObjectArray& bodies = physics.bulletWorld()->getCollisionObjectArray();
  ASSERT_EQ(bodies.size(), 2);
  EXPECT_NE(first, second);
  // The bodies stand in the array in the order they were thrown, narrow first.
  EXPECT_GT(widthOf(*bodies[1]), 1.6f * widthOf(*bodies[0]));
  EXPECT_THAT(logged(), IsEmpty());
}

// A mass change goes to the existing body, and only its inverse mass follows. The inertia stays
// exactly what the first mass of 20000 gave, so a heavier follower resists turning no more than
// before.
TEST_F(PhysicsFollowerTest, ANewMassKeepsTheInertiaOfItsCreation) {
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  Physics::Follower follower = member(1, {0, 0, 0});
  physics.step(kFrame, std::span(&follower, 1));
  const auto* body = btRigidBody::upcast(onlyBody(physics));
  const btVector3 inertia = body->getLocalInertia();
  follower.mass = 60000;
  physics.step(kFrame, std::span(&follower, 1));
  EXPECT_NEAR(body->getInvMass(), 1.0f / 60000, 1e-9);
  EXPECT_EQ(body->getLocalInertia(), inertia);
}

// The jump comes at 1500 inches, in any direction: 1499 is still travelled and 1501 is not. The
// last case also ends 4000 down, past the depth of 2000 where a thrown body would be removed, and
// the follower still has its body.
TEST_F(PhysicsFollowerTest, AFollowerFarFromItsTargetJumpsThereAndOnlyThen) {
  struct Case {
    const char* name;
    glm::vec3 target;
    bool jumps;
  };
  const Case cases[] = {
      {"a step away", {1000, 0, 0}, false},
      {"just inside the jump", {1499, 0, 0}, false},
      {"beyond the jump", {1501, 0, 0}, true},
      {"far below", {0, 0, 4000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
    const Physics::Follower start = member(1, {0, 0, 0});
    physics.step(kFrame, std::span(&start, 1));
    const Physics::Follower moved = member(1, c.target);
    physics.step(kFrame, std::span(&moved, 1));
    const float left = glm::distance(physics.bodyPosition(1).value(), c.target);
    if (c.jumps) {
      EXPECT_NEAR(left, 0.0f, 0.1f);
    } else {
      // At the top speed of 1000 one frame covers at most about 17 inches, so from 1000 away at
      // least 983 remain. Anything under 900 would have been a jump.
      EXPECT_GT(left, 900.0f);
    }
  }
}

// The second entry for key 7 is ignored, neither moving the body of the first nor getting one of
// its own, so three entries make two bodies.
TEST_F(PhysicsFollowerTest, TheFirstCopyOfAKeyCounts) {
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  const Physics::Follower twice[] = {member(7, {0, 0, 0}), member(7, {300, 0, 0}), member(8, {0, 300, 0})};
  stepFrames(physics, 10, twice);
  EXPECT_EQ(bodiesIn(physics), 2);
  EXPECT_NEAR(glm::distance(physics.bodyPosition(7).value(), twice[0].target), 0.0f, 0.05f);
  physics.step(kFrame, {});
  EXPECT_EQ(bodiesIn(physics), 0) << "no body of a later copy stays behind";
}

// The build is tried again at every step, but the failure is logged only once in the life of a
// world, here over 60 frames. A second world logs it afresh. Once the scale is good again the next
// step gives the follower its body, with nothing else to reset.
TEST_F(PhysicsFollowerTest, AShapeThatWouldNotBuildIsLoggedOncePerWorldAndTriedAgain) {
  for (const float badScale : {0.0f, kNaN}) {
    SCOPED_TRACE(badScale);
    TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
    const float scale = piece.mesh.scale;
    const Physics::Follower follower{1, &piece.mesh, 200.0f, {0, 0, 0}, {1, 0}, 20000.0f, 1, 0.0f};
    for (int world = 0; world < 2; ++world) {
      tsn::testing::fakeHost().lines.clear();
      piece.mesh.scale = badScale;
      Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
      stepFrames(physics, 60, std::span(&follower, 1));
      EXPECT_THAT(logged(),
                  ElementsAre("ERROR  A follower's collision shape would not build: it has no height"));
      EXPECT_FALSE(physics.bodyPosition(1));
      piece.mesh.scale = scale;
      physics.step(kFrame, std::span(&follower, 1));
      EXPECT_TRUE(physics.bodyPosition(1));
      EXPECT_FALSE(physics.stopped());
    }
  }
}

// The body goes at the call itself, without waiting for a step. An unknown key is ignored and
// other followers are untouched. A later step that still listed the key would bring the body back.
TEST_F(PhysicsFollowerTest, AReleasedFollowerLeavesTheWorld) {
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  const Physics::Follower pieces[] = {member(1, {0, 0, 0}), member(2, {300, 0, 0})};
  physics.step(kFrame, pieces);
  physics.releaseFollower(1);
  physics.releaseFollower(99);
  EXPECT_FALSE(physics.bodyPosition(1));
  EXPECT_TRUE(physics.bodyPosition(2));
  EXPECT_EQ(bodiesIn(physics), 1);
}

// ---------------------------------------------------------------------------
// Contacts and motion
// ---------------------------------------------------------------------------

using PhysicsContactTest = BulletTest;

// The two start 300 apart, well clear of the 44 at which radii of 22 touch, and then the second is
// sent to the first one's place. Only when both stand do they collide. Otherwise they overlap
// freely and both reach their targets.
TEST_F(PhysicsContactTest, OnlyStandingFollowersPushEachOther) {
  struct Case {
    const char* name;
    bool standing;
    bool comingStanding;
    bool pushed;
  };
  const Case cases[] = {
      {"both standing", true, true, true},
      {"the one coming does not stand", true, false, false},
      {"the one in place does not stand", false, true, false},
      {"neither stands", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
    Physics::Follower pair[] = {member(1, {0, 0, 0}, c.standing), member(2, {300, 0, 0}, c.comingStanding)};
    physics.step(kFrame, pair);
    pair[1].target = {0, 0, 0};
    // 1.5 s is enough for the trip: 300 inches at 2000 take 2 · √(300 / 2000), about 0.77 s.
    stepFrames(physics, 90, pair);
    const float pushed = glm::distance(physics.bodyPosition(1).value(), pair[0].target);
    if (c.pushed) {
      EXPECT_GT(pushed, 10.0f);
    } else {
      EXPECT_LT(pushed, 0.5f);
      EXPECT_LT(glm::distance(physics.bodyPosition(2).value(), pair[1].target), 2.0f);
    }
  }
}

// The box and the mesh wall fill the same space, 20 thick across the follower's way from x -200 to
// 200. Followers pass through either kind whether they stand or not, so steering never has to go
// round static geometry.
TEST_F(PhysicsContactTest, NoFollowerIsHeldUpByStaticGeometry) {
  TestMesh wall({{-10, -500, -300},
                 {10, -500, -300},
                 {10, 500, -300},
                 {-10, 500, -300},
                 {-10, -500, 100},
                 {10, -500, 100},
                 {10, 500, 100},
                 {-10, 500, 100}},
                tsn::testing::boxTriangles());
  struct Case {
    const char* name;
    std::function<void(Physics&)> add;
  };
  const Case cases[] = {
      {"a box",
       [](Physics& p) {
         p.addBox({0, 0, -100}, {10, 500, 200});
       }},
      {"a mesh",
       [&](Physics& p) {
         p.addMesh(wall.mesh, {0, 0, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool standing : {true, false}) {
      Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
      c.add(physics);
      // Without this check a wall that had been refused would let the follower through and pass
      // the test for the wrong reason.
      ASSERT_EQ(bodiesIn(physics), 1);
      Physics::Follower follower = member(1, {-200, 0, 0}, standing);
      physics.step(kFrame, std::span(&follower, 1));
      follower.target = {200, 0, 0};
      stepFrames(physics, 90, std::span(&follower, 1));
      EXPECT_LT(glm::distance(physics.bodyPosition(1).value(), follower.target), 2.0f) << standing;
    }
  }
}

// Thrown bodies hit followers whatever their standing flag, which only matters between followers.
// Three quarters of 150 is 112.5 above the base, a hit. At 1.15 the centre flies at 172.5 and the
// cube's lower side at 167.5, clear of the top.
TEST_F(PhysicsContactTest, AThrownCubeHitsAFollowerUpToItsTop) {
  struct Case {
    const char* name;
    bool standing;
    float height;  // of the cube's flight above the follower's base, in follower heights
    bool hit;
  };
  const Case cases[] = {
      {"standing, three quarters up", true, 0.75f, true},
      {"passing through, three quarters up", false, 0.75f, true},
      {"standing, a quarter up", true, 0.25f, true},
      {"over its top", true, 1.15f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Physics physics(0.0f, 2000.0f);  // no limits: nothing steers the follower back
    Physics::Follower follower = member(1, {0, 0, 0}, c.standing);
    // Light enough for a cube of edge 10 to shift it visibly.
    follower.mass = 20.0f;
    physics.step(kFrame, std::span(&follower, 1));
    ASSERT_TRUE(physics.throwCube(10.0f, {-200, 0, -150 * c.height}, kNoTurn, {1000, 0, 0}, kStill));
    // The cube covers its 200 inches at 1000 a second in about 12 frames, so 30 leave time for the
    // knock to show.
    stepFrames(physics, 30, std::span(&follower, 1));
    const float moved = glm::distance(physics.bodyPosition(1).value(), follower.target);
    if (c.hit) {
      EXPECT_GT(moved, 5.0f);
    } else {
      EXPECT_LT(moved, 0.01f);
    }
  }
}

// The lower cube settles on the triangle mesh with its centre at -20 and the upper one on top of
// it, a whole edge higher at -60. Falling through either would show in the heights.
TEST_F(PhysicsContactTest, AThrownCubeHitsStaticMeshesAndOtherThrownBodies) {
  const auto floor = tsn::testing::makeFloorMesh(1000.0f, 0.0f);
  Physics physics(1300.0f, 2000.0f);
  physics.addMesh(floor->mesh, {0, 0, 0});
  const std::uint32_t below = physics.throwCube(40.0f, {0, 0, -60}, kNoTurn, kStill, kStill).value();
  const std::uint32_t above = physics.throwCube(40.0f, {0, 0, -200}, kNoTurn, kStill, kStill).value();
  stepFrames(physics, 180);
  EXPECT_NEAR(translation(physics.bodyTransform(below).value()).z, -20.0f, 1.0f);
  EXPECT_NEAR(translation(physics.bodyTransform(above).value()).z, -60.0f, 1.5f);
}

// Changing the flag must not switch gravity on for the follower, in either direction. Half a
// second of free fall at 1300 would be about 160 inches, against the 0.01 allowed. Without limits
// nothing would steer it back and hide a drop.
TEST_F(PhysicsContactTest, AFollowerWhoseStandingFlagFlipsStaysWeightless) {
  Physics physics(1300.0f, 2000.0f);
  Physics::Follower follower = member(1, {0, 0, -300});
  for (const bool standing : {true, false, true, false}) {
    follower.standing = standing;
    stepFrames(physics, 30, std::span(&follower, 1));
    EXPECT_NEAR(physics.bodyPosition(1).value().z, -300.0f, 0.01f) << standing;
  }
}

TEST_F(PhysicsContactTest, ASpunCubeSlowsAsJoltsDampingWould) {
  // No gravity and nothing to touch, so damping is the only thing that slows the spin.
  Physics physics(0.0f, 2000.0f);
  const std::uint32_t id = physics.throwCube(40.0f, kStill, kNoTurn, kStill, {0, 0, 4}).value();
  stepFrames(physics, 30);  // half a second
  const glm::mat4 drawn = physics.bodyTransform(id).value();
  // The spin falls as 4 e^-t, so half a second turns it by 4 (1 - e^-0.5).
  EXPECT_NEAR(std::atan2(drawn[0].y, drawn[0].x), 1.5739f, 1.5739f * 0.02f);
}

TEST_F(PhysicsContactTest, MaterialsCombineAsJoltCombinesThem) {
  Physics physics(1300.0f, 2000.0f);
  physics.addBox({0, 0, 50}, {1300, 1300, 50});
  // Restitution is the larger of the two: a die dropped on the floor (0) bounces.
  const std::uint32_t dropped = physics.throwCube(40.0f, {0, 0, -120}, kNoTurn, kStill, kStill).value();
  // Friction is the root of the product: 0.35 between a die (0.6) and the floor (0.2),
  // which stops one sliding at 200 inches a second within 200² / (2 · 0.35 · 1300).
  const std::uint32_t slid = physics.throwCube(40.0f, {500, 0, -20.5f}, kNoTurn, {200, 0, 0}, kStill).value();
  // Resting, its centre lies 20 above the floor; after landing it goes higher.
  bool landed = false;
  float highest = 0.0f;
  for (int frame = 0; frame < 120; ++frame) {
    physics.step(kFrame, {});
    const float z = translation(physics.bodyTransform(dropped).value()).z;
    landed = landed || z > -25.0f;
    if (landed) highest = std::min(highest, z);
  }
  EXPECT_LT(highest, -20.0f - 3.0f) << "it bounced";
  // The sliding distance from the formula above is 40000 / 910, about 44 inches. The tolerance is
  // wide because the cube also drops its half inch onto the floor and can tip.
  EXPECT_NEAR(translation(physics.bodyTransform(slid).value()).x - 500.0f, 44.0f, 12.0f);
}

// The Gambler's throw: a floor, a ring of walls, five dice, 538 steps.
std::vector<float> throwDice(std::uint32_t seed) {
  Physics physics(1300.0f, 2000.0f);
  physics.addBox({0, 0, 50}, {1300, 1300, 50});
  for (int i = 0; i < 48; ++i) {
    const float angle = 2 * std::numbers::pi_v<float> * i / 48;
    // The walls are upright boxes reaching from the floor to 200 above it. Their centres lie about
    // 145 apart and each is 136 wide, so any gap is around 9 inches, too narrow for a die of 40.
    physics.addBox({1108.0679f * std::cos(angle), 1108.0679f * std::sin(angle), -100},
                   {68.06784f, 68.06784f, 100});
  }
  std::vector<std::uint32_t> dice;
  for (std::uint32_t i = 0; i < 5; ++i) {
    // Seed 1 uses the multiples 1 to 5 and seed 7 uses 7 to 11, so the two throws have no die in
    // common.
    const float a = 1.3f * static_cast<float>(i + seed);
    const glm::vec4 turn = glm::normalize(glm::vec4(std::sin(a), std::cos(a), 0.3f, 0.8f));
    dice.push_back(physics
                       .throwCube(40.0f, {40 * std::cos(a), 40 * std::sin(a), -150}, turn,
                                  {400 * std::cos(a + 1), 400 * std::sin(a + 1), -450},
                                  {15 * std::sin(a), 9, -7 * std::cos(a)})
                       .value());
  }
  std::vector<float> path;
  for (int frame = 0; frame < 269; ++frame) {
    // Two steps of half a frame each make one sub-step apiece, and the dice are recorded only
    // after the pair.
    physics.step(8.333333f, {});
    physics.step(8.333333f, {});
    for (const std::uint32_t die : dice) {
      // A die that has left play is recorded as zeros, so every path has the same length and the
      // dice after it keep their places.
      const glm::mat4 drawn = physics.bodyTransform(die).value_or(glm::mat4(0.0f));
      path.insert(path.end(), &drawn[0][0], &drawn[0][0] + 16);
    }
  }
  return path;
}

// Worlds must share no state that affects a result: the throw of seed 7 runs on its own thread
// while seed 1 is thrown here, and the two throws of seed 1 must still agree in every bit. One
// start of Bullet serves both threads.
TEST_F(PhysicsContactTest, TheSameThrowsEndBitForBitTheSameWhileAnotherWorldSteps) {
  std::vector<float> other;
  std::thread elsewhere([&] { other = throwDice(7); });
  const std::vector<float> first = throwDice(1);
  const std::vector<float> second = throwDice(1);
  // The other thread writes its path until it ends, so it may be read only after the join.
  elsewhere.join();
  // Equal lengths come first, as the byte comparison takes its length from the first path alone.
  // Comparing bytes also tells 0 from -0, which comparing floats would not.
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
  // A different seed has to give a different path, or equal results would prove nothing.
  EXPECT_NE(first, other);
  EXPECT_THAT(logged(), IsEmpty());
}

// Sixty standing followers in one spot make 60 · 59 / 2 = 1770 touching pairs, more than the room
// for contacts. The extra ones are dropped and the world goes on. Five crowded frames still give
// one line.
TEST_F(PhysicsContactTest, RunningOutOfContactRoomIsLoggedOncePerWorld) {
  Physics physics(0.0f, 2000.0f, 1000.0f, 2000.0f);
  std::vector<Physics::Follower> crowd;
  for (std::uint32_t key = 0; key < 60; ++key) crowd.push_back(member(key, {0, 0, 0}));
  stepFrames(physics, 5, crowd);
  EXPECT_EQ(countLogged("Physics ran out of room for its contacts, and dropped some."), 1);
  EXPECT_FALSE(physics.stopped());
}

// ---------------------------------------------------------------------------
// A stopped world
// ---------------------------------------------------------------------------

using PhysicsStoppedTest = BulletTest;

// Stopping is final for the world object: its Bullet world is gone and every later call is
// accepted but does nothing, with throws giving no id and reads giving no place. Only the first
// stop is logged, with its reason, so the second reason never appears.
TEST_F(PhysicsStoppedTest, AStoppedWorldDoesNothingAndSaysSoOnce) {
  TestMesh piece(tsn::testing::pieceCorners(), tsn::testing::boxTriangles());
  Physics physics(1300.0f, 2000.0f, 1000.0f, 2000.0f);
  // Made before the stop, so the calls below use an id and a follower key that once had bodies.
  const std::uint32_t id = physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill).value();
  const Physics::Follower follower = member(1, {0, 0, 0});
  physics.step(kFrame, std::span(&follower, 1));
  physics.stop("the test stopped it");
  physics.stop("the test stopped it again");
  EXPECT_TRUE(physics.stopped());
  EXPECT_EQ(physics.bulletWorld(), nullptr);

  physics.addBox({0, 0, 0}, {10, 10, 10});
  physics.addMesh(piece.mesh, {0, 0, 0});
  EXPECT_FALSE(physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill));
  EXPECT_FALSE(physics.throwMesh(piece.mesh, 200.0f, kStill, {1, 0}, kStill, kStill));
  physics.kick(id, {0, 0, -100}, kStill);
  physics.removeBody(id);
  physics.releaseFollower(1);
  physics.clear();
  physics.step(kFrame, std::span(&follower, 1));
  EXPECT_FALSE(physics.bodyPosition(1));
  EXPECT_FALSE(physics.bodyTransform(id));
  EXPECT_THAT(logged(), ElementsAre(tsn::testing::stoppedLine("the test stopped it")));
}

// A world built while Bullet is not set up is stopped from the start and turns down throws like
// any other stopped world, but without the log line that stopping a running one leaves.
TEST_F(PhysicsStoppedTest, AWorldMadeBeforeBulletIsSetUpIsStoppedSilently) {
  // Undoes the fixture's start before the world is made. TearDown calls stop again afterwards, so
  // it runs twice in this test.
  tsn::bullet::stop();
  Physics physics(1300.0f, 2000.0f);
  EXPECT_TRUE(physics.stopped());
  EXPECT_FALSE(physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill));
  EXPECT_THAT(logged(), IsEmpty());
}

// An exception from inside Bullet's sub-step does not leave step: the world stops with the reason
// "a step faulted" and its bodies are gone. The further step adds no second line.
TEST_F(PhysicsStoppedTest, AStepThatThrowsStopsItsWorld) {
  Physics physics(1300.0f, 2000.0f);
  const std::uint32_t id = physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill).value();
  physics.bulletWorld()->setInternalTickCallback(
      [](btDynamicsWorld*, btScalar) { throw std::runtime_error("in the middle of a step"); });
  physics.step(kFrame, {});
  EXPECT_TRUE(physics.stopped());
  physics.step(kFrame, {});
  EXPECT_FALSE(physics.bodyTransform(id));
  EXPECT_THAT(logged(), ElementsAre(tsn::testing::stoppedLine("a step faulted")));
}

// Gravity that is not a number is taken by the constructor, and the throw still succeeds. The
// first step carries it into the cube's place, which is where it is noticed and the whole world
// stopped, not just the one body removed.
TEST_F(PhysicsStoppedTest, APlaceThatStopsBeingANumberStopsItsWorld) {
  Physics physics(kNaN, 2000.0f);
  ASSERT_TRUE(physics.throwCube(40.0f, kStill, kNoTurn, kStill, kStill));
  physics.step(kFrame, {});
  EXPECT_TRUE(physics.stopped());
  EXPECT_THAT(logged(), ElementsAre(tsn::testing::stoppedLine("a body's place stopped being a number")));
}

}  // namespace

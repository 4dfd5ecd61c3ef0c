// What the physics world costs over Bullet itself: each scene run through
// tsn::Physics and, beside it, through a bare Bullet world built and stepped the
// same way by hand. Native only; run by hand (see docs/testing.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "physics/bullet.h"
#include "physics/bullet_glue.h"
#include "physics/physics.h"

namespace {

using tsn::Physics;

// Metres in an inch. The scenes are in inches and the bare world in metres, so a die 40 inches
// wide is 1.016 m there.
constexpr float kInch = 0.0254f;
constexpr int kFrames = 269;  // the Gambler's, two steps each
// Milliseconds, as Physics::step takes them; the bare world divides by 1000 for Bullet's seconds.
constexpr float kHalfFrame = 8.333333f;
constexpr int kFollowers = 40;
constexpr int kFollowerFrames = 300;  // five seconds at sixty frames

// ---------------------------------------------------------------------------
// The scenes, in the callers' units
// ---------------------------------------------------------------------------

struct Box {
  glm::vec3 centre, half;
};

// The Gambler's ground: a floor and a ring of 48 walls.
std::vector<Box> diceGround() {
  // Z grows downwards: gravity is positive, this floor fills z 0 to 100, and the dice start above
  // it at -150. The walls stand on it, from -200 to 0.
  std::vector<Box> boxes{{{0, 0, 50}, {1300, 1300, 50}}};
  for (int i = 0; i < 48; ++i) {
    const float angle = 2 * std::numbers::pi_v<float> * i / 48;
    boxes.push_back(
        {{1108.0679f * std::cos(angle), 1108.0679f * std::sin(angle), -100}, {68.06784f, 68.06784f, 100}});
  }
  return boxes;
}

struct Die {
  glm::vec3 start;
  glm::vec4 rotation;
  glm::vec3 velocity, spin;
};

std::vector<Die> fiveDice() {
  std::vector<Die> dice;
  // Everything follows from the index, with no random numbers, so both benchmarks throw the same
  // dice on every run. The level speed grows from 250 / 0.9383, about 266 inches a second, to 650
  // / 0.9383, about 693.
  for (int i = 0; i < 5; ++i) {
    const float a = 1.3f * static_cast<float>(i + 1);
    const float d = 250.0f + 100.0f * i;
    dice.push_back({{40 * std::cos(a), 40 * std::sin(a), -150},
                    glm::normalize(glm::vec4(std::sin(a), std::cos(a), 0.3f, 0.8f)),
                    {d * std::cos(a + 1) / 0.9383f, d * std::sin(a + 1) / 0.9383f, -450},
                    {15 * std::sin(a), 9, -7 * std::cos(a)}});
  }
  return dice;
}

// Forty pieces on a board, each frame told a square further along a circle.
glm::vec3 followerTarget(int piece, int frame) {
  const float angle = 2 * std::numbers::pi_v<float> * piece / kFollowers + 0.01f * frame;
  // Four rings of ten pieces, at 600, 750, 900 and 1050. At 0.01 radians a frame the outermost
  // target moves 10.5 inches a frame, or 630 a second, within the followers' top speed of 1000.
  const float ring = 600.0f + 150.0f * (piece % 4);
  return {ring * std::cos(angle), ring * std::sin(angle), 0.0f};
}

// ---------------------------------------------------------------------------
// A bare Bullet world, set up as tsn::Physics sets its world up
// ---------------------------------------------------------------------------

struct BareWorld {
  // Member order matters here. Each part is built from those above it, and destruction runs
  // backwards: bodies go before the shapes they point to, and the world before its solver,
  // broadphase and dispatcher.
  btDefaultCollisionConstructionInfo sizes = [] {
    btDefaultCollisionConstructionInfo s;
    s.m_defaultMaxPersistentManifoldPoolSize = 1024;
    s.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    return s;
  }();
  btDefaultCollisionConfiguration configuration{sizes};
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit BareWorld(float gravity) { world.setGravity(btVector3(0, 0, gravity * kInch)); }
  ~BareWorld() {
    // The world holds plain pointers and is destroyed after the bodies, so they have to leave it
    // while they still exist.
    for (auto& body : bodies) world.removeRigidBody(body.get());
  }

  // Owns the body but not the shape, which the caller must keep in shapes. Two bodies collide only
  // if each one's group is in the other's mask: ground is 1 with mask 2, dice 2 with 0xF,
  // followers 4 with 6. So dice hit everything, while followers hit dice and each other but pass
  // through the ground.
  btRigidBody* add(btCollisionShape* shape, float mass, const btTransform& place, float friction,
                   float restitution, int group, int mask) {
    btVector3 inertia(0, 0, 0);
    // A mass of 0 makes the body static in Bullet, and its inertia stays zero.
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform = place;
    info.m_friction = friction;
    info.m_restitution = restitution;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    world.addRigidBody(bodies.back().get(), group, mask);
    return bodies.back().get();
  }

  void addBox(const Box& box) {
    const btVector3 half = btVector3(box.half.x, box.half.y, box.half.z) * kInch;
    auto shape = std::make_unique<btBoxShape>(half);
    // The margin may not exceed the thinnest half-extent. The boxes here are all thicker than 0.05
    // m, so they get the full 0.05.
    shape->setMargin(std::min({0.05f, half.x(), half.y(), half.z()}));
    add(shape.get(), 0,
        btTransform(btQuaternion::getIdentity(), btVector3(box.centre.x, box.centre.y, box.centre.z) * kInch),
        0.2f, 0, 1, 2);
    shapes.push_back(std::move(shape));
    broadphase.optimize();
  }
};

btVector3 metres(const glm::vec3& inches) { return btVector3(inches.x, inches.y, inches.z) * kInch; }

// ---------------------------------------------------------------------------
// The Gambler's throw
// ---------------------------------------------------------------------------

void gamblersThrowThroughPhysics(benchmark::State& state) {
  const std::vector<Box> ground = diceGround();
  const std::vector<Die> dice = fiveDice();
  for (auto _ : state) {
    // The world is built and destroyed inside the timed loop, here and in the other benchmarks, so
    // setup counts towards the result.
    Physics physics(1300.0f, 2000.0f);
    for (const Box& box : ground) physics.addBox(box.centre, box.half);
    std::vector<std::uint32_t> ids;
    for (const Die& die : dice)
      ids.push_back(*physics.throwCube(40.0f, die.start, die.rotation, die.velocity, die.spin));
    float sum = 0;
    for (int frame = 1; frame < kFrames + 1; ++frame) {
      physics.step(kHalfFrame, {});
      physics.step(kHalfFrame, {});
      // Column 3 of the matrix is the translation. Reading each die once a frame adds the cost of
      // the lookup, and the sum keeps the results in use.
      for (const std::uint32_t id : ids) sum += (*physics.bodyTransform(id))[3].z;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void gamblersThrowInBareBullet(benchmark::State& state) {
  const std::vector<Box> ground = diceGround();
  const std::vector<Die> dice = fiveDice();
  for (auto _ : state) {
    BareWorld bare(1300.0f);
    for (const Box& box : ground) bare.addBox(box);
    const float half = 20.0f * kInch;
    // One shape serves all five dice; the next line hands it to shapes, which frees it.
    auto* cube = new btBoxShape(btVector3(half, half, half));
    bare.shapes.emplace_back(cube);
    cube->setMargin(0.05f);
    std::vector<btRigidBody*> bodies;
    for (const Die& die : dice) {
      const btQuaternion turn(die.rotation.x, die.rotation.y, die.rotation.z, die.rotation.w);
      // Mass is 1000 kg per cubic metre: an edge of 1.016 m gives about 1049 kg.
      btRigidBody* body = bare.add(cube, 1000.0f * std::pow(2 * half, 3.0f),
                                   btTransform(turn, metres(die.start)), 0.6f, 0.3f, 2, 0xF);
      // Bullet scales velocity by (1 - damping) to the power of the step in seconds, so 1 -
      // exp(-k) decays as exp(-k * t) whatever the step. After one second about 95% of the speed
      // and 37% of the spin remain.
      body->setDamping(1 - std::exp(-0.05f), 1 - std::exp(-1.0f));
      // Bullet sweeps a sphere along the path once a die moves more than 0.381 m in a step, about
      // 46 m/s at this step length. The sphere has that same radius and fits inside the cube,
      // whose half-edge is 0.508 m.
      body->setCcdMotionThreshold(0.75f * half);
      body->setCcdSweptSphereRadius(0.75f * half);
      body->setLinearVelocity(metres(die.velocity));
      body->setAngularVelocity(btVector3(die.spin.x, die.spin.y, die.spin.z));
      bodies.push_back(body);
    }
    float sum = 0;
    for (int frame = 1; frame < kFrames + 1; ++frame) {
      // With 0 substeps Bullet advances by exactly the time given, in one step, instead of saving
      // it up for fixed ones.
      bare.world.stepSimulation(kHalfFrame / 1000.0f, 0);
      bare.world.stepSimulation(kHalfFrame / 1000.0f, 0);
      for (const btRigidBody* body : bodies) sum += body->getCenterOfMassPosition().z() / kInch;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---------------------------------------------------------------------------
// Forty steered followers
// ---------------------------------------------------------------------------

Physics::Follower piece(int index, int frame) {
  return {static_cast<std::uint32_t>(index),
          nullptr,
          200.0f,
          followerTarget(index, frame),
          {1, 0},
          20000.0f,
          1,
          40.0f};
}

void fortyFollowersThroughPhysics(benchmark::State& state) {
  for (auto _ : state) {
    Physics physics(1300.0f, 2000.0f, 1000.0f, 2000.0f);
    physics.addBox({0, 0, 100}, {1300, 1300, 100});
    std::vector<Physics::Follower> followers(kFollowers);
    float sum = 0;
    for (int frame = 0; frame < kFollowerFrames; ++frame) {
      // Rewritten in full each frame, into a vector allocated once per world.
      for (int i = 0; i < kFollowers; ++i) followers[i] = piece(i, frame);
      physics.step(1000.0f / 60.0f, followers);
      for (int i = 0; i < kFollowers; ++i) sum += physics.bodyPosition(i)->x;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void fortyFollowersInBareBullet(benchmark::State& state) {
  // The speed and acceleration limits given to Physics above, in metres.
  const float speed = 1000.0f * kInch;
  const float acceleration = 2000.0f * kInch;
  const float seconds = 1.0f / 60.0f;
  for (auto _ : state) {
    BareWorld bare(1300.0f);
    bare.addBox({{0, 0, 100}, {1300, 1300, 100}});
    // The cylinder a follower without a mesh becomes: two rings inset by the margin.
    const float radius = 40.0f * kInch, half = 100.0f * kInch, margin = 0.05f;
    std::vector<btScalar> points;
    // Bullet adds the margin outside a hull's points, so the rings lie at z of plus and minus 2.49
    // m for the solid to reach 2.54. Two rings of 24 make the 48 points passed below.
    for (const float z : {-(half - margin), half - margin}) {
      for (int i = 0; i < 24; ++i) {
        const float angle = 2 * std::numbers::pi_v<float> * i / 24;
        points.insert(points.end(),
                      {(radius - margin) * std::cos(angle), (radius - margin) * std::sin(angle), z});
      }
    }
    auto* cylinder = new btConvexHullShape(points.data(), 48, 3 * sizeof(btScalar));
    bare.shapes.emplace_back(cylinder);
    cylinder->setMargin(margin);
    // The hull caches its bounding box with the margin included, so it has to be worked out again
    // after the margin changes.
    cylinder->recalcLocalAabb();
    std::vector<btRigidBody*> bodies;
    for (int i = 0; i < kFollowers; ++i) {
      const btVector3 base = metres(followerTarget(i, 0));
      btRigidBody* body =
          bare.add(cylinder, 20000.0f, btTransform(btQuaternion::getIdentity(), base - btVector3(0, 0, half)),
                   0.1f, 0, 4, 6);
      body->setDamping(1 - std::exp(-0.05f), 1 - std::exp(-0.05f));
      body->setAngularFactor(0);
      // Adding the body to the world already gave it the world's gravity, so that is zeroed below;
      // the flag keeps the world from setting it again.
      body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body->setGravity(btVector3(0, 0, 0));
      // Setting a velocity does not wake a sleeping body, so one that had dozed off would stop
      // following.
      body->setActivationState(DISABLE_DEACTIVATION);
      bodies.push_back(body);
    }
    float sum = 0;
    for (int frame = 0; frame < kFollowerFrames; ++frame) {
      for (int i = 0; i < kFollowers; ++i) {
        btRigidBody& body = *bodies[i];
        const btVector3 toTarget =
            metres(followerTarget(i, frame)) - (body.getCenterOfMassPosition() + btVector3(0, 0, half));
        const float distance = toTarget.length();
        // The lowest of three limits: top speed, closing the gap in 0.05 s, and a speed it can
        // still brake from at three quarters of the acceleration. In inches, a gap of 6 allows
        // 1000, 120 and 134, so 120; a gap of 100 allows 1000, 2000 and 548, so 548.
        const float fastest = std::min({speed, distance / 0.05f, std::sqrt(1.5f * acceleration * distance)});
        // A follower exactly on its target has no direction, and dividing by its distance would
        // give NaN.
        const btVector3 wanted = distance > 0 ? toTarget / distance * fastest : btVector3(0, 0, 0);
        btVector3 change = wanted - body.getLinearVelocity();
        // At most 0.85 m/s of change a step, about 33 inches a second. Scaling the whole vector
        // keeps its direction.
        if (change.length() > acceleration * seconds) change *= acceleration * seconds / change.length();
        body.setLinearVelocity(body.getLinearVelocity() + change);
      }
      bare.world.stepSimulation(seconds, 0);
      for (const btRigidBody* body : bodies) sum += body->getCenterOfMassPosition().x() / kInch;
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(gamblersThrowThroughPhysics)->Unit(benchmark::kMillisecond);
BENCHMARK(gamblersThrowInBareBullet)->Unit(benchmark::kMillisecond);
BENCHMARK(fortyFollowersThroughPhysics)->Unit(benchmark::kMillisecond);
BENCHMARK(fortyFollowersInBareBullet)->Unit(benchmark::kMillisecond);

}  // namespace

// Bullet's material rules are in place for both sides alike.
int main(int argc, char** argv) {
  // Comes before any world is built, because BareWorld does not start Bullet itself; stop waits
  // until the last run has destroyed its world.
  tsn::bullet::start();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tsn::bullet::stop();
  return 0;
}

/*
 * Checks starting, stopping and guarding Bullet by what a caller can observe: return values, the
 * thread's floating-point mask, Bullet's global callbacks and the log. The fixture hands each test
 * a Bullet that is already started, and two tests stop it themselves. The helpers set and read the
 * invalid-operation trap, so that a test can compare the mask around a guarded call.
 */
#include "physics/bullet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#ifdef _WIN32
#include <float.h>
#else
#include <fenv.h>
#endif

#include "physics/physics_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::testing::BulletTest;

// The calling thread's floating-point exception mask, as the game may set it.
#ifdef _WIN32
void setInvalidTraps(bool traps) {
  unsigned int control = 0;
  _controlfp_s(&control, 0, 0);
  // A set bit masks an exception, so trapping means clearing it. _MCW_EM confines the write to the
  // exception bits and leaves rounding alone.
  _controlfp_s(&control, traps ? (control & ~_EM_INVALID) : (control | _EM_INVALID), _MCW_EM);
}
bool invalidTraps() {
  unsigned int control = 0;
  _controlfp_s(&control, 0, 0);
  return (control & _EM_INVALID) == 0;
}
#else
void setInvalidTraps(bool traps) { traps ? feenableexcept(FE_INVALID) : fedisableexcept(FE_INVALID); }
bool invalidTraps() { return (fegetexcept() & FE_INVALID) != 0; }
#endif

double zeroOverZero() {
  // Volatile keeps the compiler from folding the division, so the invalid operation happens at run
  // time.
  volatile double zero = 0.0;
  return zero / zero;
}

TEST_F(BulletTest, IsReadyFromStartToStop) {
  EXPECT_TRUE(tsn::bullet::isReady());
  tsn::bullet::start();
  EXPECT_TRUE(tsn::bullet::isReady());
  tsn::bullet::stop();
  EXPECT_FALSE(tsn::bullet::isReady());
  // One stop was enough after a repeated start, so starts are not counted; a second stop must
  // still let start bring Bullet back.
  tsn::bullet::stop();
  tsn::bullet::start();
  EXPECT_TRUE(tsn::bullet::isReady());
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(BulletTest, AThrowInsideTheGuardIsFalseAndTheGuardGoesOn) {
  EXPECT_FALSE(tsn::bullet::guarded([] { throw std::runtime_error("thrown inside"); }));
  // An int has no std::exception base, so catching that type alone would not do.
  EXPECT_FALSE(tsn::bullet::guarded([] { throw 5; }));
  int ran = 0;
  EXPECT_TRUE(tsn::bullet::guarded([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
}

TEST_F(BulletTest, AGuardInsideAGuardTakesWhatFailsInsideIt) {
  bool inner = true;
  const bool outer =
      tsn::bullet::guarded([&] { inner = tsn::bullet::guarded([] { throw std::logic_error("inner"); }); });
  EXPECT_FALSE(inner);
  EXPECT_TRUE(outer);
}

TEST_F(BulletTest, InsideTheGuardFloatingPointNeverTrapsAndTheCallersMaskIsBackAfter) {
  for (const bool traps : {true, false}) {
    SCOPED_TRACE(traps);
    setInvalidTraps(traps);
    double result = 0.0;
    EXPECT_TRUE(tsn::bullet::guarded([&] { result = zeroOverZero(); }));
    EXPECT_TRUE(std::isnan(result));
    EXPECT_EQ(invalidTraps(), traps);
    setInvalidTraps(false);
  }
}

// Bullet's own copies of the material rules are replaced at start, so that a die
// bounces off a floor that does not bounce, and put back at stop.
TEST_F(BulletTest, StartAndStopSwapBulletsMaterialRules) {
  btCollisionObject die, floor;
  die.setRestitution(0.3f);
  floor.setRestitution(0.0f);
  die.setFriction(0.6f);
  floor.setFriction(0.2f);
  EXPECT_FLOAT_EQ(gCalculateCombinedRestitutionCallback(&die, &floor), 0.3f);
  // sqrt(0.6 * 0.2) is about 0.346, where Bullet's own rule gives the plain product, 0.12.
  EXPECT_FLOAT_EQ(gCalculateCombinedFrictionCallback(&die, &floor), std::sqrt(0.12f));
  EXPECT_NE(gContactAddedCallback, nullptr);
  tsn::bullet::stop();
  EXPECT_FLOAT_EQ(gCalculateCombinedRestitutionCallback(&die, &floor), 0.0f);
  EXPECT_FLOAT_EQ(gCalculateCombinedFrictionCallback(&die, &floor), 0.12f);
  EXPECT_EQ(gContactAddedCallback, nullptr);
}

}  // namespace

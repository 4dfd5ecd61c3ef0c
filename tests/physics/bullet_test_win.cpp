// The fault guard against real processor faults, which only Windows turns into
// something a program can come back from.
#include <windows.h>

#include <float.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "physics/physics_fixture.h"

namespace {

using ::testing::ElementsAre;
using tsn::Physics;
using tsn::testing::BulletTest;

void readNull() {
  // Both volatiles matter: the outer one hides from the compiler that the pointer is null, the
  // inner one keeps it from dropping a read whose value is unused.
  volatile int* volatile nowhere = nullptr;
  (void)*nowhere;
}

void divideByZero() {
  volatile int seven = 7;
  volatile int zero = 0;
  volatile int result = seven / zero;
  (void)result;
}

void unmaskInvalidThenZeroOverZero() {
  unsigned int control = 0;
  _controlfp_s(&control, 0, 0);
  // The fault leaves this function before it could put the mask back, so restoring it falls to the
  // guard.
  _controlfp_s(&control, control & ~_EM_INVALID, _MCW_EM);
  volatile double zero = 0.0;
  volatile double result = zero / zero;
  (void)result;
}

unsigned int exceptionMask() {
  unsigned int control = 0;
  _controlfp_s(&control, 0, 0);
  return control & _MCW_EM;
}

using GuardTest = BulletTest;

TEST_F(GuardTest, AFaultInsideTheGuardIsFalseAndTheProcessGoesOn) {
  struct Case {
    const char* name;
    void (*work)();
    bool ran;
  };
  const Case cases[] = {
      {"nothing wrong", [] {}, true},
      {"a null read", &readNull, false},
      {"an integer divided by zero", &divideByZero, false},
      {"0/0 once the callback unmasked invalid", &unmaskInvalidThenZeroOverZero, false},
      {"a C++ throw", [] { throw std::runtime_error("thrown"); }, false},
  };
  // Taken before any case runs. One case changes the mask inside the guard, so comparing after
  // each call shows that the guard restores it after a fault too.
  const unsigned int mask = exceptionMask();
  // The second round runs each case again after all the others have failed, so a guard that works
  // only once would show.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(tsn::bullet::guarded(c.work), c.ran);
      EXPECT_EQ(exceptionMask(), mask);
    }
  }
}

TEST_F(GuardTest, AFaultInAGuardOnAnotherThreadStaysOnThatThread) {
  std::atomic<int> faulted{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) faulted += tsn::bullet::guarded(&readNull) ? 0 : 1;
  });
  // Vectored handlers serve the whole process, so the worker's faults reach the same handler while
  // this thread is in a guard of its own. Sleep(0) offers up the time slice, which helps the two
  // loops overlap.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(tsn::bullet::guarded([] { Sleep(0); }));
  worker.join();
  EXPECT_EQ(faulted.load(), 100);
}

// What the guard must not take reaches the next handler in line: this test's,
// added after the guard's. RaiseException comes back when a handler continues.
std::atomic<DWORD> lastPassedOn{0};

LONG CALLBACK catchPassedOn(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  // Codes this test does not raise go on down the line, so that a C++ throw, for one, is still
  // handled as usual.
  if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_STACK_OVERFLOW &&
      code != DBG_PRINTEXCEPTION_C) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  lastPassedOn = code;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(GuardTest, WhatTheGuardDoesNotTakePassesOn) {
  // A first argument of 0 puts the handler at the end of the list, so it sees only what earlier
  // handlers let through.
  void* handler = AddVectoredExceptionHandler(0, &catchPassedOn);
  ASSERT_NE(handler, nullptr);
  struct Case {
    const char* name;
    DWORD code;
    bool inGuard;
  };
  const Case cases[] = {
      {"a fault outside any guard", EXCEPTION_ACCESS_VIOLATION, false},
      {"a stack overflow inside a guard", EXCEPTION_STACK_OVERFLOW, true},
      {"a debugger's notice inside a guard", DBG_PRINTEXCEPTION_C, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a code left by the one before cannot pass for this one's.
    lastPassedOn = 0;
    // Flags of 0 make the exception continuable, which lets the lambda return normally and the
    // guard answer true.
    auto raise = [&] { RaiseException(c.code, 0, 0, nullptr); };
    if (c.inGuard) {
      EXPECT_TRUE(tsn::bullet::guarded(raise));
    } else {
      raise();
    }
    EXPECT_EQ(lastPassedOn.load(), c.code);
  }

  // Once stopped, the guard's handler is gone: nothing would call it in freed code.
  tsn::bullet::stop();
  lastPassedOn = 0;
  EXPECT_TRUE(tsn::bullet::guarded([] { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }));
  EXPECT_EQ(lastPassedOn.load(), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  // Left in place, it would answer a real access violation by resuming at the faulting
  // instruction, which would fault again without end.
  RemoveVectoredExceptionHandler(handler);
}

TEST_F(GuardTest, AStepFaultingInsideBulletStopsItsWorldForGood) {
  Physics physics(1300.0f, 2000.0f, 1000.0f, 2000.0f);
  const std::uint32_t id = physics.throwCube(40.0f, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0}).value();
  const Physics::Follower follower{1, nullptr, 150.0f, {300, 0, 0}, {1, 0}, 20000.0f, 1, 22.0f};
  physics.step(16.0f, std::span(&follower, 1));
  // Bullet calls this from within stepSimulation, so the null read happens with Bullet's own
  // frames on the stack, after one step that ran without it.
  physics.bulletWorld()->setInternalTickCallback([](btDynamicsWorld*, btScalar) { readNull(); });
  physics.step(16.0f, std::span(&follower, 1));
  EXPECT_TRUE(physics.stopped());
  physics.step(16.0f, std::span(&follower, 1));
  EXPECT_FALSE(physics.bodyTransform(id));
  EXPECT_FALSE(physics.bodyPosition(1));
  EXPECT_FALSE(physics.throwCube(40.0f, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0}));
  // Exactly one line: neither the step after the fault nor the refused throw logs anything more.
  EXPECT_THAT(logged(), ElementsAre(tsn::testing::stoppedLine("a step faulted")));
}

}  // namespace

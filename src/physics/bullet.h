#pragma once
// Bullet's process-wide set-up, and the guard every call into it runs under.
// start and stop run on the host's thread at load and unload, when no physics
// world exists; guardedCall runs on any thread.

#include <type_traits>

namespace tsn::bullet {

// Puts the fault guard in place and Bullet's process-wide callbacks in Bullet.
// When that fails, logs why; every physics world made afterwards starts stopped.
void start();
// Takes the callbacks out of Bullet and the guard out of the process.
void stop();
bool isReady();

// Runs the callback with every floating-point exception masked, catching what
// it throws and, on Windows between start and stop, the processor faults it
// raises on this thread (access violations, faulting floating point; a stack
// overflow passes on). Afterwards the floating-point status is cleared and the
// caller's exception mask is back. False when the callback faulted or threw:
// what it was doing is left half done, and whatever it held stays taken.
bool guardedCall(void (*callback)(void* argument), void* argument);

template <typename Work>
bool guarded(Work&& work) {
  return guardedCall([](void* argument) { (*static_cast<std::remove_reference_t<Work>*>(argument))(); },
                     const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace tsn::bullet

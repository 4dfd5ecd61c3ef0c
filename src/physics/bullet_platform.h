#pragma once
// The platform half of the fault guard: bullet_win.cpp catches processor faults
// with a vectored handler between start and stop; bullet_native.cpp catches
// what is thrown only.

namespace tsn::bullet::platform {

// What the guard needs from the process; false when the process will not give it.
bool installGuard();
void removeGuard();

// The callback, with whatever it throws caught: false when it threw.
bool runCatching(void (*callback)(void*), void* argument);

}  // namespace tsn::bullet::platform

#pragma once
// Work that may touch memory another thread frees under it (the game's objects)
// or that may fault inside a library (the physics), run so that a processor
// fault on the running thread comes back as a failed call instead of ending
// the game. On Windows a vectored handler, in place from start to stop, turns
// the fault into a return to the guarded call's entry. Natively nothing is
// caught: the host build's sanitizers report a fault instead.
//
// start and stop are counted: each user (the spine, the physics) starts and
// stops its own, and the handler stays in while any start is not yet stopped.

#include <cstddef>
#include <string>

namespace tsn::fault_guard {

// Puts the handler in place; false when the process refuses it (that start then
// needs no stop), and until a start succeeds every guarded call runs unguarded
// and `copy` reads as the system allows. The last stop comes when no guarded
// call can still run.
bool start();
void stop();
bool isActive();
std::string status();

// Runs the callback; false when it raised a processor fault on this thread,
// after which what it was doing is left half done. Calls nest. The callback
// must not throw: a C++ exception does not stop at the guard.
bool run(void (*callback)(void* argument), void* argument);

// Copies count bytes of this process's memory, true only when every byte was
// readable. A null source gives false. Costs a memcpy with the guard in place;
// without it, a check of every page and a read through the system.
bool copy(void* to, const void* from, std::size_t count);

}  // namespace tsn::fault_guard

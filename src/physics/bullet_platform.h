#pragma once
// What both platforms' guards share: bullet_win.cpp adds the process's fault
// guard around it, bullet_native.cpp runs it as it is.

namespace tsn::bullet::platform {

// The callback, with whatever it throws caught: false when it threw.
bool runCatching(void (*callback)(void*), void* argument);

}  // namespace tsn::bullet::platform

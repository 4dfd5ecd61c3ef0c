#pragma once
// A marker of our own in the game's interface, drawn before the game's windows:
// its handler makes the game's interface renderer bind a 1x1 frame buffer for an
// instant, which the pass recogniser takes for the moment before the windows.
// Its code lives in two pages that outlive this library and that the next load
// finds again through the process environment.

#include "addon/log.h"

namespace tsn::windows_marker {

// With the device hooks (render thread); false when the marker cannot work.
bool install(log::LogFunction info, log::LogFunction error);
// Once a frame, from the end of the drawing moments' frame.
void frame();
// First step of taking the device hooks out.
void uninstall();

}  // namespace tsn::windows_marker

#pragma once
// Load and unload, the start and stop sequences they run, the graphics' set-up
// and release, and the facts about this copy that the load line reports.

#include <string>

namespace tsn {
class Encounter;
}

namespace tsn::addon {

// Host callbacks, on the host's thread.
void onLoad(void* hostApi);
void onUnload();

// True when fully loaded; a false start leaves the addon loaded but inert.
bool start();
void stop();
// True after start passed its essential steps, until stop begins.
bool isLoaded();

// Unload: hands the graphics' release to the next frame (when loaded).
void handOffRelease();
// The release job: normally on the render thread, once per load.
void releaseGraphics();
// The set-up job: run by the first render, post-render or options callback.
void setUpGraphics();

// The encounter being run, or null. Written only by switchEncounter.
extern Encounter* currentEncounter;

// This module's file name, narrow (ANSI), at most 260 characters.
std::string modulePath();
// "Wine <version>" under Wine, else "Windows".
std::string systemText();
// Whether the system shows the mouse cursor (the game hides it while turning the camera).
bool cursorShowing();

}  // namespace tsn::addon

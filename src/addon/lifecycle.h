#pragma once
// Load and unload, the start and stop sequences they run, and the facts about
// this copy of the addon that the load line reports.

#include <string>

namespace tsn::addon {

// Host callbacks, on the host's thread.
void onLoad(void* hostApi);
void onUnload();

// True when fully loaded; a false start leaves the addon loaded but inert.
bool start();
void stop();

// This module's file name, narrow (ANSI), at most 260 characters.
std::string modulePath();
// "Wine <version>" under Wine, else "Windows".
std::string systemText();

}  // namespace tsn::addon

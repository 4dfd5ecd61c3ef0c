#pragma once
// The addon's work between load and unload: the host's frame callbacks, the
// per-frame update, the drawing moments and the window procedure.

#include <cstdint>
#include <string_view>

namespace tsn {
class Encounter;
}

namespace tsn::addon {

// Host callbacks (render thread), and the window procedure (game window thread).
void onRender();
void onPostRender();
void onMoment(int moment);
// 0 consumes the message, 1 passes it on.
unsigned onWindowMessage(void* window, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam);

// The per-frame update, called by onRender.
void update();
// Unloads the current encounter and loads the next (which may be null).
void switchEncounter(Encounter* next);
// Logs "frame: <text>" while the frame trace is on.
void traceFrame(std::string_view text);

// Back to the state before the first frame (the next load starts afresh).
void resetFrameState();

// Waits until no drawing moment is being dispatched, checking 50 times 5 ms
// apart; false when one still is. The dispatcher counts itself before it looks
// at whether the addon is loaded, so once loaded is cleared and this returns
// true, no moment draws any more.
bool waitForMoments();

}  // namespace tsn::addon

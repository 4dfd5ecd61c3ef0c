#include "drawing/world_drawing.h"

namespace tsn::world_drawing {

bool install(const host::HookOps&, IDXGISwapChain*, MomentCallback, log::LogFunction info,
             log::LogFunction error) {
  info("world drawing: searching the game");
  error("Nothing is drawn into the world: the game's clip planes could not be found.");
  return true;
}

// No device is hooked yet, so no moment ever runs.
void takeDevice(IDXGISwapChain*) {}
void endFrame() {}
const MomentState* currentMoment() { return nullptr; }
void unload() {}

// Without the game's clip planes there is nothing to hook.
bool hook() { return false; }
bool isHooked() { return false; }
void unhook() {}
void drawAtMoments(int, const MomentState&) {}

}  // namespace tsn::world_drawing

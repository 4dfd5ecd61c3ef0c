#include "drawing/world_drawing.h"

namespace tsn::world_drawing {

bool install(const host::HookOps&, IDXGISwapChain*, MomentCallback, log::LogFunction info,
             log::LogFunction error) {
  info("world drawing: searching the game");
  error("Nothing is drawn into the world: the game's clip planes could not be found.");
  return true;
}

namespace {
ID3D11Device* heldDevice = nullptr;
const MomentState* moment = nullptr;
}  // namespace

// No device is hooked yet, so no moment comes from the game.
void takeDevice(IDXGISwapChain*) {}
void endFrame() {}
const MomentState* currentMoment() { return moment; }
ID3D11Device* device() { return heldDevice; }
float maskAspect() { return 0.0f; }
void useDevice(ID3D11Device* device, ID3D11DeviceContext*) { heldDevice = device; }
void setCurrentMoment(const MomentState* state) { moment = state; }
void unload() {}

// Without the game's clip planes there is nothing to hook.
bool hook() { return false; }
bool isHooked() { return false; }
void unhook() {}
void drawAtMoments(int, const MomentState&) {}

}  // namespace tsn::world_drawing

#pragma once
// The six drawing moments in the game's frame, found on its Direct3D device.

#include "core/host.h"
#include "core/log.h"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11ShaderResourceView;

namespace tsn::world_drawing {

enum Moment : int {
  AfterOpaque = 0,
  AfterDecals = 1,
  WorldFinished = 2,
  UiStarted = 3,
  BeforeWindows = 4,
  UiFinished = 5,
};

// What every drawing moment receives.
struct MomentState {
  ID3D11DeviceContext* context = nullptr;
  ID3D11ShaderResourceView* mask = nullptr;
  ID3D11ShaderResourceView* linearDepth = nullptr;
  int width = 0;
  int height = 0;
  float farPlane = 0.0f;
};

using MomentCallback = void (*)(int moment);
// The host's swap chain, asked for each frame and never held: the game makes a
// new one when it recreates its window's, and a reference of ours would keep the
// old one alive in its way.
using SwapChainSource = IDXGISwapChain* (*)();

// Always true: without the game's clip planes world drawing stays off and the
// rest of the addon still loads.
bool install(const host::HookOps& hooks, SwapChainSource swapChain, MomentCallback callback,
             log::LogFunction info, log::LogFunction error);
// Takes the device and immediate context from the host's swap chain (render thread).
void takeDevice(IDXGISwapChain* swapChain);
// Closes the recognition of the frame just drawn, once a frame before the
// camera is rebuilt (which it feeds with the display and mask sizes).
void endFrame();
// The moment being drawn, or null outside a moment.
const MomentState* currentMoment();
// The device every pipeline, texture and timer uses, or null (render thread).
ID3D11Device* device();
// That device's immediate context, or null (render thread).
ID3D11DeviceContext* immediateContext();
// Mask width over height, 0 while the height is 0.
float maskAspect();

// For the GPU tests: a device of the test's own in place of the game's (held
// with a reference each until unload or the next call; the calling thread
// becomes the render thread), and a moment published as if the game's frame had
// reached it (null ends it).
void useDevice(ID3D11Device* device, ID3D11DeviceContext* context);
void setCurrentMoment(const MomentState* state);
// Unhooks and releases the device objects (render thread, at release).
void unload();

// Our own device hooks, set and taken out by the shared moments' sync.
bool hook();
bool isHooked();
void unhook();
// Draws one moment that the Brisquel addon serves.
void drawAtMoments(int moment, const MomentState& state);

}  // namespace tsn::world_drawing

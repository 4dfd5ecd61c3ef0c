#pragma once
// What the drawing moments' device side (one file per platform) shares with the
// platform-free part: the state given at install, the clip planes, the device
// and the moment being drawn. Render thread only.

#include <cstdint>

#include "core/host.h"
#include "core/log.h"
#include "drawing/pass_recogniser.h"
#include "drawing/world_drawing.h"

namespace tsn::world_drawing::detail {

struct Installed {
  host::HookOps ops{};
  SwapChainSource swapChain = nullptr;  // read each frame: the game may make a new one
  MomentCallback callback = nullptr;
  log::LogFunction info = nullptr;
  log::LogFunction error = nullptr;
  bool clipPlanesResolved = false;
  const void* clipPlaneCount = nullptr;  // u32 in the game
  const void* clipPlaneArray = nullptr;  // pointer to (near, far) float pairs
};
Installed& installed();

// The game's current (near, far), read through the guarded read: (0, 0) when it
// cannot be read.
ClipPair readClipPlanes();
ClipPlaneVote& vote();

// The held device and context; the render thread is the thread that set them.
void setDevice(ID3D11Device* device, ID3D11DeviceContext* context);
ID3D11DeviceContext* context();
void forgetRenderThread();

void setMaskSize(std::uint32_t width, std::uint32_t height);
// Publishes the state, calls the moment callback with the index, clears it.
void runMoment(int moment, const MomentState& state);
// The sizes the camera reads, once a frame.
void feedCamera();
// Forgets what install gave and the device warning (after the device side let go).
void forgetInstall();

}  // namespace tsn::world_drawing::detail

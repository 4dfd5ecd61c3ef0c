// Natively there is no Direct3D: no device is taken and nothing is hooked. The
// test device of useDevice is held as given, without references.
#include "drawing/world_drawing.h"
#include "drawing/world_drawing_platform.h"

namespace tsn::world_drawing {

void takeDevice(IDXGISwapChain* swapChain) {
  const detail::Installed& with = detail::installed();
  if (!with.clipPlanesResolved) return;
  with.info("world drawing: taking the device");
  with.error(swapChain == nullptr ? "Nothing is drawn into the world: The host handed us no swap chain."
                                  : "Nothing is drawn into the world: Swap chain is not a D3D11 device.");
}

void useDevice(ID3D11Device* device, ID3D11DeviceContext* context) { detail::setDevice(device, context); }

bool hook() { return false; }
bool isHooked() { return false; }
void unhook() {}

void endFrame() { detail::feedCamera(); }

void unload() {
  detail::setDevice(nullptr, nullptr);
  detail::forgetRenderThread();
  detail::forgetInstall();
}

}  // namespace tsn::world_drawing

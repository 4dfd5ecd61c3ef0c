// Natively there is no Direct3D: no device, so a request waits and nothing is taken.
#include "drawing/screenshot_platform.h"

namespace tsn::screenshot::detail {
namespace {

class NoDevice final : public DeviceSide {
 public:
  bool hasDevice() override { return false; }
  std::optional<BackBuffer> openBackBuffer(IDXGISwapChain*) override { return std::nullopt; }
  ID3D11Texture2D* shrink(const Shrink&) override { return nullptr; }
  void closeBackBuffer() override {}
  MapOutcome map(ID3D11Texture2D*, MappedRows&) override { return MapOutcome::Failed; }
  void unmap(ID3D11Texture2D*) override {}
  void release(ID3D11Texture2D*) override {}
};

}  // namespace

DeviceSide& platformSide() {
  static NoDevice side;
  return side;
}

}  // namespace tsn::screenshot::detail

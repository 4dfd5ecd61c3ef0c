#pragma once
// A fake game frame on a real Direct3D 11 device (Wine's, on the virtual
// display): a swap chain on a hidden window, and the targets the game binds in
// its pass order, each made readable as a shader resource where the game's are.

#include <d3d11.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>

namespace tsn::test {

using Microsoft::WRL::ComPtr;

struct Target {
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11RenderTargetView> view;
};
struct Depth {
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11DepthStencilView> view;
};

class FakeGameFrame {
 public:
  // False (with the device null) when there is no device or display. The
  // world's targets (mask, world depth, linear depth, surface) are the given
  // share of the swap chain's size, as at a render scale other than 100 %.
  bool create(std::uint32_t width, std::uint32_t height, float worldScale = 1.0f);
  void destroy();

  ID3D11Device* device() const { return device_.Get(); }
  ID3D11DeviceContext* context() const { return context_.Get(); }
  IDXGISwapChain* swapChain() const { return swapChain_.Get(); }

  void bind(const Target* target, const Depth* depth = nullptr);
  // A copy of the game's: a small one of its own textures.
  void copy();

  // The passes up to the surface pass's copies, and from the interface pass on.
  void prepassAndLinearDepth();
  void surfacePass(int copies);
  void interfacePass(bool marker, bool interfaceAgainAfterMarker = true);
  // A whole frame in the game's order.
  void wholeFrame(int copies = 2);

  // The first pixel of a texture as RGBA8 (through a staging copy).
  std::array<std::uint8_t, 4> firstPixel(ID3D11Resource* texture);
  // The texture behind the first render target bound now, or null (no reference kept).
  ID3D11Resource* boundTarget();

  // Targets of another kind than the frame's own, for frames the recogniser must refuse.
  Target makeTarget(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, bool readable,
                    std::uint32_t samples = 1);
  Depth makeDepth(std::uint32_t width, std::uint32_t height, std::uint32_t samples = 1);

  Target mask, linearDepth, surface, interfaceTarget, marker, backBuffer, copySource, copyDestination;
  Depth worldDepth, interfaceDepth;
  // The game reads the surface to present the world.
  ComPtr<ID3D11ShaderResourceView> surfaceView;
  std::uint32_t worldWidth = 0, worldHeight = 0;

 private:

  void* window_ = nullptr;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<IDXGISwapChain> swapChain_;
};

}  // namespace tsn::test

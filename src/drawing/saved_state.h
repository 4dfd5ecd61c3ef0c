#pragma once
// The game's context state that our pipelines change, saved at the first
// binding of a moment and given back at its end. Every saved object holds one
// reference until it is given back. Windows build only.

#include <cstdint>

struct ID3D11DeviceContext;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11InputLayout;
struct ID3D11Buffer;
struct ID3D11VertexShader;
struct ID3D11PixelShader;
struct ID3D11ClassInstance;
struct ID3D11ShaderResourceView;
struct ID3D11SamplerState;
struct ID3D11BlendState;
struct ID3D11DepthStencilState;
struct ID3D11RasterizerState;

namespace tsn::graphics {

struct SavedState {
  // Every target the game had bound: giving back fewer would draw its next
  // pass into the wrong place.
  ID3D11RenderTargetView* targets[8] = {};
  ID3D11DepthStencilView* depthStencil = nullptr;
  ID3D11InputLayout* inputLayout = nullptr;
  ID3D11Buffer* vertexBuffers[2] = {};
  std::uint32_t strides[2] = {};
  std::uint32_t offsets[2] = {};
  ID3D11Buffer* indexBuffer = nullptr;
  std::uint32_t indexFormat = 0;
  std::uint32_t indexOffset = 0;
  std::uint32_t topology = 0;
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11ClassInstance* vertexInstances[256] = {};
  std::uint32_t vertexInstanceCount = 0;
  ID3D11PixelShader* pixelShader = nullptr;
  ID3D11ClassInstance* pixelInstances[256] = {};
  std::uint32_t pixelInstanceCount = 0;
  ID3D11Buffer* vertexConstants = nullptr;
  ID3D11Buffer* pixelConstants = nullptr;
  ID3D11ShaderResourceView* pixelResources[3] = {};
  ID3D11SamplerState* pixelSampler = nullptr;
  ID3D11BlendState* blend = nullptr;
  float blendFactor[4] = {};
  std::uint32_t sampleMask = 0xFFFFFFFFu;
  ID3D11DepthStencilState* depthState = nullptr;
  std::uint32_t stencilReference = 0;
  ID3D11RasterizerState* raster = nullptr;
  std::uint32_t viewportCount = 0;
  float viewports[16][6] = {};  // x, y, width, height, min depth, max depth
  bool held = false;  // the references above are ours to give back
};

// Takes one reference on each object bound. Nothing without a context, or when
// the state is held already (it is given back first).
void captureState(ID3D11DeviceContext* context, SavedState& state);
// Binds everything back (render targets first) and drops the references.
void restoreState(ID3D11DeviceContext* context, SavedState& state);

}  // namespace tsn::graphics

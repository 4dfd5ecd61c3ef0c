#pragma once
// The game's context state that our pipelines change, saved at the first
// binding of a moment and given back at its end, and the stages our pipelines
// never set, held aside while we draw. Every saved object holds one reference
// until it is given back. Windows build only.

#include <cstdint>

struct ID3D11DeviceContext;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11InputLayout;
struct ID3D11Buffer;
struct ID3D11VertexShader;
struct ID3D11PixelShader;
struct ID3D11ClassInstance;
struct ID3D11GeometryShader;
struct ID3D11HullShader;
struct ID3D11DomainShader;
struct ID3D11ShaderResourceView;
struct ID3D11SamplerState;
struct ID3D11BlendState;
struct ID3D11DepthStencilState;
struct ID3D11RasterizerState;

namespace tsn::graphics {

// A shader the game had bound to one stage, with its class instances.
template <class Shader>
struct HeldShader {
  Shader* shader = nullptr;
  ID3D11ClassInstance* instances[256] = {};
  std::uint32_t instanceCount = 0;
};

// The stages between the vertex and the pixel shader, which none of our
// pipelines uses. A geometry, hull or domain shader that the game left bound
// would run on our vertices: one that drops or moves triangles would drop or
// distort every marking, and a hull shader makes our triangle lists draw
// nothing at all. So they are taken off for our drawing and given back after
// it, by the core's saved state and by every pipeline that saves its own.
struct UnusedStages {
  HeldShader<ID3D11GeometryShader> geometry;
  HeldShader<ID3D11HullShader> hull;
  HeldShader<ID3D11DomainShader> domain;
  bool held = false;  // the references above are ours to give back
};

// Keeps what the game bound to the three stages (one reference each) and
// unbinds them. Nothing without a context, or when they are held already.
void setAsideUnusedStages(ID3D11DeviceContext* context, UnusedStages& stages);
// Binds them back as they were and drops the references.
void giveBackUnusedStages(ID3D11DeviceContext* context, UnusedStages& stages);

// The bindings one draw of a pipeline changes, for the pipelines that save and
// put back their own state around their draws (apart from the core's
// once-a-moment save), with the unused stages set aside while they draw.
struct PipelineSlots {
  std::uint32_t vertexResources;  // 0 or 1, from slot 0
  std::uint32_t pixelResources;  // up to 5, from slot 0
  std::uint32_t pixelSamplers;  // up to 2, from slot 0
};

struct PipelineState {
  ID3D11InputLayout* inputLayout = nullptr;
  std::uint32_t topology = 0;
  HeldShader<ID3D11VertexShader> vertexShader;
  HeldShader<ID3D11PixelShader> pixelShader;
  ID3D11Buffer* vertexConstants = nullptr;
  ID3D11Buffer* pixelConstants = nullptr;
  ID3D11ShaderResourceView* vertexResources[1] = {};
  ID3D11ShaderResourceView* pixelResources[5] = {};
  ID3D11SamplerState* pixelSamplers[2] = {};
  ID3D11BlendState* blend = nullptr;
  float blendFactor[4] = {};
  std::uint32_t sampleMask = 0xFFFFFFFFu;
  ID3D11DepthStencilState* depthState = nullptr;
  std::uint32_t stencilReference = 0;
  ID3D11RasterizerState* raster = nullptr;
  UnusedStages unusedStages;
  PipelineSlots slots{};
  bool held = false;  // the references above are ours to give back
};

// Takes one reference on each object bound in those slots and sets the unused
// stages aside. Nothing without a context; a state held already is given back first.
void capturePipelineState(ID3D11DeviceContext* context, PipelineState& state, PipelineSlots slots);
// Binds everything back and drops the references.
void restorePipelineState(ID3D11DeviceContext* context, PipelineState& state);

struct SavedState {
  // Every target the game had bound: giving back fewer would draw its next
  // pass into the wrong place.
  ID3D11RenderTargetView* targets[8] = {};
  ID3D11DepthStencilView* depthStencil = nullptr;
  ID3D11Buffer* vertexBuffers[2] = {};
  std::uint32_t strides[2] = {};
  std::uint32_t offsets[2] = {};
  ID3D11Buffer* indexBuffer = nullptr;
  std::uint32_t indexFormat = 0;
  std::uint32_t indexOffset = 0;
  std::uint32_t viewportCount = 0;
  float viewports[16][6] = {};  // x, y, width, height, min depth, max depth
  // The rest as a pipeline saves its own, for pixel resources 0 to 2 and pixel
  // sampler 0, with the unused stages off while the moment draws.
  PipelineState pipeline;
  bool held = false;  // the references above are ours to give back
};

// Takes one reference on each object bound and sets the unused stages aside.
// Nothing without a context; a state held already is given back first.
void captureState(ID3D11DeviceContext* context, SavedState& state);
// Binds everything back (render targets first) and drops the references.
void restoreState(ID3D11DeviceContext* context, SavedState& state);

}  // namespace tsn::graphics

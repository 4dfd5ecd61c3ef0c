#pragma once
// The device objects our pipelines make alike, and the one way a pipeline is
// made, in one place. Windows build only.

#include <d3d11.h>
#include <wrl/client.h>

#include <cstddef>
#include <span>

namespace tsn::graphics::device_objects {

// A buffer the processor writes whole (rewrite), bound as the flags say.
HRESULT makeDynamic(ID3D11Device* device, UINT bytes, UINT bindFlags, ID3D11Buffer** buffer);
// A constant buffer the processor writes whole at each draw.
HRESULT makeConstants(ID3D11Device* device, UINT bytes, ID3D11Buffer** buffer);
// The colour laid over the target by its own alpha; the target's alpha (the
// game's) stays as it was.
D3D11_BLEND_DESC overBlend();
// Each channel the mask lets through becomes the lesser or the greater (by the
// operation) of the target's value and the shader's.
D3D11_BLEND_DESC minMaxBlend(D3D11_BLEND_OP operation, UINT8 writeMask);
// No depth test, no depth writes, no stencil.
D3D11_DEPTH_STENCIL_DESC noDepth();
// Solid, front faces clockwise.
D3D11_RASTERIZER_DESC solidRaster(D3D11_CULL_MODE culling, bool depthClip);
// Linear filtering at every level of detail, with the one addressing in u, v and w.
D3D11_SAMPLER_DESC linearSampler(D3D11_TEXTURE_ADDRESS_MODE addressing);
// One level of one sample, no array.
D3D11_TEXTURE2D_DESC texture2D(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage,
                               UINT bindFlags, UINT cpuAccessFlags = 0);
// An immutable RGBA8 texture of the pixels (rows of width x 4 bytes) that
// shaders read.
HRESULT makeRgbaTexture(ID3D11Device* device, const void* pixels, UINT width, UINT height,
                        ID3D11Texture2D** texture);
// From the embedded program of that name; E_FAIL when the build has none.
HRESULT makeVertexShader(ID3D11Device* device, const char* name, ID3D11VertexShader** shader);
HRESULT makePixelShader(ID3D11Device* device, const char* name, ID3D11PixelShader** shader);
// The same, with the input layout of those elements checked against the
// program's own signature.
HRESULT makeVertexShader(ID3D11Device* device, const char* name,
                         std::span<const D3D11_INPUT_ELEMENT_DESC> elements,
                         ID3D11VertexShader** shader, ID3D11InputLayout** layout);

// A vertex and a pixel program, and the input layout of the vertex program
// where it reads vertices (none: it makes them from their ids).
struct Program {
  Microsoft::WRL::ComPtr<ID3D11VertexShader> vertex;
  Microsoft::WRL::ComPtr<ID3D11PixelShader> pixel;
  Microsoft::WRL::ComPtr<ID3D11InputLayout> layout;
};
// Both from the embedded programs of those names, the vertex program first.
HRESULT makeProgram(ID3D11Device* device, const char* vertexName, const char* pixelName,
                    Program& program);
// The same, with the layout of those elements.
HRESULT makeProgram(ID3D11Device* device, const char* vertexName, const char* pixelName,
                    std::span<const D3D11_INPUT_ELEMENT_DESC> elements, Program& program);
// Its layout and its two shaders.
void bindProgram(ID3D11DeviceContext* context, const Program& program);

// The blend, depth-stencil and rasterizer states a pipeline draws with.
struct DrawStates {
  Microsoft::WRL::ComPtr<ID3D11BlendState> blend;
  Microsoft::WRL::ComPtr<ID3D11DepthStencilState> depth;
  Microsoft::WRL::ComPtr<ID3D11RasterizerState> raster;
};
// What the pipeline says when one of them cannot be made.
struct StateFailures {
  const char* blend;
  const char* depth;
  const char* raster;
};
// Makes all three, in that order; null when they were made, else the failure
// of the first that was not.
const char* makeStates(ID3D11Device* device, const D3D11_BLEND_DESC& blend,
                       const D3D11_DEPTH_STENCIL_DESC& depth, const D3D11_RASTERIZER_DESC& raster,
                       DrawStates& states, const StateFailures& failures);
// Binds them, with no blend factor, every sample and a stencil reference of 0.
void bindStates(ID3D11DeviceContext* context, const DrawStates& states);
// One constant buffer, slot 0 of the vertex and the pixel stage.
void bindConstants(ID3D11DeviceContext* context, ID3D11Buffer* constants);
// What a pipeline that the core binds once a moment sets for all its draws:
// its states, triangle lists of that layout (none: the shaders make their
// vertices from their ids), its constants, and the moment's linear depth on
// pixel resource 0.
void bindForMoment(ID3D11DeviceContext* context, const DrawStates& states,
                   ID3D11InputLayout* layout, ID3D11Buffer* constants,
                   ID3D11ShaderResourceView* linearDepth);
// What a pipeline that saves and puts back its own state around a draw binds
// first: its states, triangle lists and the program.
void bindForDraw(ID3D11DeviceContext* context, const DrawStates& states, const Program& program);
// Writes a dynamic buffer whole, discarding what it held; false when it could
// not be mapped.
bool rewrite(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data, std::size_t bytes);

// A pipeline on the game's device, made one way: create lets go of what it
// held and makes all of it again, and the pipeline keeps the device and counts
// as loaded only once everything was made; a failure lets go of what was made
// so far and keeps the reason.
template <class Drawing>
class DevicePipeline : public Drawing {
 public:
  bool create(ID3D11Device* device) final {
    release();
    if (device == nullptr) return this->fail("No D3D11 device.");
    if (const char* failed = make(device)) return this->fail(failed);
    device_ = device;
    this->loaded_ = true;
    this->status_ = "ok";
    return true;
  }

  void release() final {
    drop();
    device_.Reset();
    this->loaded_ = false;
    this->status_ = "not loaded";
  }

 protected:
  // Everything the pipeline draws with, in its order; null when all of it was
  // made, else what the pipeline says of the first that was not.
  virtual const char* make(ID3D11Device* device) = 0;
  // Lets go of all of it, however much was made.
  virtual void drop() = 0;

  // For what the draws make as they need it.
  Microsoft::WRL::ComPtr<ID3D11Device> device_;
};

}  // namespace tsn::graphics::device_objects

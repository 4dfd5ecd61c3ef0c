/*
 * Makes single Direct3D 11 state objects, constant buffers and shaders behind a header that needs
 * no Direct3D include. Each function fills a zeroed description or finds an embedded blob, calls
 * the device once and reduces the HRESULT to a bool. On success the caller owns the reference
 * written to out. The device must not be null.
 */
#include "drawing/device_states.h"

#include <d3d11.h>

#include <limits>

#include "drawing/shader_blobs.h"

namespace tsn::graphics {

bool createColourBlend(ID3D11Device* device, ColourBlend blend, ID3D11BlendState** out) {
  D3D11_BLEND_DESC desc{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = TRUE;
  // Take a colour of 0.2, an alpha of 0.25 and a picture of 0.4. Over gives 0.05 + 0.3 = 0.35,
  // PremultipliedOver gives 0.2 + 0.3 = 0.5, and AddedToWhatIsLeft gives 0.2 + 0.1 = 0.3.
  switch (blend) {
    case ColourBlend::Over:
      target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
      target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      break;
    case ColourBlend::PremultipliedOver:
      target.SrcBlend = D3D11_BLEND_ONE;
      target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      break;
    case ColourBlend::AddedToWhatIsLeft:
      target.SrcBlend = D3D11_BLEND_ONE;
      // Here alpha says how much of the picture stays, the reverse of the other two: 1 keeps all
      // of it and 0 replaces it with the colour.
      target.DestBlend = D3D11_BLEND_SRC_ALPHA;
      break;
  }
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ZERO;
  target.DestBlendAlpha = D3D11_BLEND_ONE;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask =
      D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_BLUE;
  return SUCCEEDED(device->CreateBlendState(&desc, out));
}

bool createNoDepth(ID3D11Device* device, ID3D11DepthStencilState** out) {
  D3D11_DEPTH_STENCIL_DESC desc{};
  desc.DepthEnable = FALSE;
  desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
  desc.StencilEnable = FALSE;
  return SUCCEEDED(device->CreateDepthStencilState(&desc, out));
}

bool createRaster(ID3D11Device* device, Culling culling, bool depthClip, ID3D11RasterizerState** out) {
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  // Any value other than BackFaces draws both sides.
  desc.CullMode = culling == Culling::BackFaces ? D3D11_CULL_BACK : D3D11_CULL_NONE;
  desc.FrontCounterClockwise = FALSE;
  desc.DepthClipEnable = depthClip ? TRUE : FALSE;
  return SUCCEEDED(device->CreateRasterizerState(&desc, out));
}

bool createLinearSampler(ID3D11Device* device, bool wrap, ID3D11SamplerState** out) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  // For a coordinate of 1.25, wrapping samples at 0.25 while clamping stays on the edge at 1.
  const D3D11_TEXTURE_ADDRESS_MODE mode = wrap ? D3D11_TEXTURE_ADDRESS_WRAP : D3D11_TEXTURE_ADDRESS_CLAMP;
  desc.AddressU = desc.AddressV = desc.AddressW = mode;
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  desc.MinLOD = 0.0f;
  // A limit of zero, as the initialiser leaves it, would keep sampling on the most detailed level.
  desc.MaxLOD = std::numeric_limits<float>::max();
  return SUCCEEDED(device->CreateSamplerState(&desc, out));
}

bool createDynamicConstants(ID3D11Device* device, std::uint32_t bytes, ID3D11Buffer** out) {
  D3D11_BUFFER_DESC desc{};
  // Direct3D 11 refuses a constant buffer whose size is not a multiple of 16 bytes.
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  return SUCCEEDED(device->CreateBuffer(&desc, nullptr, out));
}

bool createVertexShader(ID3D11Device* device, const char* name, ID3D11VertexShader** out) {
  const ShaderBlob* blob = findShaderBlob(name);
  // The blob is tested first, so an unknown name returns false without calling the device and
  // leaves out unwritten.
  return blob != nullptr && SUCCEEDED(device->CreateVertexShader(blob->bytes, blob->size, nullptr, out));
}

bool createPixelShader(ID3D11Device* device, const char* name, ID3D11PixelShader** out) {
  const ShaderBlob* blob = findShaderBlob(name);
  return blob != nullptr && SUCCEEDED(device->CreatePixelShader(blob->bytes, blob->size, nullptr, out));
}

}  // namespace tsn::graphics

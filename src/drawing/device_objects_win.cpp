/*
 * Fills in Direct3D 11 descriptions, makes objects from them and binds them for the pipelines. The
 * description functions only return structs; the make functions pass the device's HRESULT on,
 * apart from makeStates, which gives the message of the first state that failed. Shaders are
 * looked up by name among the embedded blobs. A pipeline makes its program, constants and states
 * once, then at each draw rewrites the constants and binds through bindForDraw, or through
 * bindForMoment when several draws share one setup. Made objects belong to the caller, who also
 * lets go of those made before a later step failed.
 */
#include "drawing/device_objects_win.h"

#include <cstring>
#include <limits>

#include "drawing/shader_blobs.h"

namespace tsn::graphics::device_objects {

// The buffer is made without initial data, so it has to be written before a draw reads it. For a
// constant buffer Direct3D 11 also wants a size that is a multiple of 16: DecalConstants has 176
// bytes, which is 11 times 16.
HRESULT makeDynamic(ID3D11Device* device, UINT bytes, UINT bindFlags, ID3D11Buffer** buffer) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  return device->CreateBuffer(&desc, nullptr, buffer);
}

HRESULT makeConstants(ID3D11Device* device, UINT bytes, ID3D11Buffer** buffer) {
  return makeDynamic(device, bytes, D3D11_BIND_CONSTANT_BUFFER, buffer);
}

D3D11_BLEND_DESC overBlend() {
  D3D11_BLEND_DESC blend{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
  target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ZERO;
  target.DestBlendAlpha = D3D11_BLEND_ONE;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  // Leaving alpha out of the mask is enough to keep the target's alpha; the zero and one factors
  // above say the same.
  target.RenderTargetWriteMask =
      D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_BLUE;
  return blend;
}

D3D11_BLEND_DESC minMaxBlend(D3D11_BLEND_OP operation, UINT8 writeMask) {
  D3D11_BLEND_DESC blend{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
  target.BlendEnable = TRUE;
  // Direct3D ignores the factors for the MIN and MAX operations, but the zero left by the
  // initialiser is not a member of the enum, so a real value is set.
  target.SrcBlend = target.DestBlend = D3D11_BLEND_ONE;
  target.BlendOp = operation;
  target.SrcBlendAlpha = target.DestBlendAlpha = D3D11_BLEND_ONE;
  target.BlendOpAlpha = operation;
  target.RenderTargetWriteMask = writeMask;
  return blend;
}

D3D11_DEPTH_STENCIL_DESC noDepth() {
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  // Not used while the depth test is off. It is set because zero is not a member of the comparison
  // enum.
  depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
  depth.StencilEnable = FALSE;
  return depth;
}

D3D11_RASTERIZER_DESC solidRaster(D3D11_CULL_MODE culling, bool depthClip) {
  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  raster.CullMode = culling;
  raster.FrontCounterClockwise = FALSE;
  // With clipping off, geometry nearer than the near plane or beyond the far one is still
  // rasterised, which a box around the camera relies on.
  raster.DepthClipEnable = depthClip ? TRUE : FALSE;
  return raster;
}

D3D11_SAMPLER_DESC linearSampler(D3D11_TEXTURE_ADDRESS_MODE addressing) {
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = addressing;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MinLOD = 0.0f;
  // The zero from the initialiser would hold sampling at the most detailed level, so the upper
  // limit is opened fully.
  sampler.MaxLOD = std::numeric_limits<float>::max();
  return sampler;
}

D3D11_TEXTURE2D_DESC texture2D(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage,
                               UINT bindFlags, UINT cpuAccessFlags) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = cpuAccessFlags;
  return desc;
}

HRESULT makeRgbaTexture(ID3D11Device* device, const void* pixels, UINT width, UINT height,
                        ID3D11Texture2D** texture) {
  const D3D11_TEXTURE2D_DESC desc = texture2D(width, height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                              D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE);
  // An immutable texture takes its contents at creation and cannot be written later, so pixels
  // must hold height full rows here. A row is width x 4 bytes with no padding: 1024 bytes for a
  // width of 256.
  const D3D11_SUBRESOURCE_DATA data{pixels, width * 4, 0};
  return device->CreateTexture2D(&desc, &data, texture);
}

HRESULT makeVertexShader(ID3D11Device* device, const char* name, ID3D11VertexShader** shader) {
  const ShaderBlob* blob = findShaderBlob(name);
  return blob != nullptr ? device->CreateVertexShader(blob->bytes, blob->size, nullptr, shader) : E_FAIL;
}

HRESULT makePixelShader(ID3D11Device* device, const char* name, ID3D11PixelShader** shader) {
  const ShaderBlob* blob = findShaderBlob(name);
  return blob != nullptr ? device->CreatePixelShader(blob->bytes, blob->size, nullptr, shader) : E_FAIL;
}

HRESULT makeVertexShader(ID3D11Device* device, const char* name,
                         std::span<const D3D11_INPUT_ELEMENT_DESC> elements,
                         ID3D11VertexShader** shader, ID3D11InputLayout** layout) {
  const ShaderBlob* blob = findShaderBlob(name);
  if (blob == nullptr) return E_FAIL;
  const HRESULT made = device->CreateVertexShader(blob->bytes, blob->size, nullptr, shader);
  if (FAILED(made)) return made;
  // When the layout is refused, the vertex shader has already been handed out through shader, so a
  // failure here does not mean that nothing was made.
  return device->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()), blob->bytes,
                                   blob->size, layout);
}

HRESULT makeProgram(ID3D11Device* device, const char* vertexName, const char* pixelName,
                    Program& program) {
  // Taking the address of a ComPtr releases what it held, so making a program over an old one does
  // not leak the old shaders.
  const HRESULT made = makeVertexShader(device, vertexName, &program.vertex);
  return FAILED(made) ? made : makePixelShader(device, pixelName, &program.pixel);
}

HRESULT makeProgram(ID3D11Device* device, const char* vertexName, const char* pixelName,
                    std::span<const D3D11_INPUT_ELEMENT_DESC> elements, Program& program) {
  const HRESULT made =
      makeVertexShader(device, vertexName, elements, &program.vertex, &program.layout);
  return FAILED(made) ? made : makePixelShader(device, pixelName, &program.pixel);
}

void bindProgram(ID3D11DeviceContext* context, const Program& program) {
  // A null layout is bound on purpose for programs that read no vertices: it replaces whatever
  // layout was bound before.
  context->IASetInputLayout(program.layout.Get());
  context->VSSetShader(program.vertex.Get(), nullptr, 0);
  context->PSSetShader(program.pixel.Get(), nullptr, 0);
}

const char* makeStates(ID3D11Device* device, const D3D11_BLEND_DESC& blend,
                       const D3D11_DEPTH_STENCIL_DESC& depth, const D3D11_RASTERIZER_DESC& raster,
                       DrawStates& states, const StateFailures& failures) {
  // A failure returns at once and leaves the earlier states in place for the caller to drop.
  if (FAILED(device->CreateBlendState(&blend, &states.blend))) return failures.blend;
  if (FAILED(device->CreateDepthStencilState(&depth, &states.depth))) return failures.depth;
  if (FAILED(device->CreateRasterizerState(&raster, &states.raster))) return failures.raster;
  return nullptr;
}

void bindStates(ID3D11DeviceContext* context, const DrawStates& states) {
  const float factor[4] = {0, 0, 0, 0};
  context->RSSetState(states.raster.Get());
  context->OMSetBlendState(states.blend.Get(), factor, 0xFFFFFFFFu);
  context->OMSetDepthStencilState(states.depth.Get(), 0);
}

void bindConstants(ID3D11DeviceContext* context, ID3D11Buffer* constants) {
  context->VSSetConstantBuffers(0, 1, &constants);
  context->PSSetConstantBuffers(0, 1, &constants);
}

// No shaders are bound here, so each draw still has to set its own. Calling bindProgram for that
// also replaces the layout given here with the program's.
void bindForMoment(ID3D11DeviceContext* context, const DrawStates& states,
                   ID3D11InputLayout* layout, ID3D11Buffer* constants,
                   ID3D11ShaderResourceView* linearDepth) {
  bindStates(context, states);
  context->IASetInputLayout(layout);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  bindConstants(context, constants);
  context->PSSetShaderResources(0, 1, &linearDepth);
}

// Constants and shader resources are left to the caller, which binds them after this, as the decal
// draw does.
void bindForDraw(ID3D11DeviceContext* context, const DrawStates& states, const Program& program) {
  bindStates(context, states);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  bindProgram(context, program);
}

// Discarding hands back fresh memory, so draws already issued keep the contents they were given.
// What lies in the new memory is undefined, so data should cover everything the shaders read, and
// bytes must not exceed the buffer's size. The buffer must be a dynamic one, as makeDynamic
// creates.
bool rewrite(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data, std::size_t bytes) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context == nullptr || buffer == nullptr ||
      FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
    return false;
  }
  std::memcpy(mapped.pData, data, bytes);
  context->Unmap(buffer, 0);
  return true;
}

}  // namespace tsn::graphics::device_objects

#include "drawing/saved_state.h"

#include <d3d11.h>

#include <algorithm>
#include <iterator>

namespace tsn::graphics {
namespace {

template <class T>
void drop(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

template <class T, std::size_t N>
void dropAll(T* (&objects)[N]) {
  for (T*& object : objects) drop(object);
}

// get (shader, instances, count) and set (shader, instances, count) are one
// stage's pair of context calls.
template <class Shader, class Get, class Set>
void takeOff(HeldShader<Shader>& held, Get get, Set set) {
  UINT count = std::size(held.instances);
  get(&held.shader, held.instances, &count);
  held.instanceCount = std::min<UINT>(count, std::size(held.instances));
  if (held.shader != nullptr || held.instanceCount != 0) set(nullptr, nullptr, 0);
}

// Without a context the references are still dropped.
template <class Shader, class Set>
void putBack(HeldShader<Shader>& held, ID3D11DeviceContext* context, Set set) {
  if (context != nullptr) set(held.shader, held.instances, held.instanceCount);
  drop(held.shader);
  dropAll(held.instances);
  held.instanceCount = 0;
}

}  // namespace

void setAsideUnusedStages(ID3D11DeviceContext* context, UnusedStages& stages) {
  if (context == nullptr || stages.held) return;
  ID3D11DeviceContext* c = context;
  takeOff(
      stages.geometry, [c](auto... a) { c->GSGetShader(a...); },
      [c](auto... a) { c->GSSetShader(a...); });
  takeOff(
      stages.hull, [c](auto... a) { c->HSGetShader(a...); },
      [c](auto... a) { c->HSSetShader(a...); });
  takeOff(
      stages.domain, [c](auto... a) { c->DSGetShader(a...); },
      [c](auto... a) { c->DSSetShader(a...); });
  stages.held = true;
}

void giveBackUnusedStages(ID3D11DeviceContext* context, UnusedStages& stages) {
  if (!stages.held) return;
  ID3D11DeviceContext* c = context;
  putBack(stages.geometry, c, [c](auto... a) { c->GSSetShader(a...); });
  putBack(stages.hull, c, [c](auto... a) { c->HSSetShader(a...); });
  putBack(stages.domain, c, [c](auto... a) { c->DSSetShader(a...); });
  stages.held = false;
}

void capturePipelineState(ID3D11DeviceContext* context, PipelineState& state, PipelineSlots slots) {
  if (context == nullptr) return;
  if (state.held) restorePipelineState(context, state);
  state.slots = {std::min<std::uint32_t>(slots.vertexResources, std::size(state.vertexResources)),
                 std::min<std::uint32_t>(slots.pixelResources, std::size(state.pixelResources)),
                 std::min<std::uint32_t>(slots.pixelSamplers, std::size(state.pixelSamplers))};
  context->IAGetInputLayout(&state.inputLayout);
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  context->IAGetPrimitiveTopology(&topology);
  state.topology = static_cast<std::uint32_t>(topology);
  UINT count = std::size(state.vertexShader.instances);
  context->VSGetShader(&state.vertexShader.shader, state.vertexShader.instances, &count);
  state.vertexShader.instanceCount = std::min<UINT>(count, std::size(state.vertexShader.instances));
  count = std::size(state.pixelShader.instances);
  context->PSGetShader(&state.pixelShader.shader, state.pixelShader.instances, &count);
  state.pixelShader.instanceCount = std::min<UINT>(count, std::size(state.pixelShader.instances));
  context->VSGetConstantBuffers(0, 1, &state.vertexConstants);
  context->PSGetConstantBuffers(0, 1, &state.pixelConstants);
  if (state.slots.vertexResources > 0) {
    context->VSGetShaderResources(0, state.slots.vertexResources, state.vertexResources);
  }
  if (state.slots.pixelResources > 0) {
    context->PSGetShaderResources(0, state.slots.pixelResources, state.pixelResources);
  }
  if (state.slots.pixelSamplers > 0) {
    context->PSGetSamplers(0, state.slots.pixelSamplers, state.pixelSamplers);
  }
  context->OMGetBlendState(&state.blend, state.blendFactor, &state.sampleMask);
  context->OMGetDepthStencilState(&state.depthState, &state.stencilReference);
  context->RSGetState(&state.raster);
  setAsideUnusedStages(context, state.unusedStages);
  state.held = true;
}

void restorePipelineState(ID3D11DeviceContext* context, PipelineState& state) {
  if (!state.held) return;
  giveBackUnusedStages(context, state.unusedStages);
  if (context != nullptr) {
    context->IASetInputLayout(state.inputLayout);
    context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(state.topology));
    context->VSSetShader(state.vertexShader.shader, state.vertexShader.instances,
                         state.vertexShader.instanceCount);
    context->PSSetShader(state.pixelShader.shader, state.pixelShader.instances,
                         state.pixelShader.instanceCount);
    context->VSSetConstantBuffers(0, 1, &state.vertexConstants);
    context->PSSetConstantBuffers(0, 1, &state.pixelConstants);
    if (state.slots.vertexResources > 0) {
      context->VSSetShaderResources(0, state.slots.vertexResources, state.vertexResources);
    }
    if (state.slots.pixelResources > 0) {
      context->PSSetShaderResources(0, state.slots.pixelResources, state.pixelResources);
    }
    if (state.slots.pixelSamplers > 0) {
      context->PSSetSamplers(0, state.slots.pixelSamplers, state.pixelSamplers);
    }
    context->OMSetBlendState(state.blend, state.blendFactor, state.sampleMask);
    context->OMSetDepthStencilState(state.depthState, state.stencilReference);
    context->RSSetState(state.raster);
  }
  drop(state.inputLayout);
  drop(state.vertexShader.shader);
  dropAll(state.vertexShader.instances);
  drop(state.pixelShader.shader);
  dropAll(state.pixelShader.instances);
  drop(state.vertexConstants);
  drop(state.pixelConstants);
  dropAll(state.vertexResources);
  dropAll(state.pixelResources);
  dropAll(state.pixelSamplers);
  drop(state.blend);
  drop(state.depthState);
  drop(state.raster);
  state = PipelineState{};
}

void captureState(ID3D11DeviceContext* context, SavedState& state) {
  if (context == nullptr) return;
  if (state.held) restoreState(context, state);
  context->OMGetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, state.targets,
                              &state.depthStencil);
  context->IAGetInputLayout(&state.inputLayout);
  context->IAGetVertexBuffers(0, 2, state.vertexBuffers, state.strides, state.offsets);
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  context->IAGetIndexBuffer(&state.indexBuffer, &indexFormat, &state.indexOffset);
  state.indexFormat = static_cast<std::uint32_t>(indexFormat);
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  context->IAGetPrimitiveTopology(&topology);
  state.topology = static_cast<std::uint32_t>(topology);
  UINT count = std::size(state.vertexInstances);
  context->VSGetShader(&state.vertexShader, state.vertexInstances, &count);
  state.vertexInstanceCount = std::min<UINT>(count, std::size(state.vertexInstances));
  count = std::size(state.pixelInstances);
  context->PSGetShader(&state.pixelShader, state.pixelInstances, &count);
  state.pixelInstanceCount = std::min<UINT>(count, std::size(state.pixelInstances));
  context->VSGetConstantBuffers(0, 1, &state.vertexConstants);
  context->PSGetConstantBuffers(0, 1, &state.pixelConstants);
  context->PSGetShaderResources(0, 3, state.pixelResources);
  context->PSGetSamplers(0, 1, &state.pixelSampler);
  context->OMGetBlendState(&state.blend, state.blendFactor, &state.sampleMask);
  context->OMGetDepthStencilState(&state.depthState, &state.stencilReference);
  context->RSGetState(&state.raster);
  D3D11_VIEWPORT viewports[16] = {};
  UINT viewportCount = 16;
  context->RSGetViewports(&viewportCount, viewports);
  state.viewportCount = std::min<UINT>(viewportCount, 16);
  for (std::uint32_t i = 0; i < state.viewportCount; ++i) {
    const D3D11_VIEWPORT& v = viewports[i];
    const float values[6] = {v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth};
    std::copy(std::begin(values), std::end(values), state.viewports[i]);
  }
  setAsideUnusedStages(context, state.unusedStages);
  state.held = true;
}

void restoreState(ID3D11DeviceContext* context, SavedState& state) {
  if (!state.held) return;
  if (context != nullptr) {
    // The game's targets first: binding them unbinds any of our resources that
    // are views of them.
    context->OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, state.targets,
                                state.depthStencil);
    context->IASetInputLayout(state.inputLayout);
    context->IASetVertexBuffers(0, 2, state.vertexBuffers, state.strides, state.offsets);
    context->IASetIndexBuffer(state.indexBuffer, static_cast<DXGI_FORMAT>(state.indexFormat),
                              state.indexOffset);
    context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(state.topology));
    context->VSSetShader(state.vertexShader, state.vertexInstances, state.vertexInstanceCount);
    context->PSSetShader(state.pixelShader, state.pixelInstances, state.pixelInstanceCount);
    context->VSSetConstantBuffers(0, 1, &state.vertexConstants);
    context->PSSetConstantBuffers(0, 1, &state.pixelConstants);
    context->PSSetShaderResources(0, 3, state.pixelResources);
    context->PSSetSamplers(0, 1, &state.pixelSampler);
    context->OMSetBlendState(state.blend, state.blendFactor, state.sampleMask);
    context->OMSetDepthStencilState(state.depthState, state.stencilReference);
    context->RSSetState(state.raster);
    D3D11_VIEWPORT viewports[16] = {};
    for (std::uint32_t i = 0; i < state.viewportCount; ++i) {
      const float* v = state.viewports[i];
      viewports[i] = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    context->RSSetViewports(state.viewportCount, viewports);
  }
  giveBackUnusedStages(context, state.unusedStages);
  dropAll(state.targets);
  drop(state.depthStencil);
  drop(state.inputLayout);
  dropAll(state.vertexBuffers);
  drop(state.indexBuffer);
  drop(state.vertexShader);
  dropAll(state.vertexInstances);
  drop(state.pixelShader);
  dropAll(state.pixelInstances);
  drop(state.vertexConstants);
  drop(state.pixelConstants);
  dropAll(state.pixelResources);
  drop(state.pixelSampler);
  drop(state.blend);
  drop(state.depthState);
  drop(state.raster);
  state = SavedState{};
}

}  // namespace tsn::graphics

/*
 * Reads the game's bindings from the device context, keeps them while our pipelines draw, and
 * binds them back. Direct3D's Get calls add a reference to each object they return, so a capture
 * owes one release for each, paid in the matching restore even without a context. captureState
 * takes targets, vertex and index buffers and viewports, then leaves the rest to
 * capturePipelineState, which also sets the unused stages aside; the restores follow the same
 * nesting. The held flags make a repeated restore do nothing.
 */
#include "drawing/saved_state.h"

#include <d3d11.h>

#include <algorithm>
#include <iterator>

namespace tsn::graphics {
namespace {

// Nulling the pointer makes a second drop do nothing, so no reference is released twice.
template <class T>
void drop(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The length comes from the array's type, so all slots are visited, empty ones included.
template <class T, std::size_t N>
void dropAll(T* (&objects)[N]) {
  for (T*& object : objects) drop(object);
}

// Keeps the stage's shader and its class instances, one reference each; get
// (shader, instances, count) is the stage's context call.
template <class Shader, class Get>
void keep(HeldShader<Shader>& held, Get get) {
  // The count goes in as the room in the array and comes back as the number of instances. It is
  // limited again below, so that putBack cannot read past the array.
  UINT count = std::size(held.instances);
  get(&held.shader, held.instances, &count);
  held.instanceCount = std::min<UINT>(count, std::size(held.instances));
}

// Keeps and unbinds; set (shader, instances, count) is the stage's other call.
template <class Shader, class Get, class Set>
void takeOff(HeldShader<Shader>& held, Get get, Set set) {
  keep(held, get);
  // The kept references hold the objects alive once they are unbound; an empty stage needs no
  // call.
  if (held.shader != nullptr || held.instanceCount != 0) set(nullptr, nullptr, 0);
}

// Without a context the references are still dropped.
template <class Shader, class Set>
void putBack(HeldShader<Shader>& held, ID3D11DeviceContext* context, Set set) {
  // Binds before dropping: the context takes its own reference, so the object cannot be destroyed
  // in between.
  if (context != nullptr) set(held.shader, held.instances, held.instanceCount);
  drop(held.shader);
  dropAll(held.instances);
  held.instanceCount = 0;
}

// What the core's once-a-moment save holds of the pipelines' slots.
constexpr PipelineSlots kMomentSlots{0, 3, 1};

}  // namespace

void setAsideUnusedStages(ID3D11DeviceContext* context, UnusedStages& stages) {
  // Reading again while held would put the emptied stages over the kept ones and lose the game's
  // shaders.
  if (context == nullptr || stages.held) return;
  ID3D11DeviceContext* c = context;
  // The lambdas wrap each stage's own pair of context calls, so one template serves all three
  // stages.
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
  // Only the flag is checked here; with a null context putBack still drops the references.
  if (!stages.held) return;
  ID3D11DeviceContext* c = context;
  putBack(stages.geometry, c, [c](auto... a) { c->GSSetShader(a...); });
  putBack(stages.hull, c, [c](auto... a) { c->HSSetShader(a...); });
  putBack(stages.domain, c, [c](auto... a) { c->DSSetShader(a...); });
  stages.held = false;
}

void capturePipelineState(ID3D11DeviceContext* context, PipelineState& state, PipelineSlots slots) {
  if (context == nullptr) return;
  // Reading over pointers that are still held would leak one reference for each object.
  if (state.held) restorePipelineState(context, state);
  // Limits the counts to the arrays, so 8 pixel resources would become 5. They are stored so that
  // the restore binds exactly the slots that were read.
  state.slots = {std::min<std::uint32_t>(slots.vertexResources, std::size(state.vertexResources)),
                 std::min<std::uint32_t>(slots.pixelResources, std::size(state.pixelResources)),
                 std::min<std::uint32_t>(slots.pixelSamplers, std::size(state.pixelSamplers))};
  context->IAGetInputLayout(&state.inputLayout);
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  context->IAGetPrimitiveTopology(&topology);
  state.topology = static_cast<std::uint32_t>(topology);
  ID3D11DeviceContext* c = context;
  keep(state.vertexShader, [c](auto... a) { c->VSGetShader(a...); });
  keep(state.pixelShader, [c](auto... a) { c->PSGetShader(a...); });
  context->VSGetConstantBuffers(0, 1, &state.vertexConstants);
  context->PSGetConstantBuffers(0, 1, &state.pixelConstants);
  // A count of 0 leaves these slots alone, here and in the restore. The moment's save does so for
  // vertex resources, with its slots of 0, 3 and 1.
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
  // The calls since the held check only read; this one changes the context by unbinding the three
  // stages.
  setAsideUnusedStages(context, state.unusedStages);
  state.held = true;
}

void restorePipelineState(ID3D11DeviceContext* context, PipelineState& state) {
  if (!state.held) return;
  giveBackUnusedStages(context, state.unusedStages);
  ID3D11DeviceContext* c = context;
  putBack(state.vertexShader, c, [c](auto... a) { c->VSSetShader(a...); });
  putBack(state.pixelShader, c, [c](auto... a) { c->PSSetShader(a...); });
  // Null pointers are bound too: they take our objects out of slots that the game had left empty.
  if (context != nullptr) {
    context->IASetInputLayout(state.inputLayout);
    context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(state.topology));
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
  // Runs with or without a context, after the binding above, for the same reason as in putBack.
  drop(state.inputLayout);
  drop(state.vertexConstants);
  drop(state.pixelConstants);
  dropAll(state.vertexResources);
  dropAll(state.pixelResources);
  dropAll(state.pixelSamplers);
  drop(state.blend);
  drop(state.depthState);
  drop(state.raster);
  // Clears the plain values and the held flag too, so the next capture starts from null pointers.
  state = PipelineState{};
}

void captureState(ID3D11DeviceContext* context, SavedState& state) {
  if (context == nullptr) return;
  // Gives back an unfinished save first, so its references are not overwritten.
  if (state.held) restoreState(context, state);
  context->OMGetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, state.targets,
                              &state.depthStencil);
  // Strides and offsets belong to the binding, not to the buffer, so they must be kept beside it.
  context->IAGetVertexBuffers(0, 2, state.vertexBuffers, state.strides, state.offsets);
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  context->IAGetIndexBuffer(&state.indexBuffer, &indexFormat, &state.indexOffset);
  state.indexFormat = static_cast<std::uint32_t>(indexFormat);
  D3D11_VIEWPORT viewports[16] = {};
  // Goes in as the room in the array and comes back as the number of viewports bound.
  UINT viewportCount = 16;
  context->RSGetViewports(&viewportCount, viewports);
  state.viewportCount = std::min<UINT>(viewportCount, 16);
  for (std::uint32_t i = 0; i < state.viewportCount; ++i) {
    const D3D11_VIEWPORT& v = viewports[i];
    // The order must match the one in which restoreState fills its viewports.
    const float values[6] = {v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth};
    std::copy(std::begin(values), std::end(values), state.viewports[i]);
  }
  // This inner state has a held flag of its own and is given back through restoreState.
  capturePipelineState(context, state.pipeline, kMomentSlots);
  state.held = true;
}

void restoreState(ID3D11DeviceContext* context, SavedState& state) {
  if (!state.held) return;
  if (context != nullptr) {
    // The game's targets first: binding them unbinds any of our resources that
    // are views of them.
    context->OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, state.targets,
                                state.depthStencil);
    context->IASetVertexBuffers(0, 2, state.vertexBuffers, state.strides, state.offsets);
    context->IASetIndexBuffer(state.indexBuffer, static_cast<DXGI_FORMAT>(state.indexFormat),
                              state.indexOffset);
    D3D11_VIEWPORT viewports[16] = {};
    for (std::uint32_t i = 0; i < state.viewportCount; ++i) {
      const float* v = state.viewports[i];
      viewports[i] = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    // Passes only as many viewports as were saved; a count of 0 puts back having none.
    context->RSSetViewports(state.viewportCount, viewports);
  }
  // Stands outside the context check, because the inner references must be dropped in either case.
  restorePipelineState(context, state.pipeline);
  dropAll(state.targets);
  drop(state.depthStencil);
  dropAll(state.vertexBuffers);
  drop(state.indexBuffer);
  state = SavedState{};
}

}  // namespace tsn::graphics

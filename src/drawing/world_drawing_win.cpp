// The drawing moments' Direct3D side: the device taken from the host's swap
// chain, the two hooks on the game's immediate context, and the recogniser's
// sink (views on the game's targets, the mask copy, re-binding the interface).
#include <d3d11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "core/perf.h"
#include "drawing/device_objects_win.h"
#include "drawing/pass_recogniser.h"
#include "drawing/windows_marker.h"
#include "drawing/world_drawing.h"
#include "drawing/world_drawing_platform.h"
#include "game/hooks.h"

namespace tsn::world_drawing {
namespace {

constexpr int kBindingSlot = 33;  // ID3D11DeviceContext::OMSetRenderTargets
constexpr int kCopySlot = 46;     // ID3D11DeviceContext::CopySubresourceRegion

using BindingCall = void(STDMETHODCALLTYPE*)(ID3D11DeviceContext*, UINT, ID3D11RenderTargetView* const*,
                                              ID3D11DepthStencilView*);
using CopyCall = void(STDMETHODCALLTYPE*)(ID3D11DeviceContext*, ID3D11Resource*, UINT, UINT, UINT, UINT,
                                           ID3D11Resource*, UINT, const D3D11_BOX*);

template <typename T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// ---------------------------------------------------------------------------
// Module state (render thread; the detours run on it, inside the game's calls).
// What the detours read is atomic: a game that draws on another thread, or a
// call already on its way into a slot as it is written, must find it whole.
// ---------------------------------------------------------------------------
std::atomic<ID3D11Device*> device_{nullptr};
std::atomic<ID3D11DeviceContext*> context_{nullptr};

std::atomic<bool> hooksActive{false};
std::atomic<bool> installed{false};
std::atomic<log::LogFunction> detourLog{nullptr};
void* bindingSlot = nullptr;
void* copyTarget = nullptr;
// The game's own functions, which the detours call on: hookSlot and the host's
// create write them before the slot or the copy hook lead to the detours, and
// they are kept after the hooks are out for a call that was already on its way.
void* gameBinding = nullptr;
void* gameCopy = nullptr;

// Views on the game's mask and linear depth, and the textures they were made for.
ID3D11ShaderResourceView* maskView = nullptr;
ID3D11ShaderResourceView* linearDepthView = nullptr;
const void* viewsMask = nullptr;
const void* viewsLinearDepth = nullptr;
TextureInfo mask;

ID3D11Texture2D* maskCopy = nullptr;
ID3D11ShaderResourceView* maskCopyView = nullptr;
bool copiedThisFrame = false;
bool copyFailed = false;

PassRecogniser frame;
SwapSize swap;
ID3D11RenderTargetView* keptTarget = nullptr;
ID3D11DepthStencilView* keptDepth = nullptr;
TextureInfo interfaceTarget;

// The binding being recognised, for the sink's keep.
ID3D11RenderTargetView* bindingTarget = nullptr;
ID3D11DepthStencilView* bindingDepth = nullptr;
TextureInfo bindingTargetInfo;

std::atomic<std::uint8_t> bindingTraced{0};
std::atomic<std::uint8_t> copyTraced{0};

// The texture behind a view, described; the references are let go at once and
// the texture is compared by identity only.
TextureInfo describe(ID3D11View* view) {
  TextureInfo info;
  if (view == nullptr) return info;
  ID3D11Resource* resource = nullptr;
  view->GetResource(&resource);
  if (resource == nullptr) return info;
  ID3D11Texture2D* texture = nullptr;
  if (SUCCEEDED(resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture))) &&
      texture != nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    info = TextureInfo{texture, desc.Width, desc.Height, static_cast<std::uint32_t>(desc.Format),
                       desc.SampleDesc.Count};
    texture->Release();
  }
  resource->Release();
  return info;
}

// Typeless and depth-only formats read as their nearest plain colour format.
DXGI_FORMAT readable(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_R32_TYPELESS: return DXGI_FORMAT_R32_FLOAT;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS: return DXGI_FORMAT_B8G8R8A8_UNORM;
    default: return format;
  }
}

bool makeView(ID3D11Texture2D* texture, DXGI_FORMAT format, ID3D11ShaderResourceView*& view) {
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = readable(format);
  desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MostDetailedMip = 0;
  desc.Texture2D.MipLevels = 1;
  if (FAILED(device_.load()->CreateShaderResourceView(texture, &desc, &view))) view = nullptr;
  return view != nullptr;
}

void releaseViews() {
  release(maskView);
  release(linearDepthView);
  release(maskCopyView);
  release(maskCopy);
  viewsMask = nullptr;
  viewsLinearDepth = nullptr;
}

void resetFrame() {
  frame = PassRecogniser{};
  copiedThisFrame = false;
  release(keptTarget);
  release(keptDepth);
  interfaceTarget = TextureInfo{};
}

bool copyMask() {
  auto* source = static_cast<ID3D11Texture2D*>(const_cast<void*>(viewsMask));
  if (maskCopy == nullptr) {
    D3D11_TEXTURE2D_DESC game{};
    source->GetDesc(&game);
    bool made = game.MipLevels == 1 && game.ArraySize == 1 && game.SampleDesc.Count == 1;
    if (made) {
      const D3D11_TEXTURE2D_DESC desc = graphics::device_objects::texture2D(
          game.Width, game.Height, game.Format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
      if (FAILED(device_.load()->CreateTexture2D(&desc, nullptr, &maskCopy))) maskCopy = nullptr;
      made = maskCopy != nullptr && makeView(maskCopy, game.Format, maskCopyView);
    }
    if (!made) {
      release(maskCopyView);
      release(maskCopy);
      copyFailed = true;
      detail::installed().error(
          "world drawing: the mask could not be copied, so moments after AfterOpaque are handed the "
          "game's own, which by WorldFinished no longer holds the characters.");
      return false;
    }
  }
  context_.load()->CopyResource(maskCopy, source);
  return true;
}

// ---------------------------------------------------------------------------
// The recogniser's sink
// ---------------------------------------------------------------------------
class DeviceSink final : public RecogniserSink {
 public:
  bool makeViews(const TextureInfo& maskInfo, const TextureInfo& linearDepth) override {
    if (maskView != nullptr && linearDepthView != nullptr && viewsMask == maskInfo.id &&
        viewsLinearDepth == linearDepth.id) {
      return true;
    }
    releaseViews();
    // Bound earlier in this frame, so still alive.
    auto* maskTexture = static_cast<ID3D11Texture2D*>(const_cast<void*>(maskInfo.id));
    auto* depthTexture = static_cast<ID3D11Texture2D*>(const_cast<void*>(linearDepth.id));
    D3D11_TEXTURE2D_DESC maskDesc{};
    D3D11_TEXTURE2D_DESC depthDesc{};
    maskTexture->GetDesc(&maskDesc);
    depthTexture->GetDesc(&depthDesc);
    if ((maskDesc.BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0 ||
        (depthDesc.BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0) {
      return false;
    }
    if (!makeView(maskTexture, maskDesc.Format, maskView) ||
        !makeView(depthTexture, depthDesc.Format, linearDepthView)) {
      release(maskView);
      release(linearDepthView);
      return false;
    }
    viewsMask = maskInfo.id;
    viewsLinearDepth = linearDepth.id;
    mask = maskInfo;
    detail::setMaskSize(maskDesc.Width, maskDesc.Height);
    return true;
  }

  ClipPair readClipPlanes() override { return detail::readClipPlanes(); }

  void keepInterfaceViews() override {
    release(keptTarget);
    release(keptDepth);
    keptTarget = bindingTarget;
    keptDepth = bindingDepth;
    if (keptTarget != nullptr) keptTarget->AddRef();
    if (keptDepth != nullptr) keptDepth->AddRef();
    interfaceTarget = bindingTargetInfo;
  }

  void fitViewportToInterface() override {
    D3D11_VIEWPORT viewport{};
    viewport.Width = static_cast<float>(interfaceTarget.width);
    viewport.Height = static_cast<float>(interfaceTarget.height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    context_.load()->RSSetViewports(1, &viewport);
  }

  void fire(int moment) override {
    const float farPlane = detail::vote().current.farPlane;
    if (maskView == nullptr || linearDepthView == nullptr || !(farPlane > 0.0f)) return;
    if (moment == AfterOpaque && !copyFailed) copiedThisFrame = copyMask();

    MomentState state;
    state.context = context_.load();
    state.mask = copiedThisFrame ? maskCopyView : maskView;
    state.linearDepth = linearDepthView;
    state.width = static_cast<int>(mask.width);
    state.height = static_cast<int>(mask.height);
    state.farPlane = farPlane;
    if (moment == BeforeWindows || moment == UiFinished) {
      state.width = static_cast<int>(interfaceTarget.width);
      state.height = static_cast<int>(interfaceTarget.height);
      // The binding about to be made has not taken effect: what is bound now is
      // the previous one, which may be another than the interface's.
      if (frame.previousTarget != frame.interfaceTarget && keptTarget != nullptr) {
        hooks::calledOn<BindingCall>(gameBinding)(context_.load(), 1, &keptTarget, keptDepth);
      }
    }
    const auto began = std::chrono::steady_clock::now();
    detail::runMoment(moment, state);
    firedMs += std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - began).count();
  }

  // The moments fired within one detour call: timed as moments, not as the hook.
  float firedMs = 0.0f;
};

DeviceSink sink;

// The detour's own work goes to the monitor's drawing figure; the moments it
// fires have their own.
template <typename Work>
void timedAsHook(Work&& work) {
  const auto began = std::chrono::steady_clock::now();
  sink.firedMs = 0.0f;
  work();
  const float ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - began).count();
  perf::addHookTime(std::max(0.0f, ms - sink.firedMs));
}

// ---------------------------------------------------------------------------
// The detours
// ---------------------------------------------------------------------------
void STDMETHODCALLTYPE bindingDetour(ID3D11DeviceContext* self, UINT count, ID3D11RenderTargetView* const* views,
                                     ID3D11DepthStencilView* depthView) {
  hooks::DetourGuard guard;
  if (hooksActive.load()) {
    log::FirstRunTrace trace(bindingTraced, detourLog.load(), "world drawing hook");
    // Our own drawing inside a moment binds too: it must not be taken for the game's.
    if (currentMoment() == nullptr && self == context_.load()) {
      bindingTarget = count != 0 && views != nullptr ? views[0] : nullptr;
      bindingDepth = depthView;
      bindingTargetInfo = describe(bindingTarget);
      const Binding binding{bindingTargetInfo, describe(depthView)};
      timedAsHook([&] { recogniseBinding(frame, binding, swap, sink); });
      bindingTarget = nullptr;
      bindingDepth = nullptr;
    }
  }
  hooks::calledOn<BindingCall>(gameBinding)(self, count, views, depthView);
}

void STDMETHODCALLTYPE copyDetour(ID3D11DeviceContext* self, ID3D11Resource* destination, UINT destinationIndex,
                                  UINT x, UINT y, UINT z, ID3D11Resource* source, UINT sourceIndex,
                                  const D3D11_BOX* box) {
  hooks::DetourGuard guard;
  hooks::calledOn<CopyCall>(gameCopy)(self, destination, destinationIndex, x, y, z, source, sourceIndex, box);
  if (hooksActive.load()) {
    log::FirstRunTrace trace(copyTraced, detourLog.load(), "world drawing copy hook");
    if (currentMoment() == nullptr && self == context_.load() && frame.state == PassState::SurfacePass) {
      timedAsHook([&] { recogniseCopy(frame, sink); });
    }
  }
}

void** vtableOf(ID3D11DeviceContext* context) { return *reinterpret_cast<void***>(context); }

// A device a test handed in is the test's: we hold no reference to it.
bool borrowedDevice = false;

void releaseDevice() {
  ID3D11DeviceContext* context = context_.exchange(nullptr);
  ID3D11Device* device = device_.exchange(nullptr);
  detail::setDevice(nullptr, nullptr);
  if (!borrowedDevice) {
    release(context);
    release(device);
  }
  borrowedDevice = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------
void takeDevice(IDXGISwapChain* swapChain) {
  detail::Installed& with = detail::installed();
  if (!with.clipPlanesResolved) return;
  with.info("world drawing: taking the device");
  releaseDevice();
  const char* reason = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (swapChain == nullptr) {
    reason = "The host handed us no swap chain.";
  } else if (FAILED(swapChain->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(&device))) ||
             device == nullptr) {
    device = nullptr;
    reason = "Swap chain is not a D3D11 device.";
  } else {
    device->GetImmediateContext(&context);
    if (context == nullptr) {
      release(device);
      reason = "No immediate context.";
    }
  }
  if (reason != nullptr) {
    with.error(std::string("Nothing is drawn into the world: ") + reason);
    return;
  }
  device_.store(device);
  context_.store(context);
  detail::setDevice(device, context);  // also records this thread as the render thread
}

void useDevice(ID3D11Device* device, ID3D11DeviceContext* context) {
  releaseDevice();
  device_.store(device);
  context_.store(context);
  borrowedDevice = device != nullptr || context != nullptr;
  detail::setDevice(device, context);
}

bool hook() {
  if (installed.load()) return true;
  detail::Installed& with = detail::installed();
  ID3D11DeviceContext* context = context_.load();
  if (!with.clipPlanesResolved || context == nullptr) return false;
  with.info("world drawing: installing");
  detourLog.store(with.info);
  hooksActive.store(true);

  void** vtable = vtableOf(context);
  std::string reason;
  // The detour's own variable: set before the slot leads to the detour.
  if (!hooks::hookSlot(&vtable[kBindingSlot], reinterpret_cast<void*>(&bindingDetour), &gameBinding, reason)) {
    hooksActive.store(false);
    with.error("Nothing is drawn into the world: " + reason);
    return false;
  }
  bindingSlot = &vtable[kBindingSlot];

  // The trampoline is written by create, before enable lets a call reach the detour.
  void* target = vtable[kCopySlot];
  bool copyHooked = with.ops.create && with.ops.create(target, reinterpret_cast<void*>(&copyDetour), &gameCopy);
  if (copyHooked && !(with.ops.enable && with.ops.enable(target))) {
    if (with.ops.remove) with.ops.remove(target);
    copyHooked = false;
  }
  if (copyHooked) {
    copyTarget = target;
  } else {
    with.error(
        "world drawing: CopySubresourceRegion could not be hooked -- something else has it -- so what is "
        "drawn after opaque geometry and after the decals is drawn at the surface pass's end instead, over "
        "water and effects.");
  }

  installed.store(true);
  with.info("world drawing: installed");
  windows_marker::install(with.info, with.error);
  return true;
}

bool isHooked() { return installed.load(); }

void unhook() {
  windows_marker::uninstall();
  hooksActive.store(false);
  const detail::Installed& with = detail::installed();
  const log::LogFunction error = with.error != nullptr ? with.error : &log::error;
  if (bindingSlot != nullptr) {
    std::string reason;
    if (!hooks::unhookSlot(bindingSlot, &reason)) {
      error("world drawing: the OMSetRenderTargets hook could not be taken out, as " + reason +
            ". This DLL stays loaded, and its file cannot be replaced, until the game closes.");
    }
    bindingSlot = nullptr;
  }
  if (copyTarget != nullptr) {
    // Removed only once no call is inside: the host frees the trampoline with it.
    if (!hooks::unhookInline(with.ops, copyTarget)) {
      error("world drawing: the CopySubresourceRegion hook could not be taken out, as a call is still inside it. "
            "This DLL stays loaded, and its file cannot be replaced, until the game closes.");
    }
    copyTarget = nullptr;
  }
  installed.store(false);
  releaseViews();
  resetFrame();
}

void endFrame() {
  detail::feedCamera();
  if (!installed.load()) return;
  DXGI_SWAP_CHAIN_DESC desc{};
  const SwapChainSource source = detail::installed().swapChain;
  IDXGISwapChain* swapChain = source != nullptr ? source() : nullptr;
  if (swapChain != nullptr && SUCCEEDED(swapChain->GetDesc(&desc))) {
    swap = SwapSize{desc.BufferDesc.Width, desc.BufferDesc.Height};
  }
  addObservation(detail::vote(), frame.observation);
  resetFrame();
  windows_marker::frame();
}

void unload() {
  unhook();
  releaseDevice();
  detail::forgetRenderThread();
  copyFailed = false;
  swap = SwapSize{};
  mask = TextureInfo{};
  detail::forgetInstall();
}

}  // namespace tsn::world_drawing

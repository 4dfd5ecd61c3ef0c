/*
 * Stands in for a game's rendering by creating a Direct3D 11 device, a swap chain and a set of
 * textures, then binding them in a fixed pass order. Nothing is drawn: the pass methods just
 * change the bound targets and issue small copies, which is what code watching the context gets to
 * see. create() must succeed before the passes or the readback are used, since they go straight to
 * the context. destroy() releases everything and also cleans up after a failed device creation.
 */
#include "drawing/fake_game_frame_win.h"

#include <windows.h>

#include <cstring>

namespace tsn::test {

bool FakeGameFrame::create(std::uint32_t width, std::uint32_t height, float worldScale) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TessarineFakeGame";
  RegisterClassW(&windowClass);  // a second frame finds it registered
  // The window is created without the visible style, so it stays hidden. Its size includes title
  // bar and borders, which is why the swap chain is given its own size below.
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"fake game", WS_OVERLAPPEDWINDOW, 0, 0,
                                static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  if (window == nullptr) return false;
  window_ = window;

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = width;
  desc.BufferDesc.Height = height;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  // On failure destroy() also removes the window made above and leaves the device null, which is
  // how a caller can tell there is none.
  if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                           D3D11_SDK_VERSION, &desc, swapChain_.GetAddressOf(),
                                           device_.GetAddressOf(), nullptr, context_.GetAddressOf()))) {
    destroy();
    return false;
  }

  // Adding 0.5 before the cast rounds to the nearest pixel: 1366 at a scale of 0.75 is 1024.5 and
  // becomes 1025.
  worldWidth = static_cast<std::uint32_t>(static_cast<float>(width) * worldScale + 0.5f);
  worldHeight = static_cast<std::uint32_t>(static_cast<float>(height) * worldScale + 0.5f);
  mask = makeTarget(worldWidth, worldHeight, DXGI_FORMAT_R8G8B8A8_TYPELESS, true);
  worldDepth = makeDepth(worldWidth, worldHeight);
  linearDepth = makeTarget(worldWidth, worldHeight, DXGI_FORMAT_R32_FLOAT, true);
  surface = makeTarget(worldWidth, worldHeight, DXGI_FORMAT_R16G16B16A16_FLOAT, true);
  // Possible because the surface was made readable; a null description views the whole texture in
  // its own format.
  if (surface.texture) device_->CreateShaderResourceView(surface.texture.Get(), nullptr, surfaceView.GetAddressOf());
  // The interface and its depth take the swap chain's size, not the scaled size of the world's
  // targets.
  interfaceTarget = makeTarget(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, false);
  interfaceDepth = makeDepth(width, height);
  marker = makeTarget(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, false);
  copySource = makeTarget(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, false);
  copyDestination = makeTarget(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, false);
  ComPtr<ID3D11Texture2D> buffer;
  if (SUCCEEDED(swapChain_->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                      reinterpret_cast<void**>(buffer.GetAddressOf())))) {
    backBuffer.texture = buffer;
    device_->CreateRenderTargetView(buffer.Get(), nullptr, backBuffer.view.GetAddressOf());
  }
  // The makers return empty targets on failure, so testing the views here catches a texture or
  // view that could not be made.
  return mask.view && worldDepth.view && linearDepth.view && surface.view && surfaceView && interfaceTarget.view &&
         interfaceDepth.view && marker.view && backBuffer.view;
}

// Can be called after a partial create() and more than once, because resetting a null ComPtr does
// nothing and the window handle is cleared.
void FakeGameFrame::destroy() {
  for (Target* target : {&mask, &linearDepth, &surface, &interfaceTarget, &marker, &backBuffer, &copySource,
                         &copyDestination}) {
    *target = Target{};
  }
  worldDepth = Depth{};
  interfaceDepth = Depth{};
  surfaceView.Reset();
  // The context holds references to whatever is still bound; clearing its state lets those views
  // and textures go before the device does.
  if (context_) context_->ClearState();
  swapChain_.Reset();
  context_.Reset();
  device_.Reset();
  // The window goes last because the swap chain outputs to it.
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
  window_ = nullptr;
}

Target FakeGameFrame::makeTarget(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, bool readable,
                                 std::uint32_t samples) {
  Target target;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = samples;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // A texture can be viewed by a shader only if this flag is set at creation.
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | (readable ? D3D11_BIND_SHADER_RESOURCE : 0);
  if (FAILED(device_->CreateTexture2D(&desc, nullptr, target.texture.GetAddressOf()))) return {};
  D3D11_RENDER_TARGET_VIEW_DESC view{};
  // A render target view needs a typed format, so the typeless texture is viewed as UNORM.
  view.Format = format == DXGI_FORMAT_R8G8B8A8_TYPELESS ? DXGI_FORMAT_R8G8B8A8_UNORM : format;
  // A multisampled texture needs the multisample view dimension, or creating the view fails.
  view.ViewDimension = samples > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
  if (FAILED(device_->CreateRenderTargetView(target.texture.Get(), &view, target.view.GetAddressOf()))) return {};
  return target;
}

// Like makeTarget, returns an empty pair when either step fails. The depth can be bound for depth
// testing but not read by shaders.
Depth FakeGameFrame::makeDepth(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
  Depth depth;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  desc.SampleDesc.Count = samples;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  if (FAILED(device_->CreateTexture2D(&desc, nullptr, depth.texture.GetAddressOf()))) return {};
  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  view.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  if (FAILED(device_->CreateDepthStencilView(depth.texture.Get(), &view, depth.view.GetAddressOf()))) return {};
  return depth;
}

// Replaces the whole output binding: a null target, or one without a view, binds no colour target,
// and a null depth unbinds the earlier depth buffer.
void FakeGameFrame::bind(const Target* target, const Depth* depth) {
  ID3D11RenderTargetView* view = target != nullptr ? target->view.Get() : nullptr;
  context_->OMSetRenderTargets(view != nullptr ? 1 : 0, view != nullptr ? &view : nullptr,
                               depth != nullptr ? depth->view.Get() : nullptr);
}

void FakeGameFrame::copy() {
  // The null box copies the whole 4x4 texture. The copy leaves the bound targets alone.
  context_->CopySubresourceRegion(copyDestination.texture.Get(), 0, 0, 0, 0, copySource.texture.Get(), 0, nullptr);
}

void FakeGameFrame::prepassAndLinearDepth() {
  bind(&mask, &worldDepth);
  // Bound without a depth buffer, so the world's depth is unbound until the surface pass.
  bind(&linearDepth);
}

// The copies come after the bind, so they happen while the surface and the world's depth are
// bound.
void FakeGameFrame::surfacePass(int copies) {
  bind(&surface, &worldDepth);
  for (int i = 0; i < copies; ++i) copy();
}

// Binds the interface, optionally the 1x1 marker, optionally the interface again, and ends on the
// back buffer. Without the marker the last flag has no effect.
void FakeGameFrame::interfacePass(bool withMarker, bool interfaceAgainAfterMarker) {
  bind(&interfaceTarget, &interfaceDepth);
  if (withMarker) {
    bind(&marker);
    if (interfaceAgainAfterMarker) bind(&interfaceTarget, &interfaceDepth);
  }
  bind(&backBuffer);
}

void FakeGameFrame::wholeFrame(int copies) {
  prepassAndLinearDepth();
  surfacePass(copies);
  interfacePass(true);
}

// Returns four zeros when the texture is null, is not 2D, or can't be copied or mapped, so a test
// expecting black can't tell that from a failure. The bytes come as they lie in memory, which is
// RGBA for the R8G8B8A8 formats.
std::array<std::uint8_t, 4> FakeGameFrame::firstPixel(ID3D11Resource* texture) {
  std::array<std::uint8_t, 4> pixel{};
  ComPtr<ID3D11Texture2D> source;
  if (texture == nullptr || FAILED(texture->QueryInterface(__uuidof(ID3D11Texture2D),
                                                           reinterpret_cast<void**>(source.GetAddressOf())))) {
    return pixel;
  }
  D3D11_TEXTURE2D_DESC desc{};
  source->GetDesc(&desc);
  // A staging texture may have no bind flags. Size and format stay the same because CopyResource
  // demands matching textures.
  desc.BindFlags = 0;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Texture2D> staging;
  if (FAILED(device_->CreateTexture2D(&desc, nullptr, staging.GetAddressOf()))) return pixel;
  context_->CopyResource(staging.Get(), source.Get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping for reading waits until the GPU has finished the copy.
  if (FAILED(context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return pixel;
  std::memcpy(pixel.data(), mapped.pData, pixel.size());
  context_->Unmap(staging.Get(), 0);
  return pixel;
}

// Both getters hand out a reference that the ComPtrs give back on return, so the result is meant
// for comparing with a target's texture.
ID3D11Resource* FakeGameFrame::boundTarget() {
  ComPtr<ID3D11RenderTargetView> view;
  context_->OMGetRenderTargets(1, view.GetAddressOf(), nullptr);
  if (!view) return nullptr;
  ComPtr<ID3D11Resource> resource;
  view->GetResource(resource.GetAddressOf());
  return resource.Get();  // alive while the test's textures are
}

}  // namespace tsn::test

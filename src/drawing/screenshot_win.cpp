// The screenshot's Direct3D side: the back buffer copied into a texture with a
// mip chain, shrunk there by the graphics processor, and only the small level
// copied to a staging texture that a later frame maps without waiting. Nothing
// is bound or unbound on the game's context: copies, mip generation and maps
// leave its bindings as they were.
#include <d3d11.h>
#include <wrl/client.h>

#include "drawing/screenshot_platform.h"
#include "drawing/world_drawing.h"

namespace tsn::screenshot::detail {
namespace {

using Microsoft::WRL::ComPtr;

static_assert(kR8G8B8A8Typeless == DXGI_FORMAT_R8G8B8A8_TYPELESS);
static_assert(kR8G8B8A8Unorm == DXGI_FORMAT_R8G8B8A8_UNORM);
static_assert(kR8G8B8A8UnormSrgb == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
static_assert(kB8G8R8A8Unorm == DXGI_FORMAT_B8G8R8A8_UNORM);
static_assert(kB8G8R8A8Typeless == DXGI_FORMAT_B8G8R8A8_TYPELESS);
static_assert(kB8G8R8A8UnormSrgb == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);

class Direct3D final : public DeviceSide {
 public:
  bool hasDevice() override { return world_drawing::device() != nullptr; }

  std::optional<BackBuffer> openBackBuffer(IDXGISwapChain* swapChain) override {
    device_ = world_drawing::device();
    if (device_ == nullptr) return std::nullopt;
    device_->GetImmediateContext(&context_);
    if (!context_ || FAILED(swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer_))) || !backBuffer_) {
      return std::nullopt;
    }
    backBuffer_->GetDesc(&desc_);
    return BackBuffer{desc_.Width, desc_.Height, static_cast<std::uint32_t>(desc_.Format),
                      desc_.SampleDesc.Count};
  }

  ID3D11Texture2D* shrink(const Shrink& shrink) override {
    D3D11_TEXTURE2D_DESC working{};
    working.Width = desc_.Width;
    working.Height = desc_.Height;
    working.MipLevels = shrink.level + 1;
    working.ArraySize = 1;
    working.Format = static_cast<DXGI_FORMAT>(shrink.workingFormat);
    working.SampleDesc.Count = 1;
    working.Usage = D3D11_USAGE_DEFAULT;
    working.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    working.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = static_cast<DXGI_FORMAT>(shrink.viewFormat);
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MostDetailedMip = 0;
    view.Texture2D.MipLevels = shrink.level + 1;
    D3D11_TEXTURE2D_DESC staging{};
    staging.Width = shrink.stagedWidth;
    staging.Height = shrink.stagedHeight;
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.Format = working.Format;
    staging.SampleDesc.Count = 1;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;

    ComPtr<ID3D11Texture2D> workingTexture;
    ComPtr<ID3D11ShaderResourceView> workingView;
    ID3D11Texture2D* stagingTexture = nullptr;
    if (FAILED(device_->CreateTexture2D(&working, nullptr, &workingTexture)) ||
        FAILED(device_->CreateShaderResourceView(workingTexture.Get(), &view, &workingView)) ||
        FAILED(device_->CreateTexture2D(&staging, nullptr, &stagingTexture))) {
      return nullptr;
    }
    // Both copies pass the world drawing's copy hook, which counts only inside
    // the game's surface pass: after the frame they fire no moment.
    context_->CopySubresourceRegion(workingTexture.Get(), 0, 0, 0, 0, backBuffer_.Get(), 0, nullptr);
    context_->GenerateMips(workingView.Get());
    context_->CopySubresourceRegion(stagingTexture, 0, 0, 0, 0, workingTexture.Get(), shrink.level, nullptr);
    return stagingTexture;
  }

  void closeBackBuffer() override {
    backBuffer_.Reset();
    context_.Reset();
    device_ = nullptr;
    desc_ = {};
  }

  MapOutcome map(ID3D11Texture2D* staged, MappedRows& rows) override {
    ID3D11Device* device = world_drawing::device();
    if (device == nullptr) return MapOutcome::Failed;
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT result = context->Map(staged, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped);
    if (result == DXGI_ERROR_WAS_STILL_DRAWING) return MapOutcome::StillDrawing;
    if (FAILED(result)) return MapOutcome::Failed;
    rows.data = static_cast<const std::uint8_t*>(mapped.pData);
    rows.rowPitch = mapped.RowPitch;
    return MapOutcome::Mapped;
  }

  void unmap(ID3D11Texture2D* staged) override {
    ID3D11Device* device = world_drawing::device();
    if (device == nullptr) return;
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    context->Unmap(staged, 0);
  }

  void release(ID3D11Texture2D* staged) override {
    if (staged != nullptr) staged->Release();
  }

 private:
  ID3D11Device* device_ = nullptr;  // world drawing holds it
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<ID3D11Texture2D> backBuffer_;
  D3D11_TEXTURE2D_DESC desc_{};
};

}  // namespace

DeviceSide& platformSide() {
  static Direct3D side;
  return side;
}

}  // namespace tsn::screenshot::detail

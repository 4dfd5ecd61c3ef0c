#include "drawing/texture.h"

#include <d3d11.h>
#include <wrl/client.h>

#include "drawing/image.h"
#include "drawing/world_drawing.h"

namespace tsn::graphics {

Texture::Texture(const image::Image& image) {
  ID3D11Device* device = world_drawing::device();
  if (device == nullptr || image.width == 0 || image.height == 0) return;
  // A picture whose pixels do not fill its size would be read past its end.
  const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 4;
  if (image.pixels.size() < bytes || image.width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      image.height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
    return;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = image.width;
  desc.Height = image.height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA data{image.pixels.data(), image.width * 4, 0};
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&desc, &data, &texture))) return;
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = desc.Format;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MipLevels = 1;
  if (FAILED(device->CreateShaderResourceView(texture.Get(), &viewDesc, &view_))) {
    view_ = nullptr;
    return;
  }
  width_ = image.width;
  height_ = image.height;
  // The view keeps the texture alive; ours goes with the ComPtr.
}

Texture::~Texture() { releaseView(); }

Texture::Texture(Texture&& other) noexcept { *this = static_cast<Texture&&>(other); }

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    releaseView();
    view_ = other.view_;
    width_ = other.width_;
    height_ = other.height_;
    other.view_ = nullptr;
    other.width_ = 0;
    other.height_ = 0;
  }
  return *this;
}

void Texture::releaseView() {
  if (view_ != nullptr) view_->Release();
  view_ = nullptr;
  width_ = 0;
  height_ = 0;
}

}  // namespace tsn::graphics

/*
 * Uploads decoded pixels to the game's device and owns one reference to the resulting shader view.
 * The constructor leaves the object empty whenever a step fails, and moves hand the reference
 * over, so it is released once, by releaseView.
 */
#include "drawing/texture.h"

#include <d3d11.h>
#include <wrl/client.h>

#include "drawing/device_objects_win.h"
#include "drawing/image.h"
#include "drawing/world_drawing.h"

namespace tsn::graphics {

Texture::Texture(const image::Image& image) {
  ID3D11Device* device = world_drawing::device();
  if (device == nullptr || image.width == 0 || image.height == 0) return;
  // A picture whose pixels do not fill its size would be read past its end.
  const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 4;
  // The byte count has 64 bits because 65536 * 65536 * 4 would wrap to 0 in 32.
  if (image.pixels.size() < bytes || image.width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      image.height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
    return;
  }
  Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
  if (FAILED(device_objects::makeRgbaTexture(device, image.pixels.data(), image.width,
                                             image.height, &texture))) {
    return;
  }
  if (FAILED(device->CreateShaderResourceView(texture.Get(), nullptr, &view_))) {
    view_ = nullptr;
    return;
  }
  // Set only once the view exists, so an empty texture has size 0.
  width_ = image.width;
  height_ = image.height;
  // The view keeps the texture alive; ours goes with the ComPtr.
}

Texture::~Texture() { releaseView(); }

// The members start out null, so the assignment has nothing to release here.
Texture::Texture(Texture&& other) noexcept { *this = static_cast<Texture&&>(other); }

Texture& Texture::operator=(Texture&& other) noexcept {
  // Without this test a self-move would release the very view it is about to keep.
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

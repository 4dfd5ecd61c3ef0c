#include "drawing/texture.h"

#include "drawing/image.h"

namespace tsn::graphics {

// Without Direct3D there is no device, so every texture stays empty.
Texture::Texture(const image::Image&) {}
Texture::~Texture() = default;
Texture::Texture(Texture&& other) noexcept { *this = static_cast<Texture&&>(other); }
Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    view_ = other.view_;
    width_ = other.width_;
    height_ = other.height_;
    other.view_ = nullptr;
    other.width_ = 0;
    other.height_ = 0;
  }
  return *this;
}
void Texture::releaseView() {}

}  // namespace tsn::graphics

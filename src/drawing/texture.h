#pragma once
// Decoded pixels that a pipeline can sample: an immutable RGBA texture on the
// game's device, held only through its shader view, with its size. An empty
// texture (no view) is what a failure gives, and draws as nothing. Made, moved
// and dropped on the render thread.

#include <cstdint>

struct ID3D11ShaderResourceView;

namespace tsn::image {
struct Image;
}

namespace tsn::graphics {

class Texture {
 public:
  Texture() = default;
  // Empty without a device, for an image of no pixels, or when the device refuses.
  explicit Texture(const image::Image& image);
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  ID3D11ShaderResourceView* view() const { return view_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool empty() const { return view_ == nullptr; }

 private:
  void releaseView();

  ID3D11ShaderResourceView* view_ = nullptr;  // the only reference to the texture
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace tsn::graphics

#pragma once
// A decoded picture: what the image codec gives and a texture is made from.

#include <cstdint>
#include <vector>

namespace tsn::image {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, 4 bytes each, rows of width x 4 bytes
};

}  // namespace tsn::image

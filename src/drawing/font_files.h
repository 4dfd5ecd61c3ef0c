#pragma once
// The font files the build embeds (cmake/fonts.cmake), unmodified TTF bytes.
// They live for the whole load.

#include <cstdint>
#include <span>

namespace tsn::fonts {

enum FontFile : int {
  SansRegular = 0,  // PT Sans
  SansBold = 1,  // PT Sans Bold
  SerifBold = 2,  // PT Serif Bold
  IconsSolid = 3,  // Font Awesome 7 Free Solid
};

std::span<const std::uint8_t> fontFile(FontFile file);

}  // namespace tsn::fonts

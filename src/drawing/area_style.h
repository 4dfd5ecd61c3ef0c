#pragma once
// How a ground area is painted: the style every ground marking is built from.

#include <cstdint>

namespace tsn {

struct AreaStyle {
  std::uint32_t edge = 0;  // edge colour, alpha in the top byte
  std::uint32_t fill = 0;
  float width = 0.0f;  // edge width, inches
  std::int32_t fourthValue = 0;  // the marking's edge profile 0..5, passed on unchanged
  std::int32_t dashes = 0;  // 0 solid
};

}  // namespace tsn

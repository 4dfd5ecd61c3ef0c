#include "drawing/growable_buffer.h"

namespace tsn::graphics {

std::uint32_t grownCapacity(std::uint32_t capacity, std::uint32_t count) {
  if (count <= capacity && capacity != 0) return capacity;
  std::uint32_t grown = kFirstBufferCapacity;
  // Past 2^31 there is no doubling left; no flush holds that many.
  while (grown < count && grown < (1u << 31)) grown *= 2;
  return grown;
}

}  // namespace tsn::graphics

#pragma once
// The quad renderer: textured, coloured triangles on the screen (every text and
// screen shape, sampling the world atlas) and standing in the world (world
// texts), each optionally hidden where the game's world stands nearer. The
// pipeline is the Windows build's; its buffer's growth rule is platform-free.

#include <cstdint>

#include "drawing/pipelines.h"

namespace tsn::graphics {

inline constexpr std::uint64_t kFirstQuadBufferBytes = 24576;
// Uploads beyond this are refused rather than grown for.
inline constexpr std::uint64_t kLargestQuadBufferBytes = 64ull << 20;

// The vertex buffer's size for an upload of `needed` bytes when it has
// `current` bytes now: the larger of 24576 and `current`, doubled until it
// holds them; 0 when that would pass the largest size.
constexpr std::uint64_t grownQuadBufferBytes(std::uint64_t current, std::uint64_t needed) {
  if (needed > kLargestQuadBufferBytes) return 0;
  std::uint64_t size = current > kFirstQuadBufferBytes ? current : kFirstQuadBufferBytes;
  while (size < needed) size *= 2;
  return size;
}

// The one quad renderer of the load (Windows build).
TextDrawing& quadRenderer();
// Bytes its vertex buffer holds now (0 without a buffer).
std::uint64_t quadBufferBytes();

}  // namespace tsn::graphics

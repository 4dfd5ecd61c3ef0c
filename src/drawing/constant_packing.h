#pragma once
// What every pipeline does alike when it turns a record into shader constants:
// colours into 0..1 channels and the records' clamps. A clamp takes a NaN to its
// lower end, so no NaN reaches a shader and is blended into the game's picture.

#include <cmath>
#include <cstdint>

namespace tsn::graphics {

// One byte of a colour (red in the low byte) as 0..1.
constexpr float colourChannel(std::uint32_t colour, int channel) {
  return static_cast<float>((colour >> (8 * channel)) & 0xFFu) / 255.0f;
}

// Red, green and blue of a colour as 0..1, into three floats.
constexpr void colourToRgb(std::uint32_t colour, float* rgb) {
  for (int i = 0; i < 3; ++i) rgb[i] = colourChannel(colour, i);
}

// The value, or the floor when it is below it or NaN.
constexpr float atLeast(float floor, float value) { return value > floor ? value : floor; }

// The value held in lowest..highest; NaN gives the lowest.
constexpr float clampedTo(float value, float lowest, float highest) {
  if (!(value > lowest)) return lowest;
  return value < highest ? value : highest;
}

inline bool finite3(float x, float y, float z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Seconds since a pipeline's start as its shaders' clock, which wraps every hour
// so that a long session keeps its animations' float precision.
inline float shaderClock(double seconds) {
  if (!(seconds > 0.0)) return 0.0f;
  return static_cast<float>(std::fmod(seconds, 3600.0));
}

}  // namespace tsn::graphics

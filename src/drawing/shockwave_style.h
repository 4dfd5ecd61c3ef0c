#pragma once
// How a shockwave looks: five colours, then two layers of the glowing sheet,
// 35 words in all. The themes are constants held at 16-byte alignment.

#include <cstddef>
#include <cstdint>

namespace tsn::fx {

// One layer of the glowing sheet: its particle shape, the twelve values in the
// order of the glow sheet's style block, its colour and its opacity (the share of
// its particles drawn; not above 0: the layer is off).
struct SheetLayer {
  std::uint32_t particleShape;  // 0 soft dot, 1 noisy soft disc, 2 ragged blob
  float rebirthPeriod;
  float size;
  float growth;
  float outwardSpeed;  // a share of the front's speed
  float upwardSpeed;
  float swirlSpeed;
  float drag;
  float fall;
  float streakStretch;
  float brightness;
  float darkening;
  float flickerDepth;
  std::uint32_t colour;
  float opacity;
};
static_assert(sizeof(SheetLayer) == 60);

struct ShockwaveStyle {
  std::uint32_t warning;
  std::uint32_t hazard;
  std::uint32_t dark;    // the wave's outer foot band
  std::uint32_t sheet;   // bands, walls and the ring's fill
  std::uint32_t bright;  // the wave's inner foot band, the walls' second colour
  SheetLayer layers[2];
};
static_assert(sizeof(ShockwaveStyle) == 140);
static_assert(offsetof(ShockwaveStyle, layers) == 20);

}  // namespace tsn::fx

#pragma once
// The few curves the escort's fog, wall, lamps and sanity are shaped by. Plain
// float arithmetic in one order, so every copy of the squad gets the same bits.

#include "framework/area.h"  // tsn::smoothstep, which holds its argument to 0..1 first

namespace tsn::escort {

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace tsn::escort

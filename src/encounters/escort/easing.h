#pragma once
// The few curves the escort's fog, wall, lamps and sanity are shaped by. Plain
// float arithmetic in one order, so every copy of the squad gets the same bits.

namespace tsn::escort {

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// For s already within 0..1.
inline float smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace tsn::escort

#pragma once
// A darkness meter: it rises while the player stands where the encounter says
// darkness lies and falls otherwise, and a life is lost at its maximum. The
// encounters move the level themselves; the screen darkens with it.

namespace tsn {

struct Darkness {
  float rate = 0.0f;     // level per ms
  float maximum = 0.0f;  // where a life is lost
  float graceMs = 0.0f;  // ms in darkness before the level rises
  float msInDarkness = 0.0f;
  float level = 0.0f;

  // The black screen tint's alpha for a level: min(level, 1) x 255, truncated,
  // clamped in float (so no level converts out of range); NaN gives 0.
  static int tintAlpha(float level);
  // The whole screen tinted black at that alpha.
  static void drawTint(float level);
};

}  // namespace tsn

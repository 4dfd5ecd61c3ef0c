#pragma once
// The editor rows every attack kind shares: its scheduling, its telegraph and
// what may avoid it, and a fan's shape. Dear ImGui, render thread, inside the
// golem's editor window. Each row set holds what it edited within its clamps
// afterwards, so a value typed past a slider's range stays in range.

#include <cstdint>
#include <span>

#include "encounters/kitty_golem/attack.h"

namespace tsn::kitty_golem {

// A glyph of the icon font as a text item in the colour.
void iconText(const char* glyph, std::uint32_t colour);
// A square item as wide and tall as the font reserved at the cursor, for an
// icon drawn into it: its top left corner on the screen and its side.
struct IconSquare {
  float left;
  float top;
  float size;
};
IconSquare reserveIconSquare();
// The text shown while the last item is hovered, greyed out or not.
void tooltip(const char* text);
// A combo of the names on an enumerated field; a value of no such entry shows
// as the first until one is chosen. Returns the entry shown.
int editChoice(const char* label, std::int32_t& value, std::span<const char* const> names);

// Channel, priority, the golem's health window, the cooldowns, the most times
// and the aftercast; then clampTiming.
void editScheduling(Timing& timing);
// The telegraph's time, the stagger (when the kind has one) and what may avoid
// it; then clampTiming.
void editTelegraph(Timing& timing, bool showStagger);
// The count (its slider up to `most`), the radial copies, the direction and the
// spread. The kind clamps the fan with its own most afterwards, which may be
// above the slider's.
void editFan(Fan& fan, const char* countLabel, std::int32_t most);

}  // namespace tsn::kitty_golem

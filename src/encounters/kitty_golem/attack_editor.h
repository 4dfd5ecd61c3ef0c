#pragma once
// The editor rows every attack kind shares: its scheduling, its telegraph and
// what may avoid it, and a fan's shape. Dear ImGui, render thread, inside the
// golem's editor window. Each row set holds what it edited within its clamps
// afterwards, so a value typed past a slider's range stays in range.

#include <cstdint>

#include "encounters/kitty_golem/attack.h"

namespace tsn::kitty_golem {

// A glyph of the icon font as a text item in the colour.
void iconText(const char* glyph, std::uint32_t colour);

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

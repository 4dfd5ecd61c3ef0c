#pragma once
// The squad's difficulty: the commander's settings applied to the running encounter.

namespace tsn {
class Encounter;
}

namespace tsn::difficulty {

void sync(Encounter* encounter);
// The squad plays with the commander's edited values rather than the
// encounter's own.
bool isCustom();
// The difficulty panel, inside the encounter's "Gameplay settings" section.
void drawSettings(Encounter* encounter);

}  // namespace tsn::difficulty

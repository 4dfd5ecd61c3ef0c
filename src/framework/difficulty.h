#pragma once
// The squad's difficulty: one for the whole squad, "tsn" (the encounter's own
// gameplay settings and lives) or "custom" (the commander's edited values). Only
// the commander edits it; the lobby carries it keyed by the boss's species, and
// every frame each copy applies what the lobby holds for the loaded encounter.
// Solo encounters have none. Render thread only.

namespace tsn {
class Encounter;
}

namespace tsn::difficulty {

// Once a frame with the loaded encounter, or null, before its tick: applies the
// commander's settings when they or the encounter changed.
void sync(Encounter* encounter);
// The squad plays with the commander's edited values rather than the
// encounter's own.
bool isCustom();
// The difficulty panel, inside the encounter's "Gameplay settings" section.
void drawSettings(Encounter* encounter);
// Forgets what was applied last, so the next sync applies at once (the
// encounters are about to be destroyed).
void forget();

}  // namespace tsn::difficulty

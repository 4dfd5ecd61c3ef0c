#pragma once
// Which encounter the player stands at, and the in-world marker that turns it on.

namespace tsn {
class Encounter;
}

namespace tsn::staging {

void update(float dtMs);
// The encounter to run: enabled, staged and on its map; null otherwise.
Encounter* activeEncounter();
void drawMarker(int moment);
// The options panel's "TSN Enabled" checkbox.
void drawEnabledOption();

}  // namespace tsn::staging

#pragma once
// Which encounter the player stands at, and the in-world marker that turns the
// system on. Every encounter has a staging area, a circle on one map, with a
// marker in it: two seconds on the marker (or the "TSN Enabled" checkbox) turn
// the system on or off. While it is on, the encounter whose area the player
// entered last is the staged one, and runs while the player stays on its map;
// entering the area of a boss that has no encounter forgets it. The marker is a
// disc on the ground and, above it, a panel whose lower lines fold out as the
// player comes near. Render thread only.

#include <cstdint>
#include <span>
#include <string>

#include <glm/vec2.hpp>

namespace tsn {
class Encounter;
}

namespace tsn::staging {

// Once a frame while in gameplay, before the combat check.
void update(float dtMs);
// The encounter to run: enabled, staged and on its map; null otherwise.
Encounter* activeEncounter();
bool isEnabled();
// Turning it off forgets the staged encounter.
void setEnabled(bool enabled);
// The disc at moment 0, the panel at moment 3; nothing at the others.
void drawMarker(int moment);
// The options panel's "TSN Enabled" checkbox.
void drawEnabledOption();
// Off, nothing staged, nobody at any marker: before the encounters are destroyed.
void forget();

// A line of the panel as moment 3 draws it.
struct PanelLine {
  std::string text;
  std::uint32_t colour = 0;  // its alpha faded with the panel
  float size = 0.0f;
  int family = 0;
  glm::vec2 offset{0.0f};  // pixels from the point above the marker
};
// The panel's lines as drawn now, the title first; lines folded away are left
// out, and there are none while no panel shows.
std::span<const PanelLine> panelLines();

}  // namespace tsn::staging

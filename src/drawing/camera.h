#pragma once
// The camera, rebuilt each frame from MumbleLink.

namespace tsn::graphics {

void updateCamera(const void* mumbleLink);
// True while the game's world map is open.
bool isMapOpen();

}  // namespace tsn::graphics

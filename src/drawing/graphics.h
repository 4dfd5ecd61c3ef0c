#pragma once
// The pipelines and the state around the addon's drawing in the game's frame.

namespace tsn::graphics {

// Render thread: creates every pipeline and font in their fixed order.
void startGraphics(const void* mumbleLink);
void stopGraphics();
// Flushes the moment's queued drawing and gives the game its state back.
void endMoment();

}  // namespace tsn::graphics

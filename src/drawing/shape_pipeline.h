#pragma once
// Plain coloured triangles in world coordinates, colours per vertex, hidden
// where the game's world stands in front of them: the walls of fog and turn
// columns that drawWallSegment makes. Windows build only.

#include <cstdint>

#include "drawing/pipelines.h"

namespace tsn::graphics {

// The one shape pipeline of the load.
ShapeDrawing& shapePipeline();
// Vertices the pipeline's buffer holds now (0 without a buffer).
std::uint32_t shapeCapacity();

}  // namespace tsn::graphics

#pragma once
// The path a piece travels between two squares, straight or a knight's L with a
// rounded corner, and the arrow of ground markings drawn along it. Positions in
// world inches (z down). The training golem's orbs borrow the arrow.

#include <vector>

#include <glm/vec3.hpp>

#include "drawing/area_style.h"
#include "framework/area.h"

namespace tsn::mursaat_overseer {

struct MovePath {
  glm::vec3 start{0.0f};
  glm::vec3 corner{0.0f};  // only read when the path bends
  bool bends = false;      // two legs meeting at the corner at a right angle
  glm::vec3 end{0.0f};
  float radius = 0.0f;     // of the rounded corner, a quarter circle

  // Bending: from the start to where the arc begins; straight: the whole path.
  float firstLegLength() const;
  float length() const;
  // The centre of the corner's quarter circle.
  glm::vec3 arcCentre() const;
  // The point at a distance along the path, for 0 <= distance <= length().
  glm::vec3 pointAt(float distance) const;
};

struct ArrowParams {
  float width;  // of the shaft
  float head;   // the side of the arrowhead
  float start;  // where along the path the shaft begins
};

// The arrow's shapes in order: the shaft (one piece, or dashes when separate),
// the rounded corner when the path bends, then the head with its tip on the end.
// Joined pieces overlap by a margin from the style's edge width, so their union
// shows no seams.
std::vector<Area> pathAreas(const MovePath& path, const ArrowParams& params, float styleWidth,
                            bool separate);
// The same appended to a buffer of the caller's, for one drawing every frame.
void appendPathAreas(const MovePath& path, const ArrowParams& params, float styleWidth,
                     bool separate, std::vector<Area>& areas);
// Queued as ground markings at a reach of 120: each on its own when separate,
// else as one union marking.
void drawPathArrows(const MovePath& path, const ArrowParams& params, const AreaStyle& style,
                    bool separate);
// The same built in a buffer of the caller's, for one drawing every frame.
void drawPathArrows(const MovePath& path, const ArrowParams& params, const AreaStyle& style,
                    bool separate, std::vector<Area>& room);

}  // namespace tsn::mursaat_overseer

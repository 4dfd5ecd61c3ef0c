#pragma once
// Where an encounter is staged: a constant record per encounter.

#include <cstdint>

namespace tsn {

struct StagingArea {
  std::uint32_t mapId;
  float centreX, centreY;
  float radius;
  float markerRange;
  float markerX, markerY, markerZ;
  const char* hint;
  const char* description;
};

}  // namespace tsn

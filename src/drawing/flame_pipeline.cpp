#include "drawing/flame_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

// Judged after the clamps, which take a NaN or a negative infinity to 0.
template <class Item>
bool drawable(const Item& item) {
  return finite3(item.base[0], item.base[1], item.base[2]) && !std::isinf(item.width) &&
         !std::isinf(item.height);
}

template <class Record, class Item>
std::uint32_t pack(std::span<const Record> records, FlameConstants& constants,
                   Item (*item)(const Record&)) {
  std::uint32_t packed = 0;
  const std::size_t count = std::min<std::size_t>(records.size(), kFlameBatch);
  for (std::size_t i = 0; i < count; ++i) {
    const Item packedItem = item(records[i]);
    if (!drawable(packedItem)) continue;
    std::memcpy(constants.items[packed++], &packedItem, sizeof packedItem);
  }
  return packed;
}

}  // namespace

FlameItem flameItem(const Flame& flame) {
  FlameItem item{};
  std::memcpy(item.base, &flame.base[0], sizeof item.base);
  item.height = atLeast(0.0f, flame.height);
  colourToRgb(flame.innerColour, item.inner);
  item.intensity = atLeast(0.0f, flame.intensity);
  colourToRgb(flame.outerColour, item.outer);
  item.width = atLeast(0.0f, flame.width);
  return item;
}

SmokeItem smokeItem(const SmokePlume& plume) {
  SmokeItem item{};
  std::memcpy(item.base, &plume.base[0], sizeof item.base);
  item.height = atLeast(0.0f, plume.height);
  colourToRgb(plume.colour, item.colour);
  item.opacity = clampedTo(plume.opacity, 0.0f, 1.0f);
  item.drift[0] = plume.drift.x;
  item.drift[1] = plume.drift.y;
  item.width = atLeast(0.0f, plume.width);
  item.time = atLeast(0.0f, plume.time);
  return item;
}

FlameConstants flameConstants(const Camera& view, const MomentState& moment, double seconds) {
  FlameConstants constants{};
  std::memcpy(constants.viewProjection, &view.viewProjection[0][0], sizeof constants.viewProjection);
  std::memcpy(constants.cameraPosition, &view.position[0], sizeof constants.cameraPosition);
  constants.farPlane = moment.farPlane;
  std::memcpy(constants.cameraForward, &view.forward[0], sizeof constants.cameraForward);
  constants.clock = shaderClock(seconds);
  return constants;
}

std::uint32_t packFlames(std::span<const Flame> flames, FlameConstants& constants) {
  return pack(flames, constants, &flameItem);
}

std::uint32_t packSmoke(std::span<const SmokePlume> plumes, FlameConstants& constants) {
  return pack(plumes, constants, &smokeItem);
}

}  // namespace tsn::graphics

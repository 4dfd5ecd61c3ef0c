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
  return finite(glm::vec3(item.base[0], item.base[1], item.base[2])) && !std::isinf(item.width) &&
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
  item.height = atLeast(flame.height, 0.0f);
  colourToRgb(flame.innerColour, item.inner);
  item.intensity = atLeast(flame.intensity, 0.0f);
  colourToRgb(flame.outerColour, item.outer);
  item.width = atLeast(flame.width, 0.0f);
  return item;
}

SmokeItem smokeItem(const SmokePlume& plume) {
  SmokeItem item{};
  std::memcpy(item.base, &plume.base[0], sizeof item.base);
  item.height = atLeast(plume.height, 0.0f);
  colourToRgb(plume.colour, item.colour);
  item.opacity = within(plume.opacity, 0.0f, 1.0f);
  item.drift[0] = plume.drift.x;
  item.drift[1] = plume.drift.y;
  item.width = atLeast(plume.width, 0.0f);
  item.time = atLeast(plume.time, 0.0f);
  return item;
}

FlameConstants flameConstants(const Camera& view, const MomentState& moment, double seconds) {
  FlameConstants constants{};
  putCamera(constants, view, moment.farPlane);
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

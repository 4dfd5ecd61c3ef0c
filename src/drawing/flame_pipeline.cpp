/*
 * Turns flames and smoke plumes into constant-buffer contents without touching the device. A
 * zeroed block is given its camera and clock first, then its items are filled from the front by
 * one shared packing loop. Each record must pass a test of its base and extents before its values
 * are clamped one by one, and the count handed back tells the draw how many slots to read.
 */
#include "drawing/flame_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

// What flames and plumes say when one of their values cannot reach the shaders as given.
InputCause flameGeometry{"A flame's base, or its width or height (as an infinity)",
                         "the flame is not drawn"};
InputCause flameExtent{"A flame's width or height", "it is drawn with 0 instead"};
InputCause flameIntensity{"A flame's intensity", "it is drawn with 0 instead"};
InputCause smokeGeometry{"A smoke plume's base, or its width or height (as an infinity)",
                         "the plume is not drawn"};
InputCause smokeExtent{"A smoke plume's width or height", "it is drawn with 0 instead"};
InputCause smokeDrift{"A smoke plume's drift", "it is drawn with 0 instead"};
InputCause smokeTime{"A smoke plume's time", "it is drawn with 0 instead"};
InputCause smokeOpacity{"A smoke plume's opacity", "it is drawn with 0 instead"};

// A width or height of NaN or below 0 is clamped to 0 and drawn as nothing; an
// infinite one cannot be drawn at all.
bool bounded(float extent) { return extent != std::numeric_limits<float>::infinity(); }

// NaN and minus infinity pass this test as a width or height, because the clamps later turn them
// into 0; only plus infinity rejects the record.
template <class Record>
bool drawableRecord(const Record& record, InputCause& cause) {
  return drawable(finite(record.base) && bounded(record.width) && bounded(record.height), cause);
}
bool drawableRecord(const Flame& flame) { return drawableRecord(flame, flameGeometry); }
bool drawableRecord(const SmokePlume& plume) { return drawableRecord(plume, smokeGeometry); }

// The function given as item picks the layout. Both item types are 48 bytes, exactly one slot of
// 12 floats; a larger one would spill into the next slot.
template <class Record, class Item>
std::uint32_t pack(std::span<const Record> records, FlameConstants& constants,
                   Item (*item)(const Record&)) {
  std::uint32_t packed = 0;
  // Records after the 64th are ignored, not carried over, so a caller with more has to split them.
  const std::size_t count = std::min<std::size_t>(records.size(), kFlameBatch);
  for (std::size_t i = 0; i < count; ++i) {
    if (!drawableRecord(records[i])) continue;
    const Item packedItem = item(records[i]);
    // The slot index advances only for kept records, which leaves no gaps: if the second of three
    // is rejected, the first and third fill slots 0 and 1 and the result is 2.
    std::memcpy(constants.items[packed++], &packedItem, sizeof packedItem);
  }
  return packed;
}

}  // namespace

FlameItem flameItem(const Flame& flame) {
  FlameItem item{};
  std::memcpy(item.base, &flame.base[0], sizeof item.base);
  item.height = atLeast(flame.height, 0.0f, flameExtent);
  colourToRgb(flame.innerColour, item.inner);
  item.intensity = atLeast(flame.intensity, 0.0f, flameIntensity);
  colourToRgb(flame.outerColour, item.outer);
  item.width = atLeast(flame.width, 0.0f, flameExtent);
  return item;
}

SmokeItem smokeItem(const SmokePlume& plume) {
  SmokeItem item{};
  std::memcpy(item.base, &plume.base[0], sizeof item.base);
  item.height = atLeast(plume.height, 0.0f, smokeExtent);
  colourToRgb(plume.colour, item.colour);
  item.opacity = within(plume.opacity, 0.0f, 1.0f, smokeOpacity);
  // Drift may point either way, so negative values are kept and only values that are not finite
  // are replaced.
  const glm::vec2 drift = passed(plume.drift, smokeDrift);
  item.drift[0] = drift.x;
  item.drift[1] = drift.y;
  item.width = atLeast(plume.width, 0.0f, smokeExtent);
  item.time = atLeast(plume.time, 0.0f, smokeTime);
  return item;
}

FlameConstants flameConstants(const Camera& view, const MomentState& moment, double seconds) {
  FlameConstants constants{};
  putCamera(constants, view, moment.farPlane);
  // Wrapping keeps the float's steps fine however long the pipeline lives: 3725 seconds arrive as
  // 125.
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

#include "drawing/glow_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

float unit(float value) { return within(value, 0.0f, 1.0f); }

// Writes words by their byte offset in the item, as the shaders read them.
class ItemWriter {
 public:
  explicit ItemWriter(GlowItem& item) : item_(item) { item_ = GlowItem{}; }
  void at(std::size_t offset, float value) { item_.words[offset / 4] = value; }
  void at(std::size_t offset, const glm::vec3& v) {
    at(offset, v.x);
    at(offset + 4, v.y);
    at(offset + 8, v.z);
  }
  // Red, green and blue as 0..1; the alpha byte is not used.
  void colourAt(std::size_t offset, std::uint32_t colour) {
    at(offset, static_cast<float>(colour & 0xFFu) / 255.0f);
    at(offset + 4, static_cast<float>((colour >> 8) & 0xFFu) / 255.0f);
    at(offset + 8, static_cast<float>((colour >> 16) & 0xFFu) / 255.0f);
  }

 private:
  GlowItem& item_;
};

float seedOf(std::uint32_t seed) { return static_cast<float>(seed & 0xFFFFFFu); }

// Drawn records in order; the rest of the batch is left out.
template <class Record, class Pack>
std::size_t packAll(std::span<const Record> records, GlowItems items, Pack pack) {
  std::size_t count = 0;
  for (const Record& record : records.first(std::min(records.size(), kGlowBatch))) {
    if (pack(record, items[count])) ++count;
  }
  return count;
}

// What a skin's and a splat set's placements share: the placement, its colour
// and the values that are clamped alike. Offsets 84, 92 and 100 are the kind's.
bool packPlacement(const GlowInstance& placement, ItemWriter& item) {
  if (!finite(placement.placement)) return false;
  for (std::size_t i = 0; i < 16; ++i) item.at(i * 4, placement.placement[i]);
  item.colourAt(64, placement.colour);
  item.at(76, atLeast(placement.intensity, 0.0f));
  item.at(80, unit(placement.opacity));
  item.at(88, seedOf(placement.seed));
  item.at(96, within(placement.tail, 0.0f, 0.99f));
  item.at(104, atLeast(placement.width, 0.0f));
  item.at(108, atLeast(placement.jitter, 0.0f));
  item.at(112, static_cast<float>(placement.mode));
  // Only the fraction is used; a NaN or infinite phase has none.
  const float phase = placement.phase - std::floor(placement.phase);
  item.at(116, finite(phase) ? phase : 0.0f);
  item.at(120, atLeast(placement.modeAmount, 0.0f));
  item.at(124, within(placement.jitterRate, 0.0f, 3.0f));
  return true;
}

}  // namespace

float glowClock(double secondsSinceCreate) { return shaderClock(secondsSinceCreate); }

GlowHeader glowHeader(const Camera& view, float farPlane, int targetWidth, int targetHeight,
                      float clock, bool doubled) {
  GlowHeader header{};
  putCamera(header, view, farPlane);
  header.clock = clock;
  header.targetWidth = static_cast<float>(targetWidth);
  header.targetHeight = static_cast<float>(targetHeight);
  header.passMode = doubled ? 2.0f : 1.0f;
  return header;
}

std::size_t packGlowItems(std::span<const GlowLine> records, GlowItems items) {
  return packAll(records, items, [](const GlowLine& line, GlowItem& out) {
    if (!finite(line.from) || !finite(line.to) || !finite(line.width)) return false;
    ItemWriter item(out);
    item.at(0, line.from);
    item.at(12, atLeast(line.width, 0.0f));
    item.at(16, line.to);
    item.at(28, atLeast(line.intensity, 0.0f));
    item.colourAt(32, line.colour);
    item.at(44, unit(line.opacity));
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowCircle> records, GlowItems items) {
  return packAll(records, items, [](const GlowCircle& circle, GlowItem& out) {
    // The orientation places the arc like a point does.
    if (!finite(circle.centre) || !finite(circle.orientation) || !finite(circle.radius) ||
        !finite(circle.width)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, circle.centre);
    item.at(12, atLeast(circle.radius, 1.0f));
    item.at(16, circle.orientation.x);
    item.at(20, circle.orientation.y);
    item.at(24, atLeast(circle.width, 0.0f));
    item.at(28, static_cast<float>(circle.pattern & 15u));
    item.colourAt(32, circle.colour);
    item.at(44, atLeast(circle.intensity, 0.0f));
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowBand> records, GlowItems items) {
  return packAll(records, items, [](const GlowBand& band, GlowItem& out) {
    if (!finite(band.centre) || !finite(band.radius) || !finite(band.height)) return false;
    ItemWriter item(out);
    item.at(0, band.centre);
    item.at(12, atLeast(band.radius, 1.0f));
    item.at(16, atLeast(band.height, 1.0f));
    item.at(20, atLeast(band.intensity, 0.0f));
    item.at(24, unit(band.opacity));
    item.colourAt(32, band.colour);
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowWall> records, GlowItems items) {
  return packAll(records, items, [](const GlowWall& wall, GlowItem& out) {
    if (!finite(wall.centre) || !finite(wall.radius) || !finite(wall.height) ||
        !finite(wall.thickness)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, wall.centre);
    item.at(12, atLeast(wall.radius, 1.0f));
    item.at(16, atLeast(wall.height, 1.0f));
    item.at(20, atLeast(wall.thickness, 0.0f));
    item.at(24, atLeast(wall.firstIntensity, 0.0f));
    item.at(28, unit(wall.firstOpacity));
    item.colourAt(32, wall.firstColour);
    item.at(44, unit(wall.secondOpacity));
    item.colourAt(48, wall.secondColour);
    // Only floored: the callers drive the foam brighter than 1.
    item.at(60, atLeast(wall.secondIntensity, 0.0f));
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowSheet> records, GlowItems items) {
  return packAll(records, items, [](const GlowSheet& sheet, GlowItem& out) {
    if (!finite(sheet.centre) || !finite(sheet.lowerHeight) || !finite(sheet.upperHeight)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, sheet.centre);
    item.at(12, atLeast(sheet.speed, 1.0f));
    item.at(16, atLeast(sheet.elapsed, 0.0f));
    item.at(20, atLeast(sheet.range, 0.0f));
    item.at(24, seedOf(sheet.seed));
    item.at(28, unit(sheet.opacity));
    item.colourAt(32, sheet.colour);
    item.at(44, atLeast(sheet.intensity, 0.0f));
    item.at(48, sheet.lowerHeight);
    item.at(52, std::max(sheet.lowerHeight, sheet.upperHeight));
    item.at(56, unit(sheet.frontStrength));
    item.at(60, static_cast<float>(sheet.particleShape));
    item.at(64, atLeast(sheet.rebirthPeriod, 0.01f));
    item.at(68, atLeast(sheet.size, 0.0f));
    item.at(72, atLeast(sheet.growth, 0.0f));
    item.at(76, sheet.outwardSpeed);
    item.at(80, sheet.upwardSpeed);
    item.at(84, atLeast(sheet.swirlSpeed, 0.0f));
    item.at(88, atLeast(sheet.drag, 0.0f));
    item.at(92, sheet.fall);
    item.at(96, atLeast(sheet.streakStretch, 0.0f));
    item.at(100, atLeast(sheet.brightness, 0.0f));
    item.at(104, unit(sheet.darkening));
    item.at(108, unit(sheet.flickerDepth));
    return true;
  });
}

std::size_t packGlowItems(const pack_format::Skin& skin, std::span<const GlowInstance> placements,
                          GlowItems items) {
  const float outlines = static_cast<float>(skinOutlines(skin));
  return packAll(placements, items, [&](const GlowInstance& placement, GlowItem& out) {
    ItemWriter item(out);
    if (!packPlacement(placement, item)) return false;
    item.at(84, outlines);
    item.at(92, static_cast<float>(skin.triangleCount));
    item.at(100, static_cast<float>(skin.vertexCount));
    return true;
  });
}

std::size_t packGlowItems(const pack_format::Splats& splats,
                          std::span<const GlowInstance> placements, GlowItems items) {
  return packAll(placements, items, [&](const GlowInstance& placement, GlowItem& out) {
    ItemWriter item(out);
    if (!packPlacement(placement, item)) return false;
    item.at(84, atLeast(placement.drift, 0.0f));
    item.at(92, static_cast<float>(splats.count));
    return true;
  });
}

std::uint32_t skinOutlines(const pack_format::Skin& skin) {
  return std::min(skin.outlineCount, skin.triangleCount);
}

std::uint64_t skinCoverVertices(const pack_format::Skin& skin, std::size_t placements) {
  return std::uint64_t{placements} * skin.triangleCount * 3;
}

std::uint64_t skinOutlineVertices(const pack_format::Skin& skin, std::size_t placements,
                                  bool doubled) {
  return std::uint64_t{placements} * skinOutlines(skin) * (doubled ? 12 : 6);
}

std::uint64_t splatVertices(const pack_format::Splats& splats, std::size_t placements) {
  return std::uint64_t{placements} * splats.count * 6;
}

}  // namespace tsn::graphics

/*
 * Packs glow records into the 128-byte items that the vertex shaders read from the constant
 * buffer, and works out the header and vertex counts that go with them. Each packing overload
 * gives packAll a function that first rejects a record with unusable geometry, then writes the
 * other values, bounded, at fixed byte offsets that have to agree with that kind's shader. A value
 * that cannot be used is reported through one of the InputCause objects below, which pair what was
 * wrong with what happens instead. Nothing here touches the device: the caller uploads the items
 * and issues the draw.
 */
#include "drawing/glow_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/constant_packing.h"

namespace tsn::graphics {
namespace {

// What each kind says when one of its values cannot reach the shaders as given.
InputCause lineGeometry{"A glow line's end or width", "the line is not drawn"};
InputCause lineIntensity{"A glow line's intensity", "the line is drawn with 0 instead"};
InputCause lineOpacity{"A glow line's opacity", "the line is drawn with 0 instead"};
InputCause circleGeometry{"A glow emblem's centre, orientation, radius or width",
                          "the emblem is not drawn"};
InputCause circleIntensity{"A glow emblem's intensity", "the emblem is drawn with 0 instead"};
InputCause bandGeometry{"A glow band's centre, radius or height", "the band is not drawn"};
InputCause bandIntensity{"A glow band's intensity", "the band is drawn with 0 instead"};
InputCause bandOpacity{"A glow band's opacity", "the band is drawn with 0 instead"};
InputCause wallGeometry{"A glow wall's centre, radius, height or thickness", "the wall is not drawn"};
InputCause wallIntensity{"A glow wall's intensity", "the wall is drawn with 0 instead"};
InputCause wallOpacity{"A glow wall's opacity", "the wall is drawn with 0 instead"};
InputCause sheetGeometry{"A glow sheet's centre or heights", "the sheet is not drawn"};
// The replacement each text names has to match the lower bound the sheet packer passes: 1 for this
// speed, 0.01 for the rebirth period, 0 for an opacity. A changed bound needs its text changed
// too.
InputCause sheetSpeed{"A glow sheet's front speed", "the sheet is drawn with 1 instead"};
InputCause sheetElapsed{"A glow sheet's elapsed time", "the sheet is drawn with 0 instead"};
InputCause sheetRange{"A glow sheet's range", "the sheet is drawn with 0 instead"};
InputCause sheetOpacity{"A glow sheet's opacity", "the sheet is drawn with 0 instead"};
InputCause sheetIntensity{"A glow sheet's intensity", "the sheet is drawn with 0 instead"};
InputCause sheetStrength{"A glow sheet's front strength", "the sheet is drawn with 0 instead"};
InputCause sheetRebirth{"A glow sheet's rebirth period", "the sheet is drawn with 0.01 instead"};
InputCause sheetSize{"A glow sheet's particle size or growth", "the sheet is drawn with 0 instead"};
InputCause sheetMotion{"A glow sheet's outward, upward or swirl speed, drag or fall",
                       "the sheet is drawn with 0 instead"};
InputCause sheetLook{"A glow sheet's streak stretch, brightness, darkening or flicker depth",
                     "the sheet is drawn with 0 instead"};
InputCause placementGeometry{"A skin's or splat set's placement", "that placement is not drawn"};
InputCause placementLight{"A skin's or splat set's intensity or opacity",
                          "that placement is drawn with 0 instead"};
InputCause placementMotion{
    "A skin's or splat set's drift, tail, width, jitter, jitter rate, phase or mode amount",
    "that placement is drawn with 0 instead"};

InputCause packData{"A value of a skin's or splat set's records", "it is drawn as 0"};

// Bounds a share such as an opacity to 0..1, so 1.5 is sent as 1 and -0.2 as 0.
float unit(float value, InputCause& cause) { return within(value, 0.0f, 1.0f, cause); }

// Writes words by their byte offset in the item, as the shaders read them.
class ItemWriter {
 public:
  // Clears all 32 words first, so the offsets a kind does not write read as 0 whatever the slot
  // held before.
  explicit ItemWriter(GlowItem& item) : item_(item) { item_ = GlowItem{}; }
  // The offset counts bytes and has to be a multiple of 4, at most 124: offset 44 lands in
  // words[11].
  void at(std::size_t offset, float value) { item_.words[offset / 4] = value; }
  // Fills three words, so a vector at offset 0 leaves offset 12 for a scalar such as a width or
  // radius.
  void at(std::size_t offset, const glm::vec3& v) {
    at(offset, v.x);
    at(offset + 4, v.y);
    at(offset + 8, v.z);
  }
  // Red, green and blue as 0..1; the alpha byte is not used.
  void colourAt(std::size_t offset, std::uint32_t colour) {
    // Red sits in the lowest byte: 0xFF8040 gives red 64 / 255, about 0.25, green about 0.5 and
    // blue 1.
    at(offset, static_cast<float>(colour & 0xFFu) / 255.0f);
    at(offset + 4, static_cast<float>((colour >> 8) & 0xFFu) / 255.0f);
    at(offset + 8, static_cast<float>((colour >> 16) & 0xFFu) / 255.0f);
  }

 private:
  GlowItem& item_;
};

// A float holds whole numbers exactly up to 2^24, so the low 24 bits reach the shader unrounded.
// Seeds that differ only in their top byte become the same seed.
float seedOf(std::uint32_t seed) { return static_cast<float>(seed & 0xFFFFFFu); }

// Drawn records in order; the rest of the batch is left out.
template <class Record, class Pack>
std::size_t packAll(std::span<const Record> records, GlowItems items, Pack pack) {
  std::size_t count = 0;
  // first() must not be asked for more than the span holds, hence the smaller of the two: 10
  // records give 10, 100 give 64.
  for (const Record& record : records.first(std::min(records.size(), kGlowBatch))) {
    // The count is also the next free slot. A rejected record does not advance it, so the record
    // after it takes the same slot: with the second of three rejected, the items hold the first
    // and third and 2 is returned.
    if (pack(record, items[count])) ++count;
  }
  return count;
}

// What a skin's and a splat set's placements share: the placement, its colour
// and the values that are clamped alike. Offsets 84, 92 and 100 are the kind's.
bool packPlacement(const GlowInstance& placement, ItemWriter& item) {
  // Tested before any word is written; returning false makes packAll give this slot to the next
  // placement.
  if (!drawable(finite(placement.placement), placementGeometry)) return false;
  // The sixteen matrix values take offsets 0 to 60 in the order they are stored, which puts the
  // colour at 64.
  for (std::size_t i = 0; i < 16; ++i) item.at(i * 4, placement.placement[i]);
  item.colourAt(64, placement.colour);
  item.at(76, atLeast(placement.intensity, 0.0f, placementLight));
  item.at(80, unit(placement.opacity, placementLight));
  item.at(88, seedOf(placement.seed));
  item.at(96, within(placement.tail, 0.0f, 0.99f, placementMotion));
  item.at(104, atLeast(placement.width, 0.0f, placementMotion));
  item.at(108, atLeast(placement.jitter, 0.0f, placementMotion));
  item.at(112, static_cast<float>(placement.mode));
  // Only the fraction is used; a NaN or infinite phase has none.
  const float phase = passed(placement.phase, placementMotion);
  // Subtracting the floor wraps negative phases upwards as well: 2.75 and -0.25 both become 0.75.
  item.at(116, phase - std::floor(phase));
  item.at(120, atLeast(placement.modeAmount, 0.0f, placementMotion));
  item.at(124, within(placement.jitterRate, 0.0f, 3.0f, placementMotion));
  return true;
}

}  // namespace

float glowClock(double secondsSinceCreate) { return shaderClock(secondsSinceCreate); }

GlowHeader glowHeader(const Camera& view, float farPlane, int targetWidth, int targetHeight,
                      float clock, bool doubled) {
  // The braces zero the header, which covers the reserved word that no line below names.
  GlowHeader header{};
  putCamera(header, view, farPlane);
  header.clock = clock;
  header.targetWidth = static_cast<float>(targetWidth);
  header.targetHeight = static_cast<float>(targetHeight);
  // Has to agree with the flag given to skinOutlineVertices, which counts 12 vertices a triangle
  // instead of 6 when the outlines are doubled.
  header.passMode = doubled ? 2.0f : 1.0f;
  return header;
}

std::size_t packGlowItems(std::span<const GlowLine> records, GlowItems items) {
  return packAll(records, items, [](const GlowLine& line, GlowItem& out) {
    // A bad end or width loses the whole line, since no replacement would put it in the right
    // place. A bad intensity or opacity is replaced further down, and the line still takes an
    // item.
    if (!drawable(finite(line.from) && finite(line.to) && finite(line.width), lineGeometry)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, line.from);
    // The width is known to be finite by now, so only the lower bound is left to apply and no
    // cause is passed.
    item.at(12, atLeast(line.width, 0.0f));
    item.at(16, line.to);
    item.at(28, atLeast(line.intensity, 0.0f, lineIntensity));
    item.colourAt(32, line.colour);
    item.at(44, unit(line.opacity, lineOpacity));
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowCircle> records, GlowItems items) {
  return packAll(records, items, [](const GlowCircle& circle, GlowItem& out) {
    // The orientation places the arc like a point does.
    if (!drawable(finite(circle.centre) && finite(circle.orientation) && finite(circle.radius) &&
                      finite(circle.width),
                  circleGeometry)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, circle.centre);
    item.at(12, atLeast(circle.radius, 1.0f));
    item.at(16, circle.orientation.x);
    item.at(20, circle.orientation.y);
    item.at(24, atLeast(circle.width, 0.0f));
    // Keeps the low four bits, so the shader gets a pattern from 0 to 15: 18 arrives as 2.
    item.at(28, static_cast<float>(circle.pattern & 15u));
    item.colourAt(32, circle.colour);
    // Offset 44 holds the opacity in a line's item but the intensity here; the layouts differ from
    // kind to kind, so an offset cannot be carried over from another packer.
    item.at(44, atLeast(circle.intensity, 0.0f, circleIntensity));
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowBand> records, GlowItems items) {
  return packAll(records, items, [](const GlowBand& band, GlowItem& out) {
    if (!drawable(finite(band.centre) && finite(band.radius) && finite(band.height), bandGeometry)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, band.centre);
    // Radius and height are raised to at least 1, zero and negative values included, so the band
    // keeps some extent.
    item.at(12, atLeast(band.radius, 1.0f));
    item.at(16, atLeast(band.height, 1.0f));
    item.at(20, atLeast(band.intensity, 0.0f, bandIntensity));
    item.at(24, unit(band.opacity, bandOpacity));
    // Offset 28 is skipped and stays 0, which starts the colour on a 16-byte boundary as in the
    // other plain kinds.
    item.colourAt(32, band.colour);
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowWall> records, GlowItems items) {
  return packAll(records, items, [](const GlowWall& wall, GlowItem& out) {
    if (!drawable(finite(wall.centre) && finite(wall.radius) && finite(wall.height) &&
                      finite(wall.thickness),
                  wallGeometry)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, wall.centre);
    item.at(12, atLeast(wall.radius, 1.0f));
    item.at(16, atLeast(wall.height, 1.0f));
    item.at(20, atLeast(wall.thickness, 0.0f));
    item.at(24, atLeast(wall.firstIntensity, 0.0f, wallIntensity));
    item.at(28, unit(wall.firstOpacity, wallOpacity));
    item.colourAt(32, wall.firstColour);
    // The two layers are not laid out alike: the first has intensity, opacity, colour at 24, 28
    // and 32, the second has opacity, colour, intensity at 44, 48 and 60.
    item.at(44, unit(wall.secondOpacity, wallOpacity));
    item.colourAt(48, wall.secondColour);
    // Only floored: the callers drive the foam brighter than 1.
    item.at(60, atLeast(wall.secondIntensity, 0.0f, wallIntensity));
    return true;
  });
}

std::size_t packGlowItems(std::span<const GlowSheet> records, GlowItems items) {
  return packAll(records, items, [](const GlowSheet& sheet, GlowItem& out) {
    if (!drawable(finite(sheet.centre) && finite(sheet.lowerHeight) && finite(sheet.upperHeight),
                  sheetGeometry)) {
      return false;
    }
    ItemWriter item(out);
    item.at(0, sheet.centre);
    item.at(12, atLeast(sheet.speed, 1.0f, sheetSpeed));
    item.at(16, atLeast(sheet.elapsed, 0.0f, sheetElapsed));
    item.at(20, atLeast(sheet.range, 0.0f, sheetRange));
    item.at(24, seedOf(sheet.seed));
    item.at(28, unit(sheet.opacity, sheetOpacity));
    item.colourAt(32, sheet.colour);
    item.at(44, atLeast(sheet.intensity, 0.0f, sheetIntensity));
    item.at(48, sheet.lowerHeight);
    // Keeps the upper height from lying below the lower one: 50 and 20 are sent as 50 and 50, a
    // sheet without height instead of one turned over.
    item.at(52, std::max(sheet.lowerHeight, sheet.upperHeight));
    item.at(56, unit(sheet.frontStrength, sheetStrength));
    item.at(60, static_cast<float>(sheet.particleShape));
    // The floor is 0.01 and not 0, so the shader is not handed a period of zero.
    item.at(64, atLeast(sheet.rebirthPeriod, 0.01f, sheetRebirth));
    item.at(68, atLeast(sheet.size, 0.0f, sheetSize));
    item.at(72, atLeast(sheet.growth, 0.0f, sheetSize));
    // The outward and upward speeds and the fall take no lower bound, because a negative value is
    // a direction; the swirl speed and drag are held at 0 or more.
    item.at(76, passed(sheet.outwardSpeed, sheetMotion));
    item.at(80, passed(sheet.upwardSpeed, sheetMotion));
    item.at(84, atLeast(sheet.swirlSpeed, 0.0f, sheetMotion));
    item.at(88, atLeast(sheet.drag, 0.0f, sheetMotion));
    item.at(92, passed(sheet.fall, sheetMotion));
    item.at(96, atLeast(sheet.streakStretch, 0.0f, sheetLook));
    item.at(100, atLeast(sheet.brightness, 0.0f, sheetLook));
    item.at(104, unit(sheet.darkening, sheetLook));
    item.at(108, unit(sheet.flickerDepth, sheetLook));
    return true;
  });
}

std::size_t packGlowItems(const pack_format::Skin& skin, std::span<const GlowInstance> placements,
                          GlowItems items) {
  // The same for each placement of the skin, so it is worked out once, outside the packing
  // function.
  const float outlines = static_cast<float>(skinOutlines(skin));
  return packAll(placements, items, [&](const GlowInstance& placement, GlowItem& out) {
    ItemWriter item(out);
    if (!packPlacement(placement, item)) return false;
    item.at(84, outlines);
    item.at(92, static_cast<float>(skin.triangleCount));
    // The uploaded buffer holds the vertex records first, two four-float elements each, so this
    // count locates the triangles: with 100 vertices, the first triangle is element 200.
    item.at(100, static_cast<float>(skin.vertexCount));
    return true;
  });
}

std::size_t packGlowItems(const pack_format::Splats& splats,
                          std::span<const GlowInstance> placements, GlowItems items) {
  return packAll(placements, items, [&](const GlowInstance& placement, GlowItem& out) {
    ItemWriter item(out);
    if (!packPlacement(placement, item)) return false;
    // Offset 84 is the drift for splats and the outline count for a skin; offset 100 is left at 0
    // here.
    item.at(84, atLeast(placement.drift, 0.0f, placementMotion));
    item.at(92, static_cast<float>(splats.count));
    return true;
  });
}

void makePackDataFinite(std::span<std::uint8_t> bytes) {
  // Goes by whole words, so bytes left over at the end stay as they are: 10 bytes are handled as
  // two words.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    float word;
    // Copying the bytes into a float and back needs no alignment and breaks no aliasing rule,
    // which reading them through a float pointer could.
    std::memcpy(&word, bytes.data() + at, 4);
    if (finite(word)) continue;
    word = passed(word, packData);
    std::memcpy(bytes.data() + at, &word, 4);
  }
}

std::uint32_t skinOutlines(const pack_format::Skin& skin) {
  // Without the bound, a record with 50 outlines and 20 triangles would have the outline draw ask
  // for 30 triangles past its data.
  return std::min(skin.outlineCount, skin.triangleCount);
}

std::uint64_t skinCoverVertices(const pack_format::Skin& skin, std::size_t placements) {
  // Widening the first factor makes the whole product 64-bit: 64 placements of 30,000,000
  // triangles need 5,760,000,000 vertices, more than 32 bits can hold.
  return std::uint64_t{placements} * skin.triangleCount * 3;
}

std::uint64_t skinOutlineVertices(const pack_format::Skin& skin, std::size_t placements,
                                  bool doubled) {
  // One quad for each outlined triangle, or two when doubled: 2 placements with 100 outlines take
  // 1200 or 2400 vertices.
  return std::uint64_t{placements} * skinOutlines(skin) * (doubled ? 12 : 6);
}

std::uint64_t splatVertices(const pack_format::Splats& splats, std::size_t placements) {
  // One quad a splat: 2 placements of 500 splats take 6000 vertices.
  return std::uint64_t{placements} * splats.count * 6;
}

}  // namespace tsn::graphics

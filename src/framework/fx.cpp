/*
 * Draws fight effects on the ground and above it: telegraphs whose outline grows to the full
 * shape, and wave fronts made of bands, glow sheets and walls. It also builds two meshes in code,
 * each on first request and kept from then on. drawTelegraph folds fade and alpha into one
 * strength before styling the area. drawRing and drawWall submit their own glow and then call
 * drawGlow, which fills in up to two particle sheets from the chosen style. A front with a
 * non-finite centre or radius draws nothing.
 */
#include "framework/fx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "core/pack_format.h"
#include "drawing/drawing_api.h"
#include "drawing/palette.h"

namespace tsn::fx {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Held in 0..1; NaN, which would make a broken alpha byte, counts as 0.
float unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }
// Unlike unit, this leaves finite values outside 0..1 as they are.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// Replaces the colour's own alpha. The clamp comes before the shift, which would otherwise drop
// the high bits: 300 would end up as 44 instead of 255.
std::uint32_t withAlpha(std::uint32_t colour, std::int32_t alpha) {
  return (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24);
}

AreaStyle lookStyle(const TelegraphLook& look) {
  return {look.colour, withAlpha(look.colour, look.fillAlpha), look.edgeWidth, 0, look.dashes};
}

// ---------------------------------------------------------------------------
// Meshes: 12-byte vertices, the position as four normalised i16 (the fourth 0),
// the normal as four normalised i8 (the fourth 0)
// ---------------------------------------------------------------------------

struct BuiltMesh {
  std::vector<std::uint8_t> vertices;
  std::vector<std::uint16_t> indices;
  // Holds pointers into the two vectors above; empty until finish().
  pack_format::Mesh mesh{};

  // Expects components already scaled to the integer range, up to 32767 for positions and 127 for
  // normals, and only rounds them. Returns the new vertex's index, which fits 16 bits for up to
  // 65536 vertices.
  std::uint16_t add(const glm::vec3& position, const glm::vec3& normal) {
    const std::int16_t p[4] = {static_cast<std::int16_t>(std::lround(position.x)),
                               static_cast<std::int16_t>(std::lround(position.y)),
                               static_cast<std::int16_t>(std::lround(position.z)), 0};
    const std::int8_t n[4] = {static_cast<std::int8_t>(std::lround(normal.x)),
                              static_cast<std::int8_t>(std::lround(normal.y)),
                              static_cast<std::int8_t>(std::lround(normal.z)), 0};
    const std::size_t at = vertices.size();
    vertices.resize(at + 12);
    std::memcpy(vertices.data() + at, p, 8);
    std::memcpy(vertices.data() + at + 8, n, 4);
    return static_cast<std::uint16_t>(at / 12);
  }
  void triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    indices.insert(indices.end(), {a, b, c});
  }
  // Must come after the last add or triangle, since a vector that grows may move its buffer and
  // leave the mesh pointing at freed memory. Moving a finished BuiltMesh keeps the pointers good;
  // a copy's mesh would still point into the source's vectors.
  void finish() {
    mesh = {vertices.data(), static_cast<std::uint32_t>(vertices.size() / 12), 12, 1, 0,
            indices.data(), static_cast<std::uint32_t>(indices.size()), 1.0f,
            pack_format::nextGeneration()};
  }
};

// A closed cylinder with 24 sides, radius 0.5 and z from 0 down to -1 in normalised units. The
// caps have rim vertices of their own because their normals differ from the side's, giving 48 + 2
// x 25 = 98 vertices.
BuiltMesh buildRing() {
  constexpr int kSides = 24;
  constexpr float kFull = 32767.0f;
  BuiltMesh built;
  auto rim = [](int i) {
    const float angle = static_cast<float>(i) * 2.0f * kPi / kSides;
    return glm::vec2(std::cos(angle), std::sin(angle));
  };
  for (int i = 0; i < kSides; ++i) {
    const glm::vec2 u = rim(i);
    built.add({0.5f * u.x * kFull, 0.5f * u.y * kFull, 0.0f}, {u.x * 127.0f, u.y * 127.0f, 0.0f});
    built.add({0.5f * u.x * kFull, 0.5f * u.y * kFull, -kFull}, {u.x * 127.0f, u.y * 127.0f, 0.0f});
  }
  for (int i = 0; i < kSides; ++i) {
    const auto o = static_cast<std::uint16_t>(2 * i);
    // The modulo closes the side: for i = 23 the next upper vertex is 0 again. Even indices lie at
    // z 0, odd ones below them.
    const auto t = static_cast<std::uint16_t>(2 * ((i + 1) % kSides));
    built.triangle(o, static_cast<std::uint16_t>(o + 1), t);
    built.triangle(static_cast<std::uint16_t>(o + 1), static_cast<std::uint16_t>(t + 1), t);
  }
  for (int cap = 0; cap < 2; ++cap) {
    const float z = cap == 0 ? 0.0f : -kFull;
    const glm::vec3 normal{0.0f, 0.0f, cap == 0 ? 127.0f : -127.0f};
    const std::uint16_t centre = built.add({0.0f, 0.0f, z}, normal);
    for (int j = 0; j < kSides; ++j) {
      const glm::vec2 u = rim(j);
      built.add({0.5f * u.x * kFull, 0.5f * u.y * kFull, z}, normal);
    }
    for (int j = 0; j < kSides; ++j) {
      const auto here = static_cast<std::uint16_t>(centre + 1 + j);
      const auto next = static_cast<std::uint16_t>(centre + 1 + (j + 1) % kSides);
      // The lower cap is wound the other way round, so that both caps face outwards like the side.
      if (cap == 0) {
        built.triangle(centre, here, next);
      } else {
        built.triangle(centre, next, here);
      }
    }
  }
  built.finish();
  return built;
}

// An icosahedron refined twice into a near-sphere: 20 faces become 80, then 320, and 12 points
// become 42, then 162.
BuiltMesh buildOrb() {
  constexpr float phi = 1.618034f;
  std::vector<glm::vec3> points = {{-1, phi, 0}, {1, phi, 0},  {-1, -phi, 0}, {1, -phi, 0},
                                   {0, -1, phi}, {0, 1, phi},  {0, -1, -phi}, {0, 1, -phi},
                                   {phi, 0, -1}, {phi, 0, 1},  {-phi, 0, -1}, {-phi, 0, 1}};
  for (glm::vec3& p : points) p /= std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  std::vector<std::array<std::uint16_t, 3>> faces = {
      {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int pass = 0; pass < 2; ++pass) {
    // Shares each edge's middle between the two faces beside it, so no point is added twice. It
    // starts afresh each pass because the edges are new.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> middles;
    auto middle = [&](std::uint16_t a, std::uint16_t b) {
      // Neighbouring faces walk their common edge in opposite directions, so (0, 11) and (11, 0)
      // must give the same key.
      const auto key = std::minmax(a, b);
      if (const auto found = middles.find(key); found != middles.end()) return found->second;
      glm::vec3 m = (points[a] + points[b]) * 0.5f;
      m /= std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
      points.push_back(m);
      const auto index = static_cast<std::uint16_t>(points.size() - 1);
      middles.emplace(key, index);
      return index;
    };
    std::vector<std::array<std::uint16_t, 3>> finer;
    for (const auto& [a, b, c] : faces) {
      const std::uint16_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the central one, all keeping the winding of the face they
      // replace.
      finer.push_back({a, ab, ca});
      finer.push_back({b, bc, ab});
      finer.push_back({c, ca, bc});
      finer.push_back({ab, bc, ca});
    }
    faces = std::move(finer);
  }
  BuiltMesh built;
  for (const glm::vec3& p : points) {
    // Halving and lowering by 0.5 puts the orb in the same z range as the ring, 0 down to -1. The
    // unit-length point also serves as its normal.
    built.add(glm::vec3(0.5f * p.x, 0.5f * p.y, 0.5f * p.z - 0.5f) * 32767.0f, p * 127.0f);
  }
  for (const auto& [a, b, c] : faces) built.triangle(a, b, c);
  built.finish();
  return built;
}

// ---------------------------------------------------------------------------
// Themes
// ---------------------------------------------------------------------------

alignas(16) constexpr ShockwaveStyle kTrainingTheme{
    palette::defaults::kWarningRing, palette::defaults::kHazard, 0xFF04050E,
    palette::defaults::kShockwaveSheet, 0xFFFFFFFF,
    {{1, 0.55f, 22, 1.2f, 0.6f, 60, 20, 4, 150, 0, 0, 0.3f, 0, 0xFFBEC8CD, 0.35f},
     {0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}}};
alignas(16) constexpr ShockwaveStyle kStormTheme{
    0xFFFFE1BE, 0xFFFFAA6E, 0xFF280E08, 0xFFFFCDAA, 0xFFFFF5EB,
    {{0, 0.5f, 4, 0, 0.05f, 15, 650, 0, 0, 3, 1, 0.2f, 0, 0xFFFFE6C8, 0.35f},
     {2, 1, 4, 0, 0.4f, 240, 25, 0, 950, 0, 0, 0.9f, 0, 0xFF322828, 0.2f}}};
alignas(16) constexpr ShockwaveStyle kFireTheme{
    0xFF3C96FF, 0xFF1946FF, 0xFF04050E, 0xFF78AFFF, 0xFF8CE6FF,
    {{0, 1.8f, 3.5f, 0, 0.1f, 110, 50, 0, -70, 0.3f, 1.4f, 0.2f, 0.5f, 0xFF286EFF, 0.5f},
     {0, 0.5f, 2.5f, 0, 0.6f, 300, 90, 0, 700, 2.5f, 1.6f, 0.1f, 0.3f, 0xFF78D2FF, 0.25f}}};
alignas(16) constexpr ShockwaveStyle kWaterTheme{
    0xFFFFEBBE, 0xFFFFAA3C, 0xFF281405, 0xFFFFAA46, 0xFFFFFAEB,
    {{0, 0.6f, 3, 0, 0.5f, 300, 40, 1.5f, 900, 0.25f, 0.9f, 0.4f, 0, 0xFFFFFAEB, 0.7f},
     {1, 0.45f, 14, 0.8f, 0.8f, 90, 30, 3, 300, 0, 0.1f, 0.45f, 0, 0xFFFFF5E6, 0.35f}}};
alignas(16) constexpr ShockwaveStyle kCorruptionTheme{
    0xFF5ADCFF, 0xFFFF3CAA, 0xFF1E0514, 0xFFDC328C, 0xFF50E6FF,
    {{1, 1.3f, 40, 1.2f, 0.15f, 50, 70, 0, -25, 0.4f, 0.3f, 0.55f, 0, 0xFFBE2878, 0.35f},
     {0, 0.5f, 2.5f, 0, 0.6f, 300, 90, 0, 700, 2.5f, 1.6f, 0.1f, 0.3f, 0xFF46E1FF, 0.4f}}};
alignas(16) constexpr ShockwaveStyle kSteamTheme{
    0xFF2896FF, 0xFF8C9614, 0xFF121405, 0xFF6E6E14, 0xFF46C8FF,
    {{0, 0.5f, 4, 0, 0.05f, 15, 650, 0, 0, 3, 1, 0.2f, 0, 0xFF5ACDFF, 0.45f},
     {1, 0.6f, 20, 1.5f, 0.5f, 80, 30, 3, -40, 0, 0, 0.3f, 0, 0xFFDCE1D7, 0.3f}}};

const ShockwaveStyle kThemes[] = {kTrainingTheme, kStormTheme,      kFireTheme,
                                  kWaterTheme,    kCorruptionTheme, kSteamTheme};

// ---------------------------------------------------------------------------
// Fronts
// ---------------------------------------------------------------------------

bool drawable(const WaveFront& front) {
  // strength is not tested here; the drawing methods pass it through unit or finiteOrZero instead.
  return std::isfinite(front.centre.x) && std::isfinite(front.centre.y) &&
         std::isfinite(front.centre.z) && std::isfinite(front.radius);
}

}  // namespace

// ---------------------------------------------------------------------------
// Telegraphs
// ---------------------------------------------------------------------------

AreaStyle telegraphStyle(const TelegraphLook& look, bool impact, float strength) {
  const AreaStyle style = lookStyle(look);
  if (!impact) return applyPalette(style, unit(strength));
  return applyPalette(style, unit(strength), withAlpha(look.colour, look.impactAlpha));
}

// The full shape is always drawn, in the impact style once progress reaches 1. Between 0 and 1 a
// second outline grows inside it. The area is taken by value because it is scaled for that
// outline.
void drawTelegraph(Area area, float progress, float fade, const TelegraphLook& look, float alpha) {
  const float remaining = 1.0f - unit(fade);
  // The cube makes the fade drop quickly at first: a fade of 0.5 at full alpha leaves 0.125.
  const float strength = remaining * remaining * remaining * unit(alpha);
  const AreaStyle style = telegraphStyle(look, progress >= 1.0f, strength);
  drawArea(area, style);
  if (progress > 0.0f && progress < 1.0f) {
    // Only the sizes scale: an a of 200 at progress 0.25 gives 50. extra stays, since it is a ring
    // sector's angle and the outline must keep the same opening.
    area.a *= progress;
    area.b *= progress;
    AreaStyle outline = style;
    // Without this the fill would be blended a second time over the part already covered.
    outline.fill = 0;
    queueArea(area, outline, kAreaReach);
  }
}

// ---------------------------------------------------------------------------
// Meshes and themes
// ---------------------------------------------------------------------------

const pack_format::Mesh& ringMesh() {
  // A function-local static is built once, even with several threads calling, and lives until the
  // program ends, so the returned reference and its buffers stay valid.
  static const BuiltMesh built = buildRing();
  return built.mesh;
}

const pack_format::Mesh& orbMesh() {
  static const BuiltMesh built = buildOrb();
  return built.mesh;
}

std::span<const ShockwaveStyle> themes() { return kThemes; }

// ---------------------------------------------------------------------------
// Wave fronts
// ---------------------------------------------------------------------------

void WaveFront::drawBand(const Band& band, std::uint32_t colour) const {
  if (!drawable(*this)) return;
  // A half-angle of pi closes the sector into a full ring, so the direction does not matter. The
  // inner radius stops at 0 while the front is still close to its centre: radius 50 with 90 behind
  // gives a disc.
  const Area ring = Area::ringSector(centre, {1.0f, 0.0f}, std::max(0.0f, radius - band.behind),
                                     radius + band.ahead, kPi);
  // The added 0.5 makes the later truncation round: 110 at strength 0.25 is 27.5 and becomes 28.
  const float alpha = static_cast<float>(std::clamp(band.alpha, 0, 255)) * unit(strength) + 0.5f;
  const AreaStyle style{withAlpha(colour, static_cast<std::int32_t>(alpha)), withAlpha(colour, 0),
                        0.0f, 3, 0};
  queueArea(ring, style, kAreaReach);
}

void WaveFront::drawGlow(const ShockwaveStyle& style, float lower, float upper) const {
  // Reduced flashing drops only these sheets; the bands and walls of the callers are still drawn.
  if (palette::reducedFlashing() || !drawable(*this)) return;
  graphics::GlowSheet sheets[2];
  std::size_t count = 0;
  for (std::uint32_t index = 0; index < 2; ++index) {
    const SheetLayer& layer = style.layers[index];
    // Skips NaN as well as 0. count advances only for layers kept, so the sheets handed on are
    // contiguous.
    if (!(layer.opacity > 0.0f)) continue;
    graphics::GlowSheet& sheet = sheets[count++];
    sheet.centre = centre;
    sheet.speed = speed;
    // Milliseconds to seconds, to go with a speed given per second.
    sheet.elapsed = elapsed / 1000.0f;
    sheet.range = range;
    sheet.particleShape = layer.particleShape;
    sheet.rebirthPeriod = layer.rebirthPeriod;
    sheet.size = layer.size;
    sheet.growth = layer.growth;
    sheet.outwardSpeed = layer.outwardSpeed;
    sheet.upwardSpeed = layer.upwardSpeed;
    sheet.swirlSpeed = layer.swirlSpeed;
    sheet.drag = layer.drag;
    sheet.fall = layer.fall;
    sheet.streakStretch = layer.streakStretch;
    sheet.brightness = layer.brightness;
    sheet.darkening = layer.darkening;
    sheet.flickerDepth = layer.flickerDepth;
    sheet.colour = layer.colour;
    sheet.intensity = 1.0f;
    sheet.frontStrength = finiteOrZero(strength);
    sheet.lowerHeight = lower;
    sheet.upperHeight = upper;
    sheet.opacity = layer.opacity;
    // Uses the layer's index rather than its slot, so a layer keeps its seed whether or not the
    // other one is drawn.
    sheet.seed = seed + index;
  }
  if (count > 0) graphics::drawGlowSheets({sheets, count});
}

void WaveFront::drawRing(const ShockwaveStyle& style) const {
  if (!drawable(*this)) return;
  const float s = finiteOrZero(strength);
  const graphics::GlowBand band{centre, radius, 400.0f, style.sheet, 0.6f * s, 0.35f * s};
  graphics::drawGlowBands({&band, 1});
  drawGlow(style, 0.0f, 400.0f);
}

void WaveFront::drawWall(const ShockwaveStyle& style) const {
  if (!drawable(*this)) return;
  // The wide dark band is queued first, the narrow bright one second; they overlap from 12 behind
  // the front to 4 ahead.
  drawBand({90.0f, 6.0f, 110}, style.dark);
  drawBand({12.0f, 4.0f, 220}, style.bright);
  // Time in ms to cross the whole range: 1200 at a speed of 400 takes 3000.
  const float travel = range * 1000.0f / speed;
  // The share of the way covered, held at 1 once the time is up.
  const float e = unit(elapsed / travel);
  // Shrinks from 35 at the start to 17.5 at the end of the range. The glow sheets follow it, from
  // heights 21 to 35 down to 10.5 to 17.5.
  const float m = (1.0f - e / 2.0f) * 35.0f;
  const float r = radius + 30.0f;
  const float s = finiteOrZero(strength);
  const graphics::GlowWall walls[2] = {
      {centre, r - 99.0f, 308.0f, 0.45f * m, style.sheet, 0.14f * s, 0.1225f * s, style.bright,
       0.12f * s, std::min(e + 0.2f, 1.0f)},
      {centre, r, 220.0f, m, style.sheet, 0.4f * s, 0.35f * s, style.bright, 0.8f * s, e},
  };
  graphics::drawGlowWalls(walls);
  drawGlow(style, 0.6f * m, m);
}

}  // namespace tsn::fx

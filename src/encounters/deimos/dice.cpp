// The die as it is seen: its mesh, its atlas of pips, the dice lying in the
// world and the key row over the skill bar.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "drawing/screen_drawing.h"
#include "encounters/deimos/gambler.h"

namespace tsn::deimos {
namespace {

// Alpha sits in the top byte and red in the lowest, so the hex digits read alpha, blue, green,
// red.
constexpr std::uint32_t kIvory = 0xFFDAEAF0u;  // RGB (240, 234, 218)
constexpr std::uint32_t kAmberRim = 0xFF3CC8FFu;  // RGB (255, 200, 60)
constexpr std::uint32_t kKeyOutline = 0xFF222428u;  // RGB (40, 36, 34)
// The alpha byte is zero, so this colour must pass through withAlpha before it is drawn.
constexpr std::uint32_t kPip = 0x00161619u;  // RGB (25, 22, 22)
constexpr int kCell = 128;
constexpr float kPipRadius = 0.095f;
constexpr float kEdgeBand = 0.07f;

// Offsets from the face's centre in widths of the face, y upward, with the runs for faces 1 to 6
// laid end to end: 1 + 2 + 3 + 4 + 5 + 6 = 21. pipPositions cuts the runs by index, so the two
// tables must change together.
constexpr std::array<glm::vec2, 21> kPips{{
    {0.0f, 0.0f},
    {-0.25f, -0.25f}, {0.25f, 0.25f},
    {-0.25f, -0.25f}, {0.0f, 0.0f}, {0.25f, 0.25f},
    {-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f},
    {-0.25f, -0.25f}, {0.25f, -0.25f}, {0.0f, 0.0f}, {-0.25f, 0.25f}, {0.25f, 0.25f},
    {-0.25f, -0.25f}, {-0.25f, 0.0f}, {-0.25f, 0.25f}, {0.25f, -0.25f}, {0.25f, 0.0f}, {0.25f, 0.25f},
}};

// Replaces the alpha the colour came with. Clamping first keeps the rounded value inside one byte:
// 0.5 becomes 128, 1.7 becomes 255.
std::uint32_t withAlpha(std::uint32_t colour, float alpha) {
  return (colour & 0x00ffffffu) | (static_cast<std::uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)) << 24);
}

// The mesh points into the two vectors. A move keeps their buffers and so the pointers; a copy
// would go on pointing into its source.
struct DieMesh {
  std::vector<std::uint8_t> vertices;
  std::vector<std::uint16_t> indices;
  pack_format::Mesh mesh{};
};

DieMesh buildDieMesh() {
  DieMesh built;
  built.vertices.reserve(24 * 16);
  built.indices.reserve(36);
  constexpr std::array<glm::vec2, 4> kCorners{{{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}};
  for (int f = 1; f <= 6; ++f) {
    const glm::vec3 n = faceNormal(f);
    // The first edge axis must not run along the normal, or the cross product would vanish: faces
    // along z take x, the others z.
    const glm::vec3 u = std::abs(n.z) > 0.5f ? glm::vec3{1.0f, 0.0f, 0.0f} : glm::vec3{0.0f, 0.0f, 1.0f};
    const glm::vec3 v = glm::cross(n, u);
    const auto column = static_cast<float>((f - 1) % 3);
    const auto row = static_cast<float>((f - 1) / 3);
    for (const glm::vec2& c : kCorners) {
      const glm::vec3 p = 0.5f * (n + c.x * u + c.y * v);
      const std::int16_t position[4] = {static_cast<std::int16_t>(std::lround(p.x * 32767.0f)),
                                        static_cast<std::int16_t>(std::lround(p.y * 32767.0f)),
                                        static_cast<std::int16_t>(std::lround(p.z * 32767.0f)), 0};
      const std::int8_t normal[4] = {static_cast<std::int8_t>(n.x * 127.0f), static_cast<std::int8_t>(n.y * 127.0f),
                                     static_cast<std::int8_t>(n.z * 127.0f), 0};
      // The inset of 1/256 of a cell is half a texel, which keeps filtering out of the
      // neighbouring face. The right edge of face 5 (column 1) gives (1 + 255/256) / 3, about
      // 0.665. tv runs against c.y because image rows go downward.
      const float tu = (column + std::clamp(0.5f + 0.5f * c.x, 1.0f / 256.0f, 255.0f / 256.0f)) / 3.0f;
      const float tv = (row + std::clamp(0.5f - 0.5f * c.y, 1.0f / 256.0f, 255.0f / 256.0f)) / 2.0f;
      const std::uint16_t texture[2] = {static_cast<std::uint16_t>(std::lround(tu * 65535.0f)),
                                        static_cast<std::uint16_t>(std::lround(tv * 65535.0f))};
      // Position at byte 0, normal at 8, texture at 12: the 16 must agree with the stride handed
      // to the mesh.
      const std::size_t at = built.vertices.size();
      built.vertices.resize(at + 16);
      std::memcpy(built.vertices.data() + at, position, 8);
      std::memcpy(built.vertices.data() + at + 8, normal, 4);
      std::memcpy(built.vertices.data() + at + 12, texture, 4);
    }
    // Faces share no vertices, since each corner needs its own normal and atlas cell. Because v is
    // n cross u, both triangles wind the same way round the outward normal on every face.
    const auto b = static_cast<std::uint16_t>(4 * (f - 1));
    built.indices.insert(built.indices.end(), {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2), b,
                                               static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3)});
  }
  built.mesh = {built.vertices.data(), 24, 16, 1, 1, built.indices.data(), 36, 1.0f, pack_format::nextGeneration()};
  return built;
}

}  // namespace

// Clamps the face, so 0 yields the pips of 1. Face 4 starts at 6 and stops before 10, four pips.
// The span views a constant table and stays valid.
std::span<const glm::vec2> pipPositions(int face) {
  static constexpr std::array<std::size_t, 7> kFirst{0, 1, 3, 6, 10, 15, 21};
  const auto f = static_cast<std::size_t>(std::clamp(face, 1, 6));
  return std::span<const glm::vec2>(kPips).subspan(kFirst[f - 1], kFirst[f] - kFirst[f - 1]);
}

// Built on the first call and kept for the rest of the run, so the pointers inside the mesh stay
// valid.
const pack_format::Mesh& dieMesh() {
  static const DieMesh built = buildDieMesh();
  return built.mesh;
}

image::Image dieImage() {
  image::Image out;
  out.width = 3 * kCell;
  out.height = 2 * kCell;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < static_cast<int>(out.height); ++y) {
    for (int x = 0; x < static_cast<int>(out.width); ++x) {
      // Must match the column and row in buildDieMesh: pixel (200, 130) lies in column 1, row 1,
      // so face 5.
      const int face = 3 * (y / kCell) + (x / kCell) + 1;
      const glm::vec2 at{(static_cast<float>(x % kCell) + 0.5f) / kCell - 0.5f,
                         0.5f - (static_cast<float>(y % kCell) + 0.5f) / kCell};
      float dist = 1.0f;
      for (const glm::vec2& pip : pipPositions(face)) dist = std::min(dist, glm::length(at - pip));
      // Pip coverage with a ramp one pixel wide: 0.5 exactly on the radius, full half a pixel
      // inside, none half a pixel outside.
      const float pip = std::clamp(0.5f + (kPipRadius - dist) * kCell, 0.0f, 1.0f);
      // Rises from 0 at the inner side of the edge band to 1 at the border. Halfway through, the
      // square makes it 0.25, so the grey drops by 7 percent to 237.
      const float edge = std::clamp((kEdgeBand - (0.5f - std::max(std::abs(at.x), std::abs(at.y)))) / kEdgeBand, 0.0f, 1.0f);
      const auto g = static_cast<std::uint8_t>(std::lround((1.0f - pip) * (1.0f - 0.27999997f * edge * edge) * 255.0f));
      std::uint8_t* pixel = out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
      pixel[0] = g;
      pixel[1] = g;
      pixel[2] = g;
      pixel[3] = 255;
    }
  }
  return out;
}

// The centre is at, and size is already in screen pixels; scale affects just the outline's width.
void drawDieIcon(float scale, glm::vec2 at, float size, int face, std::uint32_t colour, float alpha) {
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  const float outlineAlpha = static_cast<float>(colour >> 24) / 255.0f * a;
  graphics::drawBar({at.x, at.y - size / 2.0f}, {size, size},
                    {withAlpha(colour, outlineAlpha), withAlpha(kIvory, a), 2.5f * scale}, 1.0f);
  // Leaves a blank die for a face out of range. The test has to come before pipPositions, which
  // would clamp 0 to one pip.
  if (face < 1 || face > 6) return;
  for (const glm::vec2& pip : pipPositions(face)) {
    graphics::drawCircle({at.x + size * pip.x, at.y - size * pip.y}, 0.09f * size, {0, withAlpha(kPip, a), 0.0f});
  }
}

// Refills instances_ on each draw, so its storage is reused. Without a shuffle of our own the dice
// still show, but with no amber rim.
void Gambler::drawDice(float nowMs, std::uint32_t ownId) const {
  if (!active || !throwShown || !thrown) return;
  const std::optional<Shuffle> ours = shuffleOf(ownId);
  instances_.clear();
  for (std::size_t i = 0; i < thrown->size(); ++i) {
    // pickedUp may be shorter than the throw; a die beyond its end counts as still lying there.
    if (i < pickedUp.size() && pickedUp[i]) continue;
    const ThrownDie& die = (*thrown)[i];
    const glm::mat4 placement = diePlacement(die, centre, nowMs - throwStartMs);
    graphics::ModelInstance& instance = instances_.emplace_back();
    std::memcpy(instance.placement, &placement[0][0], sizeof(instance.placement));
    const int slot = die.face - 1;
    // Faces 1 to 5 stand for slots 0 to 4, and a 6 has no slot, so it gets no rim. A 3 is marked
    // when slot 2 holds anything but 2.
    const bool displaced = ours && slot >= 0 && slot < 5 && (*ours)[static_cast<std::size_t>(slot)] != slot;
    instance.colour = kIvory;
    instance.rimColour = displaced ? kAmberRim : 0u;
  }
  if (instances_.empty()) return;
  graphics::drawModels(dieMesh(), instances_, 0, dieTexture.view());
}

void Gambler::drawKeys(float nowMs, std::uint32_t ownId) const {
  const std::optional<Shuffle> ours = shuffleOf(ownId);
  if (!ours) return;
  const float s = graphics::uiScale();
  const glm::vec2 screen = graphics::screenSize();
  for (int i = 0; i < 5; ++i) {
    // Slots are 55 units apart, counted back from the last: slot 4 is 77 left of the middle, slot
    // 0 is 297, before scaling.
    const glm::vec2 at{screen.x / 2.0f - (static_cast<float>((4 - i) * 55) + 77.0f) * s, screen.y - 21.0f * s};
    const float size = 33.0f * s;
    // The key that now fires skill i; none once a pick-up left the slot without one.
    int h = -1;
    // A skill's own slot wins over an earlier duplicate. With {1, 1, 2, 3, 4}, skill 1 shows key
    // 1, where a plain search would find 0, and skill 0 has none.
    if ((*ours)[static_cast<std::size_t>(i)] == i) {
      h = i;
    } else {
      const auto found = std::find(ours->begin(), ours->end(), i);
      if (found != ours->end()) h = static_cast<int>(found - ours->begin());
    }
    const std::uint32_t outline = h == i ? palette::colour(palette::Safe) : kKeyOutline;
    // Each key starts 90 ms after the one before, so the last begins at 360 ms and settles at 910
    // ms.
    float m = nowMs - takenMs - 90.0f * static_cast<float>(i);
    if (m < 550.0f) {
      m = std::max(m, 0.0f);
      const float w = 1.0f - m / 550.0f;
      // Three hops in 550 ms, each lower than the last because w falls from 1 to 0.
      const float bounce = std::abs(std::sin(3.0f * 3.14159265f * m / 550.0f)) * 14.0f * s * w;
      const long long whole = static_cast<long long>(takenMs);
      // Adding 7 modulo 6 moves one face on every 45 ms, and the taking time varies the first
      // face. For i = 1, m = 100 and 12000 ms, 12017 % 6 is 5, so face 6. The remainder of a
      // negative number is negative, hence the correction below.
      const long long turn = (3LL * i + 7LL * static_cast<long long>(std::floor(m / 45.0f)) + whole) % 6;
      const int face0 = static_cast<int>(turn < 0 ? turn + 6 : turn) + 1;
      // The faintest echo, farthest up, goes first so that the die itself is painted on top.
      for (int n = 3; n >= 1; --n) {
        drawDieIcon(s, {at.x, at.y - bounce - 7.0f * static_cast<float>(n) * s * w}, size, (face0 + n) % 6 + 1,
                    outline, 0.25f / static_cast<float>(n));
      }
      drawDieIcon(s, {at.x, at.y - bounce}, size, face0, outline, 1.0f);
      continue;
    }
    // Starts at 1.3 as the tumbling ends and shrinks to 1 within 160 ms; 80 ms in it is 1.15.
    const float pop = 1.0f + 0.3f * std::max(0.0f, 1.0f - (m - 550.0f) / 160.0f);
    drawDieIcon(s, at, size * pop, h + 1, outline, 1.0f);
  }
}

}  // namespace tsn::deimos

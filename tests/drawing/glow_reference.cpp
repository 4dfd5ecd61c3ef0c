/*
 * Draws glowing lines, circles, bands, sheets, skins and splats on the CPU into a Picture. The
 * draw functions expand GlowItem words into quads, write world data into numbered vertex
 * attributes, and pass the list to rasterize, which runs a pixel lambda and hands its result to
 * glowBlend. Attribute slots are agreed only between a function's vertex loop and its pixel
 * lambda, so both must change together. Soft edges against the scene come from comparing each
 * fragment's depth with the scene's stored depth, not from a depth test. drawSkin also writes
 * scene.cover, which drawSplats reads, so skins must be drawn first if they are to hide splats.
 * Blending rounds to bytes after each fragment, so draw order affects the result.
 */
#include "drawing/glow_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

namespace tsn::testing::glow_reference {
namespace {

using glm::vec2;
using glm::vec3;
using glm::vec4;
using graphics::GlowItem;

constexpr float kTwoPi = 6.28318531f;

using shader_reference::sat;
float smoothSat(float x) { return shader_reference::smoothCurve(x); }
float fraction(float x) { return x - std::floor(x); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }
vec3 lerp(vec3 a, vec3 b, float t) { return a + (b - a) * t; }
vec3 normalized(vec3 v) { return v / std::sqrt(glm::dot(v, v)); }

// Items are flat float arrays read in groups of four: part 2 is words 8 to 11.
vec4 part(const GlowItem& item, int index) {
  return {item.words[index * 4], item.words[index * 4 + 1], item.words[index * 4 + 2],
          item.words[index * 4 + 3]};
}

// x runs from -1 to 1 across the quad, but y runs from 0 to 1 along it, so callers that want a
// centred y use 2 * y - 1. The two triangles share the diagonal from (-1, 0) to (1, 1).
vec2 quadCorner(std::uint32_t id) {
  static constexpr vec2 kCorners[6] = {{-1, 0}, {1, 0}, {1, 1}, {-1, 0}, {1, 1}, {-1, 1}};
  return kCorners[id % 6];
}

// The header as the programs read it.
struct View {
  glm::mat4 viewProjection;
  vec3 camera;
  vec3 forward;
  float farPlane;
  float clock;
  vec2 size;
  float passMode;

  explicit View(const graphics::GlowHeader& h) {
    // Copied as raw bytes, so the header must hold the matrix in glm's order, column after column.
    std::memcpy(&viewProjection[0][0], h.viewProjection, sizeof h.viewProjection);
    camera = {h.cameraPosition[0], h.cameraPosition[1], h.cameraPosition[2]};
    forward = {h.cameraForward[0], h.cameraForward[1], h.cameraForward[2]};
    farPlane = h.farPlane;
    clock = h.clock;
    size = {h.targetWidth, h.targetHeight};
    passMode = h.passMode;
  }
  vec4 project(vec3 p) const { return viewProjection * vec4(p, 1.0f); }
  // Distance along the view direction, not straight-line distance. It is the same measure
  // sceneDepth returns, so the two can be subtracted; it is negative behind the camera.
  float depth(vec3 p) const { return glm::dot(p - camera, forward); }
  // Unit vector across a strip, perpendicular both to its direction and to the line towards the
  // camera, so the strip turns its flat face to the viewer.
  vec3 side(vec3 direction, vec3 at) const {
    vec3 s = glm::cross(direction, camera - at);
    // When the strip points straight at the camera the cross product vanishes and cannot be
    // normalized. The substitute is perpendicular in the xy plane; the 0.0001 keeps it non-zero
    // for a vertical direction, where x and y are both 0.
    if (glm::dot(s, s) <= 1e-6f) s = vec3(direction.y + 0.0001f, -direction.x, 0.0f);
    return normalized(s);
  }
  // Projects two points one world unit apart and measures their distance on screen. NDC spans 2
  // units over the target, hence the factor 0.5. The lower bound matters because callers divide by
  // the result to turn pixels into world units.
  float pixelsPerInch(vec3 at, vec3 direction) const {
    const vec4 a = project(at), b = project(at + direction);
    const vec2 difference = vec2(b) / std::max(b.w, 0.001f) - vec2(a) / std::max(a.w, 0.001f);
    return std::max(glm::length(difference * size * 0.5f), 0.0001f);
  }
};

// The stored depth is a fraction of the far plane. The pixel is not range checked, so the picture
// being drawn must not be larger than the scene's depth buffer.
float sceneDepth(const Scene& scene, vec2 pixel) {
  const int x = static_cast<int>(pixel.x), y = static_cast<int>(pixel.y);
  return scene.linearDepth[static_cast<std::size_t>(y) * scene.width + x] * scene.header.farPlane;
}

// Looks up the cover value under a world point. Cover holds 1 / depth, so 0 means nothing is
// there; an unbound buffer and a point off the target give the same answer.
float coverAt(const Scene& scene, const View& view, vec3 point, bool bound) {
  if (!bound) return 0.0f;
  const vec4 clip = view.project(point);
  const vec2 ndc = vec2(clip) / std::max(clip.w, 0.001f);
  const int x = static_cast<int>((ndc.x + 1.0f) * 0.5f * view.size.x);
  const int y = static_cast<int>((1.0f - ndc.y) * 0.5f * view.size.y);
  if (x < 0 || y < 0 || x >= scene.width || y >= scene.height) return 0.0f;
  return scene.cover[static_cast<std::size_t>(y) * scene.width + x];
}

// Returns how visible the point is, not how hidden: the result is high in front of the cover and
// drops behind it. The ramp starts 0.05 * scale behind the cover and ends at twice that, so a
// surface does not hide what lies on it. With scale 40 the ramp argument is 0 at 2 units behind
// and 1 at 4 units.
float hidden(const Scene& scene, const View& view, vec3 point, float scale, bool bound) {
  const float value = coverAt(scene, view, point, bound);
  // Without cover the point counts as far in front, which keeps the ramp at its visible end and
  // avoids dividing by 0.
  const float behind = value > 0.0f ? view.depth(point) - 1.0f / value : -1000000.0f;
  return 1.0f - smoothSat((behind - 0.05f * scale) / (0.05f * scale));
}

// ---------------------------------------------------------------------------
// The rasterizer
// ---------------------------------------------------------------------------
constexpr int kAttributes = 24;
struct Vertex {
  // Six untouched vertices fall on one point, giving triangles of zero area that rasterize skips.
  // That is how a quad is dropped while its vertices stay in the list.
  vec4 clip{2.0f, 2.0f, 2.0f, 1.0f};  // collapsed unless set
  std::array<float, kAttributes> a{};
};

struct Fragment {
  vec2 position;  // the pixel's centre
  const float* a;
  // The differences to a stand in for screen-space derivatives. drawCircles uses them to find how
  // much of its pattern one pixel covers.
  const float* nextX;  // the interpolants one pixel to the right and one down
  const float* nextY;
};

using PixelProgram = std::function<std::optional<vec4>(const Fragment&)>;
using Write = std::function<void(int x, int y, vec4 value)>;

// Twice the signed area of triangle a, b, p. The sign tells which side of the edge p lies on, and
// dividing by the whole triangle's value gives a barycentric weight.
float edge(vec2 a, vec2 b, vec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }
// A pixel centre on an edge belongs to one of the two triangles sharing it.
bool owns(float w, vec2 a, vec2 b) { return w > 0.0f || (w == 0.0f && (b.y > a.y || (b.y == a.y && b.x < a.x))); }

// Takes vertices three at a time, in list order, and ignores one or two left over. There is no
// depth test and no culling, so overlapping triangles write the same pixel repeatedly and later
// ones land on top of earlier ones.
void rasterize(const std::vector<Vertex>& vertices, int width, int height, const PixelProgram& pixel,
               const Write& write) {
  for (std::size_t t = 0; t + 2 < vertices.size(); t += 3) {
    const Vertex* v[3] = {&vertices[t], &vertices[t + 1], &vertices[t + 2]};
    // There is no clipping against the near plane: a triangle with even one corner at or behind
    // the eye is dropped whole, because dividing by its w would throw that corner to the wrong
    // side.
    if (v[0]->clip.w <= 0.0f || v[1]->clip.w <= 0.0f || v[2]->clip.w <= 0.0f) continue;
    vec2 s[3];
    for (int i = 0; i < 3; ++i) {
      const vec2 ndc = vec2(v[i]->clip) / v[i]->clip.w;
      // NDC y points up and picture rows run down, so y is flipped here.
      s[i] = {(ndc.x + 1.0f) * 0.5f * width, (1.0f - ndc.y) * 0.5f * height};
    }
    float area = edge(s[0], s[1], s[2]);
    if (area == 0.0f || !std::isfinite(area)) continue;
    // The inside test expects positive edge values. Swapping two corners reverses the winding; the
    // vertex pointers must be swapped along with the screen points, or attributes would go to the
    // wrong corners.
    if (area < 0.0f) {
      std::swap(v[1], v[2]);
      std::swap(s[1], s[2]);
      area = -area;
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
    // Perspective-correct interpolation: screen weights are divided by w and then normalized.
    // Halfway on screen between corners with w 1 and w 3, the raw weights 0.5 and 0.167 become
    // 0.75 and 0.25, favouring the nearer corner. It is also called for neighbouring pixels
    // outside the triangle, where it extrapolates.
    const auto interpolate = [&](vec2 p, float* out) {
      const float w[3] = {edge(s[1], s[2], p) / area, edge(s[2], s[0], p) / area,
                          edge(s[0], s[1], p) / area};
      float b[3], sum = 0.0f;
      for (int i = 0; i < 3; ++i) sum += b[i] = w[i] / v[i]->clip.w;
      for (int k = 0; k < kAttributes; ++k) {
        out[k] = (b[0] * v[0]->a[k] + b[1] * v[1]->a[k] + b[2] * v[2]->a[k]) / sum;
      }
    };
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const vec2 p(x + 0.5f, y + 0.5f);
        if (!owns(edge(s[1], s[2], p), s[1], s[2]) || !owns(edge(s[2], s[0], p), s[2], s[0]) ||
            !owns(edge(s[0], s[1], p), s[0], s[1])) {
          continue;
        }
        float a[kAttributes], ax[kAttributes], ay[kAttributes];
        interpolate(p, a);
        interpolate(p + vec2(1, 0), ax);
        interpolate(p + vec2(0, 1), ay);
        // An empty result discards the pixel, leaving the target untouched.
        if (const auto value = pixel({p, a, ax, ay})) write(x, y, *value);
      }
    }
  }
}

// Rounds to the nearest of 256 levels, as a byte target would store it: 0.5 becomes 128 / 255.
float quantized(float value) { return std::round(sat(value) * 255.0f) / 255.0f; }

// Premultiplied light over the picture; its alpha byte is left alone.
Write glowBlend(Picture& picture) {
  // The returned function keeps a reference to the picture, so it must not outlive it.
  return [&picture](int x, int y, vec4 value) {
    vec3& target = picture.rgb[static_cast<std::size_t>(y) * picture.width + x];
    // The light is added as it stands and alpha only dims what was there: light 0.2 with alpha 0.5
    // over 0.6 gives 0.5. Alpha 0 is purely additive.
    const vec3 blended = vec3(value) + target * (1.0f - value.w);
    target = {quantized(blended.x), quantized(blended.y), quantized(blended.z)};
  };
}

void put(Vertex& v, int at, vec2 value) {
  v.a[at] = value.x;
  v.a[at + 1] = value.y;
}
void put(Vertex& v, int at, vec3 value) {
  for (int i = 0; i < 3; ++i) v.a[at + i] = value[i];
}
void put(Vertex& v, int at, vec4 value) {
  for (int i = 0; i < 4; ++i) v.a[at + i] = value[i];
}
vec2 get2(const float* a, int at) { return {a[at], a[at + 1]}; }
vec3 get3(const float* a, int at) { return {a[at], a[at + 1], a[at + 2]}; }
vec4 get4(const float* a, int at) { return {a[at], a[at + 1], a[at + 2], a[at + 3]}; }

// A phase from 0 up to 1 that depends only on x and y, so an item keeps its phase from frame to
// frame while it stays in place, and items at different spots tend to pulse out of step.
float phaseOf(vec3 centre) { return fraction(0.0137f * centre.x + 0.0291f * centre.y); }

// ---------------------------------------------------------------------------
// Streaks of skins and splats: offsets 0-1, depth 2, colour 3-6, size 7-8
// ---------------------------------------------------------------------------
Vertex streakVertex(const View& view, vec3 middle, vec3 direction, vec3 side, float halfLength,
                    float drawnWidth, vec2 corner, vec4 colour) {
  Vertex out;
  // The quad reaches one drawn width past each end to leave room for the round caps: half length 5
  // and width 2 give along from -7 to 7 and across from -2 to 2.
  const float along = (drawnWidth + halfLength) * (2.0f * corner.y - 1.0f);
  const float across = drawnWidth * corner.x;
  const vec3 world = middle + direction * along + side * across;
  out.clip = view.project(world);
  put(out, 0, vec2(along, across));
  out.a[2] = view.depth(world);
  put(out, 3, colour);
  put(out, 7, vec2(halfLength, drawnWidth));
  return out;
}

std::optional<vec4> streakPixel(const Scene& scene, const Fragment& f) {
  const float along = f.a[0], across = f.a[1], halfLength = f.a[7], halfWidth = f.a[8];
  // Zero between the two ends and the overshoot beyond them, so the falloff below follows the
  // distance to the segment and the ends come out round.
  const float beyond = along - std::clamp(along, -halfLength, halfLength);
  // At one half width from the segment the factor is exp(-3.5), about 0.03, so the quad's border
  // is barely visible.
  const float falloff = std::exp(-3.5f * (beyond * beyond + across * across) / (halfWidth * halfWidth));
  // Fades to nothing where the streak meets or passes behind the scene. It is at full strength
  // once it is four half widths, or at least 2 units, in front, which hides the hard cut where a
  // flat quad enters geometry.
  const float fade = sat((sceneDepth(scene, f.position) - f.a[2]) / std::max(4.0f * halfWidth, 2.0f));
  return get4(f.a, 3) * falloff * fade;
}

// The first four parts of an item are matrix columns: three axes and a position. point applies all
// four; vector leaves out the position and keeps any scale, so its result is not unit length.
struct Placement {
  vec4 c0, c1, c2, c3;
  explicit Placement(const GlowItem& item)
      : c0(part(item, 0)), c1(part(item, 1)), c2(part(item, 2)), c3(part(item, 3)) {}
  vec3 point(vec3 v) const { return vec3(c0) * v.x + vec3(c1) * v.y + vec3(c2) * v.z + vec3(c3); }
  vec3 vector(vec3 v) const { return vec3(c0) * v.x + vec3(c1) * v.y + vec3(c2) * v.z; }
};

// An index outside the data, negative included, yields zeros instead of reading out of bounds.
vec4 load(std::span<const vec4> data, std::int64_t index) {
  return index >= 0 && index < static_cast<std::int64_t>(data.size()) ? data[index] : vec4(0.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared snippets
// ---------------------------------------------------------------------------
float twoOctaveNoise(vec2 p, std::int32_t wrap) {
  // The second octave doubles the wrap count along with p, so both octaves repeat over the same
  // span and no seam appears. The weights sum to 1, and the offset of 31 keeps the octaves from
  // lining up.
  return 0.65f * valueNoiseWrapped(p, wrap) + 0.35f * valueNoiseWrapped({2.0f * p.x, 2.0f * p.y + 31.0f}, 2 * wrap);
}

// Noise around a circle whose cells stay near cellSize as the radius changes. A whole number of
// cells must fit the circle for the ends to meet, so it blends between two powers of two. Radius
// 100 and cell size 40 give 15.7 cells: e is 3.97, so the 8-cell and 16-cell noises mix with
// weight 0.97 on the latter. On crossing a power of two the blend passes through the same noise
// from both sides, so nothing jumps.
float ringNoise(float around, float y, float radius, float cellSize) {
  const float e = std::log2(std::max(kTwoPi * radius / cellSize, 2.0f));
  const auto cells = static_cast<std::int32_t>(std::exp2(std::floor(e)));
  const float g = e - std::floor(e);
  return lerp(twoOctaveNoise({static_cast<float>(cells) * around, y}, cells),
              twoOctaveNoise({2.0f * static_cast<float>(cells) * around, y}, 2 * cells), g);
}

Picture Picture::cleared(int width, int height, std::uint32_t abgr) {
  Picture picture{width, height, {}};
  // Red is the lowest byte. The top byte is ignored, as the picture stores no alpha.
  const vec3 colour((abgr & 0xFF) / 255.0f, ((abgr >> 8) & 0xFF) / 255.0f, ((abgr >> 16) & 0xFF) / 255.0f);
  picture.rgb.assign(static_cast<std::size_t>(width) * height, colour);
  return picture;
}

// Packs in the same byte order cleared reads, with the top byte 0: a picture cleared with
// 0xFF804020 reads back as 0x00804020.
std::uint32_t Picture::pixel(int x, int y) const {
  const vec3 c = rgb[static_cast<std::size_t>(y) * width + x];
  const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(sat(v) * 255.0f)); };
  return byte(c.x) | (byte(c.y) << 8) | (byte(c.z) << 16);
}

// ---------------------------------------------------------------------------
// Lines: (along, across) 0-1, depth 2, colour and intensity 3-6, length, half width, opacity 7-9
// ---------------------------------------------------------------------------
void drawLines(const Scene& scene, std::span<const GlowItem> items, Picture& picture) {
  const View view(scene.header);
  std::vector<Vertex> vertices;
  for (const GlowItem& item : items) {
    const vec4 from = part(item, 0), to = part(item, 1), colour = part(item, 2);
    for (std::uint32_t id = 0; id < graphics::kLineVertices; ++id) {
      const vec2 corner = quadCorner(id);
      const vec3 span = vec3(to) - vec3(from);
      const float length = glm::length(span);
      const float halfWidth = std::max(0.1f, from.w);
      // Runs from one half width before the start to one past the end: a line of length 100 and
      // half width 4 covers -4 to 104. Here 0 is the start point, unlike streaks, which measure
      // from the middle.
      const float along = corner.y * (length + 2.0f * halfWidth) - halfWidth;
      const float across = halfWidth * corner.x;
      // A line with no length has no direction. An arbitrary axis still gives a valid quad, and
      // the pixel step then draws a round dot.
      const vec3 axis = length > 0.001f ? span / length : vec3(1, 0, 0);
      const vec3 onAxis = vec3(from) + axis * along;
      // The side is found separately at each end, so a long line close to the camera faces it
      // along its whole length.
      const vec3 world = onAxis + view.side(axis, onAxis) * across;
      Vertex v;
      v.clip = view.project(world);
      put(v, 0, vec2(along, across));
      v.a[2] = view.depth(world);
      put(v, 3, vec4(vec3(colour), to.w));
      put(v, 7, vec3(length, halfWidth, colour.w));
      vertices.push_back(v);
    }
  }
  rasterize(vertices, picture.width, picture.height, [&](const Fragment& f) -> std::optional<vec4> {
    const float length = f.a[7], halfWidth = f.a[8], opacity = f.a[9];
    const float beyond = f.a[0] - std::clamp(f.a[0], 0.0f, length);
    // Squared distance to the segment, measured in half widths, so the profile below is the same
    // for thick and thin lines.
    const float q = (beyond * beyond + f.a[1] * f.a[1]) / (halfWidth * halfWidth);
    // At the quad's border, q = 1, the halo is down to about 0.011. The core falls off much faster
    // and is added equally to all three channels, which whitens the middle.
    const float halo = std::exp(-4.5f * q), core = std::exp(-30.0f * q);
    const float inFront = sat((sceneDepth(scene, f.position) - f.a[2]) / 8.0f);
    const vec3 light = (get3(f.a, 3) * halo + 0.6f * core) * f.a[6];
    // Opacity scales only the alpha, never the light, so a line with opacity 0 still glows but
    // darkens nothing behind it.
    return vec4(light, halo * opacity) * inFront;
  }, glowBlend(picture));
}

// ---------------------------------------------------------------------------
// Circles: (s, h) 0-1, depth 2, normal 3-5, world 6-8, colour 9-12, width, pattern, phase 13-15
// ---------------------------------------------------------------------------
namespace {

// The clamped projection keeps the nearest point between a and b. The two must differ, or the
// division is 0 / 0.
float segmentDistance(vec2 p, vec2 a, vec2 b) {
  const vec2 ab = b - a;
  const float t = sat(glm::dot(p - a, ab) / glm::dot(ab, ab));
  return glm::length(p - a - ab * t);
}

struct Emblem {
  float fills[4];  // top dot, dot at +s, dot at -s, outline
  // Distance beyond the edge of each matching fill, 0 inside it. It drives the glow around lit
  // parts.
  float outside[4];
};

// The outline is an equilateral triangle of height width centred on its centroid, with three dots
// on a circle around the same point. For width 30 the apex is at (0, 20), the base corners at
// about (17.3, -10) and (-17.3, -10), and the dots have radius 3.6 and sit 8.4 from the centre.
Emblem emblemAt(vec2 p, float width, float soft) {
  Emblem e{};
  const vec2 apex(0, 2 * width / 3), right(0.5773503f * width, -width / 3), left(-0.5773503f * width, -width / 3);
  const float distance =
      std::min({segmentDistance(p, apex, right), segmentDistance(p, right, left), segmentDistance(p, left, apex)});
  e.fills[3] = 1.0f - smoothSat(distance / soft);
  e.outside[3] = std::max(distance - soft, 0.0f);
  const float radius = 0.12f * width;
  const vec2 dots[3] = {{0, 0.28f * width}, {0.2424871f * width, -0.14f * width}, {-0.2424871f * width, -0.14f * width}};
  for (int i = 0; i < 3; ++i) {
    const float d = glm::length(p - dots[i]);
    e.fills[i] = 1.0f - smoothSat(d / radius);
    e.outside[i] = std::max(d - radius, 0.0f);
  }
  return e;
}

// Height field of the engraving: the strongest of the four fills. It is sampled beside the pixel
// to find the slope.
float relief(vec2 p, float width, float soft) {
  const Emblem e = emblemAt(p, width, soft);
  return std::max({e.fills[0], e.fills[1], e.fills[2], e.fills[3]});
}

}  // namespace

void drawCircles(const Scene& scene, std::span<const GlowItem> items, Picture& picture) {
  const View view(scene.header);
  std::vector<Vertex> vertices;
  for (const GlowItem& item : items) {
    const vec4 centre = part(item, 0), shape = part(item, 1), colour = part(item, 2);
    for (std::uint32_t id = 0; id < graphics::kCircleVertices; ++id) {
      const std::uint32_t quad = id / 6;
      const vec2 corner = quadCorner(id);
      const float radius = centre.w, width = shape.z;
      const vec3 toward(shape.x, shape.y, 0.0f);
      // Covers half the triangle's base plus 10 units for the glow, but at most 1.5 radians to
      // each side, so the patch never wraps round to the back. Width 30 asks for 27.3; a radius of
      // 10 limits that to 15.
      const float halfArc = std::min(1.5f * radius, 0.5773503f * width + 10.0f);
      // Twelve quads make up the full arc. A quad's right edge and the next one's left edge use
      // the same fraction, so they meet without a gap.
      const float s = -halfArc + 2.0f * halfArc * (static_cast<float>(quad) + (corner.x + 1.0f) * 0.5f) / 12.0f;
      const float angle = s / radius;
      // The item gives a point on the curved surface, so the axis lies one radius behind it.
      // toward must be a unit vector for the patch to pass through that point.
      const vec3 circleCentre = vec3(centre) - toward * radius;
      const vec3 normal = toward * std::cos(angle) + vec3(-toward.y, toward.x, 0.0f) * std::sin(angle);
      const float reach = width * 0.5f + 10.0f;
      const float h = lerp(-reach, reach, corner.y);
      // Height is subtracted because up is negative z here; h therefore grows upwards.
      const vec3 world = circleCentre + normal * radius - vec3(0, 0, h);
      Vertex v;
      v.clip = view.project(world);
      put(v, 0, vec2(s, h));
      v.a[2] = view.depth(world);
      put(v, 3, normal);
      put(v, 6, world);
      put(v, 9, colour);
      put(v, 13, vec3(width, shape.w, phaseOf(vec3(centre))));
      vertices.push_back(v);
    }
  }
  rasterize(vertices, picture.width, picture.height, [&](const Fragment& f) -> std::optional<vec4> {
    const vec2 sh = get2(f.a, 0);
    const float width = f.a[13];
    const vec2 dx = get2(f.nextX, 0) - sh, dy = get2(f.nextY, 0) - sh;
    // How far the pattern coordinates move over one pixel. It grows with distance and at grazing
    // angles, and sets the softening below.
    const float footprint = glm::length(vec2(std::abs(dx.x) + std::abs(dy.x), std::abs(dx.y) + std::abs(dy.y)));
    const vec3 ray = normalized(get3(f.a, 6) - view.camera);
    const vec3 normal = normalized(get3(f.a, 3));
    const float gap = sceneDepth(scene, f.position) - f.a[2];
    // The gap is measured along the view direction. Dividing by the cosine between ray and view
    // direction gives the length along the ray; the lower limit avoids huge values at wide angles.
    const float alongRay = gap / std::max(glm::dot(ray, view.forward), 0.05f);
    // Projecting that length on the normal gives the distance from the patch to the scene surface,
    // so the emblem shows only where a surface is close. The ramp goes from 4 to 8 units: a gap of
    // 10 seen at 60 degrees off the normal is 5 units, an argument of 0.25.
    float contact = 1.0f - smoothSat((std::abs(glm::dot(ray, normal)) * alongRay - 4.0f) / 4.0f);
    // A patch slightly inside the surface still counts as touching, but beyond 20 units something
    // else stands in front of it.
    if (gap < -20.0f) contact = 0.0f;
    if (contact <= 0.0f) return std::nullopt;

    // Edges are never softer than needed nor thinner than a pixel. With width 30 the base softness
    // is 1.2; a footprint of 2.4 raises it to 2.4 and sharp falls to 0.5, which weakens the
    // engraving as it gets too small to resolve.
    const float soft = std::max(footprint, 0.04f * width);
    const float sharp = 0.04f * width / soft;
    // The triangle reaches from -width / 3 to 2 * width / 3 about its centroid. The shift of width
    // / 6 centres it vertically on the item's point.
    const vec2 p(sh.x, sh.y + width / 6.0f);
    const Emblem e = emblemAt(p, width, soft);
    const float height = std::max({e.fills[0], e.fills[1], e.fills[2], e.fills[3]});
    const float step = std::max(footprint * 0.5f, 0.3f);
    // Central differences of the height field in both directions, divided by the full distance
    // between the samples.
    const vec2 gradient = vec2(relief(p + vec2(step, 0), width, soft) - relief(p - vec2(step, 0), width, soft),
                               relief(p + vec2(0, step), width, soft) - relief(p - vec2(0, step), width, soft)) /
                          (2.0f * step);
    const vec3 bumped = normalized(vec3(2.2f * 0.04f * width * gradient, 1.0f));
    // The subtracted number is the light direction's own z, so a flat area gets exactly 0 and only
    // slopes become lighter or darker.
    const float shade = sharp * (glm::dot(bumped, vec3(0.3301817f, 0.8004404f, 0.5002753f)) - 0.5002753f);
    // A bit mask carried as a float, rounded because interpolation may leave it slightly off. Bits
    // follow the order of Emblem::fills: 9 lights the top dot and the outline.
    const auto pattern = static_cast<std::uint32_t>(std::round(f.a[14]));
    float fill = 0.0f, glow = 0.0f;
    for (int i = 0; i < 4; ++i) {
      if ((pattern >> i) & 1u) {
        fill = std::max(fill, e.fills[i]);
        glow = std::max(glow, std::max(e.fills[i], 0.35f * std::exp(-e.outside[i] / 3.0f)));
      }
    }
    // A double beat: peaks at 0.15 and 0.38 of the cycle, the second 0.6 as strong. The factor
    // 14.28571 is 1 / 0.07, so each peak falls to 1/e within 0.07 of a cycle.
    const float cycle = fraction(0.6f * view.clock + f.a[15]);
    const float first = (cycle - 0.15f) * 14.28571f, second = (cycle - 0.38f) * 14.28571f;
    const float pulse = std::min(1.0f, std::exp(-first * first) + 0.6f * std::exp(-second * second));
    const float brightness = (0.7f + 0.3f * pulse) * f.a[12];
    const vec3 light = contact * ((get3(f.a, 9) * glow + 0.35f * fill * fill) * brightness +
                                  0.18f * sat(shade) * (1.0f - fill));
    // Only unlit engraving and slopes facing away from the light darken the surface; where a part
    // is fully lit, alpha is 0 and the light is simply added.
    const float alpha = contact * (1.0f - fill) * sat(0.55f * sharp * height + 0.55f * sat(-shade));
    return vec4(light, alpha);
  }, glowBlend(picture));
}

// ---------------------------------------------------------------------------
// Bands: (around, y) 0-1, depth 2, normal 3-5, world 6-8, colour 9-12,
// height, opacity, radius, phase 13-16
// ---------------------------------------------------------------------------
void drawBands(const Scene& scene, std::span<const GlowItem> items, Picture& picture) {
  const View view(scene.header);
  std::vector<Vertex> vertices;
  for (const GlowItem& item : items) {
    const vec4 centre = part(item, 0), shape = part(item, 1), colour = part(item, 2);
    for (std::uint32_t id = 0; id < graphics::kBandVertices; ++id) {
      const std::uint32_t quad = id / 6;
      const vec2 corner = quadCorner(id);
      // The last edge gets around = 1 rather than 0. Both are the same place on the circle, but
      // going back to 0 would make the last quad interpolate backwards through the whole turn.
      const float around = (static_cast<float>(quad) + (corner.x + 1.0f) * 0.5f) / 128.0f;
      const float angle = kTwoPi * around;
      const vec3 normal(std::cos(angle), std::sin(angle), 0.0f);
      // The band starts 30 units below its centre so that it still meets uneven ground; the pixel
      // step fades that skirt out.
      const float height = lerp(-30.0f, shape.x, corner.y);
      const vec3 world = vec3(centre) + normal * centre.w - vec3(0, 0, height);
      Vertex v;
      v.clip = view.project(world);
      put(v, 0, vec2(around, height));
      v.a[2] = view.depth(world);
      put(v, 3, normal);
      put(v, 6, world);
      put(v, 9, vec4(vec3(colour), shape.y));
      put(v, 13, vec4(shape.x, shape.z, centre.w, 97.0f * phaseOf(vec3(centre))));
      vertices.push_back(v);
    }
  }
  rasterize(vertices, picture.width, picture.height, [&](const Fragment& f) -> std::optional<vec4> {
    const float around = f.a[0], y = f.a[1], height = f.a[13], opacity = f.a[14], radius = f.a[15];
    // The pattern rises by 300 units per unit of clock. The shift of 0.2 * y, turned into a
    // fraction of the circumference, makes it lean, and the item's phase gives bands in different
    // places different noise.
    const float noise = ringNoise(around + 0.2f * y / (kTwoPi * radius), (y - 300.0f * view.clock) / 160.0f + f.a[16],
                                  radius, 40.0f);
    const float s = smoothSat((noise - 0.35f) / 0.45f);
    const float up = sat(y / height);
    // Noise decides how high the flames reach: with noise 0.5 the cut starts at 0.55 of the height
    // and its ramp ends 0.25 higher, at 0.8.
    const float tongues = 1.0f - smoothSat(4.0f * (up - (0.35f + 0.4f * noise)));
    const vec3 ray = normalized(get3(f.a, 6) - view.camera);
    // Seen edge-on, the wall is brighter because the ray would pass through more of it. The factor
    // is 1 / cosine, capped at 3 so the silhouette does not burn out.
    float body = tongues * std::pow(1.0f - up, 1.2f) *
                 std::min(3.0f, 1.0f / std::max(std::abs(glm::dot(ray, get3(f.a, 3))), 0.001f));
    const float fade = sat((sceneDepth(scene, f.position) - f.a[2]) / 24.0f) * sat(1.0f + y / 30.0f);
    body *= fade;
    // The second term is a steady glow at the foot that ignores the tongues. It is strongest at
    // and below y = 0 and drops to 1/e at 40 units up.
    const float glow = (0.3f + 0.7f * s) * body + 0.6f * fade * std::exp(-std::max(y, 0.0f) / 40.0f);
    return vec4(glow * f.a[12] * get3(f.a, 9), sat(body * (0.25f + 0.75f * s) * opacity));
  }, glowBlend(picture));
}

// ---------------------------------------------------------------------------
// Sheets: corner 0-1, depth 2, colour and life alpha 3-6, half size, shape,
// own random 7-9, brightness, darkening, flicker depth 10-12
// ---------------------------------------------------------------------------
void drawSheets(const Scene& scene, std::span<const GlowItem> items, Picture& picture) {
  const View view(scene.header);
  std::vector<Vertex> vertices;
  for (const GlowItem& item : items) {
    const vec4 front = part(item, 0), timing = part(item, 1), colour = part(item, 2), layer = part(item, 3);
    const vec4 sv1 = part(item, 4), sv5 = part(item, 5), sv9 = part(item, 6);
    for (std::uint32_t id = 0; id < graphics::kSheetVertices; ++id) {
      // No particle state is kept between frames. Everything below follows from the particle
      // number, the seed and the elapsed time, so any moment can be drawn on its own.
      const auto particle = static_cast<std::int32_t>(id / 6);
      const vec2 corner = quadCorner(id);
      const float speed = front.w, elapsed = timing.x, range = timing.y;
      const auto seed = static_cast<std::int32_t>(std::round(timing.z));
      // The longest life below is 1.4 * sv1.x, given hashes up to 1, so a particle has died before
      // it is born again.
      const float period = 1.4f * sv1.x;
      const float offset = period * latticeHash(particle, seed);
      // The second term is the current rebirth, the first the last one that starts before the
      // front reaches its range. With speed 100, range 300, period 1.4 and offset 0.5, time 2
      // gives cycle 1, born at 1.9. At time 5 the cycle is still 1 and the particle is past its
      // life.
      const float cycle =
          std::min(std::floor((range / speed - offset) / period), std::floor((elapsed - offset) / period));
      // Done in unsigned arithmetic, where overflow wraps instead of being undefined. A negative
      // cycle, meaning not born yet, is raised to 0 for the conversion; drawn rejects it later.
      const auto cycleSeed = static_cast<std::int32_t>(7907u * static_cast<std::uint32_t>(std::max(cycle, 0.0f)) +
                                                       static_cast<std::uint32_t>(seed));
      // Indices 1 to 8 are filled; slot 0 stays unset and must not be read.
      float random[9];
      for (int k = 1; k <= 8; ++k) {
        random[k] = latticeHash(particle, static_cast<std::int32_t>(static_cast<std::uint32_t>(cycleSeed) + 7919u * k));
      }
      const float born = cycle * period + offset;
      const float age = elapsed - born;
      const float life = sv1.x * (0.6f + 0.8f * random[1]);
      const float lived = age / life;
      const float theta = kTwoPi * random[2];
      const vec3 outward(std::cos(theta), std::sin(theta), 0.0f);
      // The particle starts where the front stood at its birth, not where the front is now.
      vec3 birth = vec3(front) + outward * speed * born;
      birth.z -= layer.x + random[3] * (layer.y - layer.x);
      const vec3 velocity0 = outward * speed * sv1.w * (0.5f + random[4]) +
                             vec3(0, 0, -1) * sv5.x * (0.5f + random[5]) +
                             vec3(-std::sin(theta), std::cos(theta), 0.0f) * sv5.y * (2.0f * random[6] - 1.0f);
      const float drag = sv5.z, fall = sv5.w;
      // Integral of a velocity that decays as exp(-drag * t): drag 2 and age 1 give 0.43 instead
      // of 1. Without drag the formula becomes 0 / 0, so its limit, the age itself, is used.
      const float travelled = drag > 0.001f ? (1.0f - std::exp(-drag * age)) / drag : age;
      vec3 world = birth + velocity0 * travelled;
      world.z += 0.5f * fall * age * age;
      // Derivative of the path above, so it must change whenever the path does. It sets the
      // direction and stretch of the sheet.
      const vec3 velocity = velocity0 * std::exp(-drag * age) + vec3(0, 0, fall * age);
      const float halfSize = sv1.y * (0.6f + 0.8f * random[7]) * (1.0f + sv1.z * sat(lived));
      const float speedNow = glm::length(velocity);
      const vec3 heading = speedNow > 0.001f ? velocity / speedNow : vec3(0, 0, -1);
      const vec3 across = glm::cross(heading, view.camera - world);
      vec3 longAxis, side;
      // Stretched sheets lie along their motion and lengthen with speed: sv9.x = 1 at speed 200
      // makes them three times as long. If the motion points at the camera there is no usable side
      // vector, and the camera-facing square is used instead.
      if (sv9.x > 0.0f && glm::dot(across, across) > 0.0001f) {
        longAxis = heading * (1.0f + 0.01f * sv9.x * speedNow);
        side = normalized(across);
      } else {
        const vec3 toward = normalized(world - view.camera);
        const vec3 flat(-toward.y, toward.x, 0.0f);
        // Looking straight up or down leaves no horizontal part, so a fixed side is chosen.
        side = glm::dot(flat, flat) > 1e-8f ? normalized(flat) : vec3(1, 0, 0);
        longAxis = normalized(glm::cross(side, toward));
      }
      const vec3 position = world + halfSize * (longAxis * (2.0f * corner.y - 1.0f) + side * corner.x);
      // timing.w is the share of 512 particles in use: 0.25 draws numbers 0 to 127. The test is
      // the same for all six corners, so a rejected quad collapses entirely.
      const bool drawn = static_cast<float>(particle) < 512.0f * timing.w && cycle >= 0.0f && lived < 1.0f;
      // Fades in over the first twentieth of the life and out over its second half.
      const float alpha = (1.0f - smoothSat(2.0f * (lived - 0.5f))) * smoothSat(20.0f * lived) * layer.z;
      Vertex v;
      if (drawn) v.clip = view.project(position);
      put(v, 0, vec2(corner.x, 2.0f * corner.y - 1.0f));
      v.a[2] = view.depth(position);
      put(v, 3, vec4(vec3(colour) * colour.w, alpha));
      put(v, 7, vec3(halfSize, layer.w, random[8]));
      put(v, 10, vec3(sv9.y, sv9.z, sv9.w));
      vertices.push_back(v);
    }
  }
  rasterize(vertices, picture.width, picture.height, [&](const Fragment& f) -> std::optional<vec4> {
    const vec2 p = get2(f.a, 0);
    // The shape is the same at all corners; rounding removes interpolation error before the
    // comparisons.
    const float r = glm::length(p), own = f.a[9], shape = std::round(f.a[8]);
    float value;
    if (shape < 0.5f) {
      value = std::exp(-3.5f * r * r);
    } else {
      const float noise = valueNoiseWrapped({2.5f * p.x + 61.0f * own, 2.5f * p.y + 61.0f * own}, 1024);
      // Shape 1 is a ragged puff that thins towards the rim. Higher shapes are blobs whose outline
      // noise pushes in and out around a radius of about 0.55 to 0.75.
      value = shape < 1.5f ? (0.4f + 0.6f * noise) * std::pow(std::max(0.0f, 1.0f - r), 1.5f)
                           : 1.0f - smoothSat(5.0f * (r + 0.4f * (noise - 0.5f) - 0.55f));
    }
    const float w = value * f.a[6] * sat((sceneDepth(scene, f.position) - f.a[2]) / std::max(f.a[7], 4.0f));
    const float flicker = 0.5f + 0.5f * std::sin(kTwoPi * (2.0f * view.clock + own));
    // Darkening appears in both light and alpha. With brightness 0 and darkening 1 this is
    // therefore an ordinary blend towards the sheet's colour, while brightness adds light on top.
    return vec4(w * get3(f.a, 3) * (f.a[10] * (1.0f - f.a[12] * flicker) + f.a[11]), w * f.a[11]);
  }, glowBlend(picture));
}

// ---------------------------------------------------------------------------
// Skins
// ---------------------------------------------------------------------------
void drawSkin(Scene& scene, std::span<const vec4> data, std::span<const GlowItem> items, Picture& picture) {
  const View view(scene.header);
  if (items.empty()) return;
  // The counts are read from the first item only, so all items in one call must share the same
  // mesh. The data holds a position and a normal for each vertex, followed by the triangles.
  const auto triangles = std::max(1u, static_cast<std::uint32_t>(std::round(part(items[0], 5).w)));
  const auto vertexCount = static_cast<std::uint32_t>(std::round(part(items[0], 6).y));
  const auto outlines = std::max(1u, static_cast<std::uint32_t>(std::round(part(items[0], 5).y)));
  const auto triangle = [&](std::uint32_t j) { return load(data, 2 * std::int64_t{vertexCount} + j); };
  const auto position = [&](float index) { return vec3(load(data, 2 * std::llround(index))); };
  const auto normal = [&](float index) { return vec3(load(data, 2 * std::llround(index) + 1)); };

  // The cover pass.
  if (!scene.coverCleared) {
    std::fill(scene.cover.begin(), scene.cover.end(), 0.0f);
    scene.coverCleared = true;
  }
  std::vector<Vertex> cover;
  for (std::size_t item = 0; item < items.size(); ++item) {
    const Placement placement(items[item]);
    for (std::uint32_t j = 0; j < triangles; ++j) {
      const vec4 t = triangle(j);
      for (int k = 0; k < 3; ++k) {
        const vec3 world = placement.point(position(t[k]));
        Vertex v;
        v.clip = view.project(world);
        v.a[0] = view.depth(world);
        cover.push_back(v);
      }
    }
  }
  // Stores 1 / depth and keeps the maximum, so the nearest surface wins and 0 remains the mark for
  // empty. All items go in before any outline is drawn, which lets one skin hide another's
  // outline.
  rasterize(cover, scene.width, scene.height,
            [](const Fragment& f) -> std::optional<vec4> { return vec4(1.0f / std::max(f.a[0], 1.0f)); },
            [&](int x, int y, vec4 value) {
              float& target = scene.cover[static_cast<std::size_t>(y) * scene.width + x];
              target = std::max(target, value.x);
            });

  // The outline pass.
  const std::uint32_t copies = view.passMode > 1.5f ? 2 : 1;
  std::vector<Vertex> streaks;
  // Quads are ordered by item, then copy, then triangle. With 10 outline triangles and 2 copies,
  // quad 37 is item 1, copy 1, triangle 7. Outlines use the first entries of the same triangle
  // list as the cover.
  const std::uint32_t quads = static_cast<std::uint32_t>(items.size()) * outlines * copies;
  for (std::uint32_t quad = 0; quad < quads; ++quad) {
    const std::uint32_t k = quad / outlines;
    const GlowItem& item = items[k / copies];
    const float copy = static_cast<float>(k % copies);
    const Placement placement(item);
    const vec4 colour = part(item, 4), values = part(item, 5), more = part(item, 6);
    const float jitterRate = part(item, 7).w, seed = values.z;
    const vec4 t = triangle(quad % outlines);
    vec3 p[3], n[3];
    float facing[3];
    bool front[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = placement.point(position(t[c]));
      n[c] = placement.vector(normal(t[c]));
      // Positive when the normal points to the camera. A triangle whose corners disagree in sign
      // contains a piece of the silhouette.
      facing[c] = glm::dot(n[c], view.camera - p[c]);
      front[c] = facing[c] > 0.0f;
    }
    const bool silhouette = !(front[0] == front[1] && front[1] == front[2]);
    std::optional<std::array<Vertex, 6>> quadVertices;
    if (silhouette) {
      // With two signs among three corners, exactly one corner stands alone, and the silhouette
      // crosses the two edges that leave it.
      const int lonely = (front[0] != front[1] && front[0] != front[2]) ? 0 : ((front[1] != front[0] && front[1] != front[2]) ? 1 : 2);
      const int next = (lonely + 1) % 3, last = (lonely + 2) % 3;
      const float toNext = facing[lonely] - facing[next], toLast = facing[lonely] - facing[last];
      // Finds where the interpolated facing value is 0: values 3 and -1 put the crossing at 3 / 4
      // of the edge. The check only avoids a division by nearly 0.
      const float t1 = sat(facing[lonely] / (std::abs(toNext) <= 1e-9f ? 1.0f : toNext));
      const float t2 = sat(facing[lonely] / (std::abs(toLast) <= 1e-9f ? 1.0f : toLast));
      const vec3 a = lerp(p[lonely], p[next], t1), b = lerp(p[lonely], p[last], t2);
      vec3 across = lerp(n[lonely], n[next], t1) + lerp(n[lonely], n[last], t2);
      across = glm::dot(across, across) > 1e-9f ? normalized(across) : vec3(0, 0, -1);
      vec3 middle = (a + b) * 0.5f;
      const vec3 halfSpan = (b - a) * 0.5f;
      const float halfLength = glm::length(halfSpan);
      const vec3 direction = halfLength > 0.0001f ? halfSpan / halfLength : vec3(0, 0, 1);
      const float scale = std::max(0.001f, glm::length(vec3(placement.c0)));
      // Position relative to the item with its scale removed, so the hand-drawn irregularities
      // below stay put when the item moves or grows. Rotation is not undone.
      const vec3 local = (middle - vec3(placement.c3)) / scale;
      const float wobble = std::sin(glm::dot(local, vec3(-3.1f, 4.3f, 2.9f)) + seed) *
                           std::sin(glm::dot(local, vec3(7.3f, 5.1f, 6.7f)) + 1.7f * copy);
      // A stepped clock: the jitter holds still within a tick and jumps at the next one.
      const float tick = std::floor(view.clock * jitterRate);
      // Pushes the stroke along the surface normal. The first copy wavers by up to 0.012 of the
      // scale either way; the second varies more and sits mostly outside the surface.
      const float lift = (copy < 0.5f ? 0.012f * wobble : 0.035f * (0.35f + 0.65f * wobble)) +
                         more.w * std::sin(glm::dot(local, vec3(6.1f, 7.7f, 5.3f)) + 2.1f * tick + 1.3f * copy);
      middle += across * lift * scale;
      const vec3 side = view.side(direction, middle);
      const float perInch = view.pixelsPerInch(middle, side);
      const float variation = 0.5f + 0.5f * std::sin(glm::dot(local, vec3(4.1f, 3.3f, 5.2f)) + 2.3f * copy + seed) *
                                         std::sin(glm::dot(local, vec3(-2.7f, 3.9f, 1.8f)) + 0.2f * tick);
      const float halfWidth = 0.006f * scale * more.z * (0.4f + 2.6f * variation * variation);
      // A stroke thinner than 0.75 pixels to each side would break up, so it is drawn wider and
      // dimmed by the same ratio in strength. At 0.5 pixels per unit the minimum is 1.5, so a half
      // width of 0.3 keeps a fifth of its brightness.
      const float drawnWidth = std::max(0.75f / perInch, halfWidth);
      // Tested 2.5 pixels outside the outline, since the skin's own cover lies right beside it and
      // could otherwise dim the stroke.
      const float hide = hidden(scene, view, middle + across * 2.5f / perInch, scale, true);
      // Cells a quarter of a local unit wide decide where the stroke breaks. The second copy is
      // moved by 17 cells so its gaps fall elsewhere.
      const glm::ivec3 cell = glm::ivec3(glm::floor(4.0f * local)) + static_cast<int>(17.0f * copy);
      const float gap = latticeHash(31 * cell.z + cell.x, cell.y) < 0.45f * (1.0f - variation) + 0.2f * copy ? 0.1f : 1.0f;
      const float strength = hide * gap * (0.4f + 0.8f * variation) * (1.0f - 0.5f * copy) * (halfWidth / drawnWidth) *
                             t.w * (0.7f + 0.3f * seed / 16777216.0f);
      if (strength > 0.0f && view.depth(middle) > 0.0f) {
        std::array<Vertex, 6> made;
        for (std::uint32_t id = 0; id < 6; ++id) {
          made[id] = streakVertex(view, middle, direction, side, halfLength, drawnWidth, quadCorner(id),
                                  vec4(vec3(colour) * colour.w * strength, strength * values.x));
        }
        quadVertices = made;
      }
    }
    // Six vertices are added even for a rejected triangle, so a quad's vertices always start at
    // six times its number.
    for (std::uint32_t id = 0; id < 6; ++id) streaks.push_back(quadVertices ? (*quadVertices)[id] : Vertex{});
  }
  rasterize(streaks, picture.width, picture.height, [&](const Fragment& f) { return streakPixel(scene, f); },
            glowBlend(picture));
}

// ---------------------------------------------------------------------------
// Splats
// ---------------------------------------------------------------------------
void drawSplats(const Scene& scene, std::span<const vec4> data, std::span<const GlowItem> items, Picture& picture) {
  // The scene is const here: splats read the cover but never add to it, so they do not hide one
  // another.
  const View view(scene.header);
  if (items.empty()) return;
  const auto count = std::max(1u, static_cast<std::uint32_t>(std::round(part(items[0], 5).w)));
  std::vector<Vertex> streaks;
  for (std::uint32_t quad = 0; quad < items.size() * count; ++quad) {
    const GlowItem& item = items[quad / count];
    const std::uint32_t splat = quad % count;
    const Placement placement(item);
    const vec4 colour = part(item, 4), values = part(item, 5), more = part(item, 6), mode = part(item, 7);
    const vec4 body = load(data, 2 * std::int64_t{splat}), axisAndOrder = load(data, 2 * std::int64_t{splat} + 1);
    // One number carries two values: 12.25 means id 12 and order 0.25. Splats with the same id
    // share the random value own and so move together, while order runs along the strand.
    const auto splatId = static_cast<std::int32_t>(std::floor(axisAndOrder.w));
    const float order = axisAndOrder.w - std::floor(axisAndOrder.w);
    const float seed = values.z;
    const auto seedInt = static_cast<std::int32_t>(std::round(seed));
    const float own = latticeHash(splatId, seedInt);
    const float tick = std::floor(view.clock * mode.w);
    const std::int32_t key = 131 * static_cast<std::int32_t>(tick) + 7 * splatId;
    const vec3 jitter = 2.0f * vec3(latticeHash(key, seedInt), latticeHash(key + 1, seedInt), latticeHash(key + 2, seedInt)) - 1.0f;
    // Later splats follow the motion of earlier ones with a delay of up to 0.6, so the sway
    // travels along the strand.
    const float swayTime = view.clock - 0.6f * order;
    vec3 sway;
    const vec3 slow(0.13f, 0.11f, 0.09f), fast(0.23f, 0.19f, 0.17f), seedFactor(1.0f, 1.7f, 2.3f), ownFactor(6.3f, 9.1f, 4.3f);
    for (int i = 0; i < 3; ++i) {
      sway[i] = 0.6f * std::sin(kTwoPi * swayTime * slow[i] + seed * seedFactor[i]) +
                0.4f * std::sin(kTwoPi * swayTime * fast[i] + own * ownFactor[i]);
    }
    // The sway grows with the square of order: the root stays fixed and the middle moves a quarter
    // as much as the tip.
    vec3 point0 = vec3(body) + sway * order * order * values.y + jitter * more.w;
    const float progress = fraction(own + mode.y);
    const float amount = mode.z;
    const int kind = static_cast<int>(std::round(mode.x));
    float visible = 1.0f, widen = 1.0f;
    if (kind == 1) {
      const float eased = progress + 0.6f * (progress * progress - progress);
      // A head runs along the strand with a trail of length amount: x is 0 at the head and 1 at
      // the trail's end. The factor 1 + amount lets the trail leave completely: at progress 1 with
      // amount 0.25, order 1 has x = 1.
      const float x = (eased * (1.0f + amount) - order) / std::max(0.001f, amount);
      visible = (x >= 0.0f ? 1.0f : 0.0f) * (1.0f - smoothSat(2.0f * (x - 0.5f))) * smoothSat(std::min(10.0f * progress, 1.0f));
      widen = 1.0f + 1.5f * (1.0f - sat(x));
    } else if (kind == 2) {
      const float remaining = 1.0f - progress;
      // Moves outwards from the item's origin, fast at first: at half progress it has covered
      // 0.875 of the way.
      point0 *= 1.0f + amount * (1.0f - remaining * remaining * remaining);
      visible = smoothSat(std::min(25.0f * progress, 1.0f)) * (1.0f - smoothSat(std::max((progress - 0.55f) / 0.45f, 0.0f)));
    } else if (kind == 3) {
      // Goes dark during the first 4 percent of the cycle, then reappears in steps within the next
      // 5 percent. With amount 4 and progress 0.055, the ramp is 0.3, rounded up to 2 of 4 steps,
      // so orders up to 0.5 are shown.
      visible = progress < 0.04f ? 1.0f - smoothSat(std::min(progress / 0.03f, 1.0f))
                                 : (std::min(1.0f, std::ceil(sat((progress - 0.04f) * 20.0f) * amount) / std::max(1.0f, amount)) >= order ? 1.0f : 0.0f);
    }
    const vec3 world = placement.point(point0);
    const vec3 axis = placement.vector(vec3(axisAndOrder));
    const float halfLength = glm::length(axis);
    const vec3 direction = halfLength > 0.0001f ? axis / halfLength : vec3(0, 0, 1);
    const float scale = glm::length(vec3(placement.c0));
    const vec3 side = view.side(direction, world);
    const float perInch = view.pixelsPerInch(world, side);
    const float halfWidth = 0.5f * body.w * scale * more.z * widen;
    const float drawnWidth = std::max(0.75f / perInch, halfWidth);
    const float twinkle = 1.0f - 0.45f * (0.5f + 0.5f * std::sin(kTwoPi * (5.0f * order + own)));
    const float tail = more.x;
    const float shown = smoothSat(std::min(12.5f * order, 1.0f)) * (1.0f - smoothSat((order - tail) / (1.0f - tail)));
    const float wave = 0.5f + 0.5f * std::cos(kTwoPi * (0.35f * view.clock - 1.5f * order + own));
    // The wave runs towards higher orders. Its fourth power narrows it to a short crest, lifting
    // the light to 1.6 times at the peak; alpha is left out of it.
    const float pulse = 1.0f + 0.6f * wave * wave * wave * wave;
    const float value = shown * twinkle * (halfWidth / drawnWidth) * (0.5f + 0.5f * own);
    // If no skin has cleared the cover buffer for this scene, it counts as unbound and nothing is
    // hidden.
    const float total = value * hidden(scene, view, world, scale, scene.coverCleared) * visible;
    for (std::uint32_t id = 0; id < 6; ++id) {
      streaks.push_back(view.depth(world) <= 0.0f
                            ? Vertex{}
                            : streakVertex(view, world, direction, side, halfLength, drawnWidth, quadCorner(id),
                                           vec4(vec3(colour) * colour.w * pulse * total, total * values.x)));
    }
  }
  rasterize(streaks, picture.width, picture.height, [&](const Fragment& f) { return streakPixel(scene, f); },
            glowBlend(picture));
}

}  // namespace tsn::testing::glow_reference

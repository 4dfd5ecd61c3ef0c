#pragma once
// The records of world drawing, stated once: what encounters hand to the
// drawing calls and what the pipelines turn into pixels. Positions and sizes are
// inches in game axes (z down); colours are u32 with red in the low byte and
// alpha in the top byte.

#include <cstddef>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

struct ID3D11ShaderResourceView;

namespace tsn::graphics {

class Texture;

// Uploaded as is into the decal pipeline's marking buffer (stride 64).
struct GroundMarking {
  float position[3];  // the shape's centre on the ground
  std::int32_t kind;
  float direction[2];  // unit ground direction: the shape's forward axis
  float reach;  // how far above and below the position surfaces are marked, at least 1
  float edgeWidth;
  std::uint32_t fillColour;
  std::uint32_t edgeColour;
  std::int32_t edgeProfile;  // the style's fourth value, passed on unchanged
  std::int32_t dashes;  // 0 solid
  // Sizes a and b; for radial and union kinds the first index and the count,
  // stored as u32 bits (read them with std::bit_cast).
  float a;
  float b;
  float c;
  float d;
};
static_assert(sizeof(GroundMarking) == 64);
static_assert(offsetof(GroundMarking, kind) == 12);
static_assert(offsetof(GroundMarking, direction) == 16);
static_assert(offsetof(GroundMarking, reach) == 24);
static_assert(offsetof(GroundMarking, edgeWidth) == 28);
static_assert(offsetof(GroundMarking, fillColour) == 32);
static_assert(offsetof(GroundMarking, edgeColour) == 36);
static_assert(offsetof(GroundMarking, edgeProfile) == 40);
static_assert(offsetof(GroundMarking, dashes) == 44);
static_assert(offsetof(GroundMarking, a) == 48);
static_assert(offsetof(GroundMarking, b) == 52);
static_assert(offsetof(GroundMarking, c) == 56);
static_assert(offsetof(GroundMarking, d) == 60);

enum MarkingKind : std::int32_t {
  Circle = 0,
  Rectangle = 1,
  Star = 2,
  RingSector = 3,
  RadialDisc = 4,
  Triangle = 5,
  Union = 6,
};

// One angular slice of a radial marking (stride 8 in the decal pipeline).
struct RadialSlice {
  float inner;
  float outer;
};
static_assert(sizeof(RadialSlice) == 8);

// Uploaded as is as the model pipeline's per-instance stream (stride 72).
struct ModelInstance {
  float placement[16];  // column-major, mesh space to world
  std::uint32_t colour;
  std::uint32_t rimColour;
};
static_assert(sizeof(ModelInstance) == 72);
static_assert(offsetof(ModelInstance, colour) == 64);
static_assert(offsetof(ModelInstance, rimColour) == 68);

// The immediate records: kept only for the call, packed into constants by
// their pipelines (which apply the clamps noted here).

struct GlowLine {
  glm::vec3 from;
  glm::vec3 to;
  float width;  // >= 0
  std::uint32_t colour;  // alpha ignored
  float intensity;  // >= 0
  float opacity;  // 0..1
};

struct GlowCircle {
  glm::vec3 centre;
  glm::vec2 orientation;
  float radius;  // >= 1
  float width;  // >= 0
  std::uint32_t pattern;  // low 4 bits used
  std::uint32_t colour;  // alpha ignored
  float intensity;  // >= 0
};

struct GlowBand {
  glm::vec3 centre;
  float radius;  // >= 1
  float height;  // >= 1
  std::uint32_t colour;
  float intensity;  // >= 0
  float opacity;  // 0..1
};

struct GlowWall {
  glm::vec3 centre;
  float radius;  // >= 1
  float height;  // >= 1, how far the crest reaches inward
  float thickness;  // >= 0
  std::uint32_t firstColour;
  float firstIntensity;
  float firstOpacity;
  std::uint32_t secondColour;
  float secondIntensity;
  float secondOpacity;
};

struct GlowSheet {
  glm::vec3 centre;
  float speed;  // >= 1, inches per second
  float elapsed;  // >= 0, seconds
  float range;  // >= 0
  std::uint32_t particleShape;  // 0 soft dot, 1 noisy soft disc, 2 ragged blob
  float rebirthPeriod;  // >= 0.01
  float size;
  float growth;
  float outwardSpeed;
  float upwardSpeed;
  float swirlSpeed;
  float drag;
  float fall;
  float streakStretch;
  float brightness;
  float darkening;  // 0..1
  float flickerDepth;  // 0..1
  std::uint32_t colour;
  float intensity;
  float frontStrength;  // 0..1
  float lowerHeight;
  float upperHeight;  // at least the lower
  float opacity;  // 0..1
  std::uint32_t seed;  // low 24 bits used
};

struct GlowInstance {
  float placement[16];  // column-major
  std::uint32_t colour;  // alpha ignored
  float intensity;
  float opacity;
  float drift;  // a skin's outline count takes its place
  std::uint32_t seed;
  float tail;
  float width;
  float jitter;
  float jitterRate;
  std::int32_t mode;  // 1 sweep, 2 burst, 3 stepped reveal
  float phase;
  float modeAmount;
};

struct Flame {
  glm::vec3 base;
  float width;
  float height;
  std::uint32_t innerColour;
  std::uint32_t outerColour;
  float intensity;
};

struct SmokePlume {
  glm::vec3 base;
  float height;
  float width;
  glm::vec2 drift;
  float time;  // seconds
  std::uint32_t colour;
  float opacity;
};

// A textured rectangle laid on the ground; skipped without a texture or view.
struct Picture {
  const Texture* texture;
  glm::vec3 position;
  glm::vec2 turn;  // unit ground direction
  float size;  // not above 0: skipped
  float borderWidth;
  std::uint32_t tint;  // the border's colour, all four channels
  float opacity;
};

struct FogLight {
  glm::vec3 position;
  float size;
  float reach;
  std::uint32_t colour;
  float intensity;
  glm::vec3 direction;
  float coneAngle;  // radians
};

struct FogSettings {
  std::uint32_t colour;
  float density;
  const float* floor;  // 128 x 128 heights, row by row
  std::uint64_t floorCount;  // must be 16384
  glm::vec2 floorFirstCorner;
  glm::vec2 floorSecondCorner;
  float opacity;
  glm::vec3 drift;
  glm::vec2 point;
  float pointHeight;
  glm::vec2 windDirection;
  float value;
  float distance;
  const FogLight* lights;
  std::size_t lightCount;
  std::int32_t mode;  // 1 even, anything else patchy
};

// The shape pipeline's vertex.
struct ShapeVertex {
  float position[3];
  std::uint32_t colour;
};
static_assert(sizeof(ShapeVertex) == 16);
static_assert(offsetof(ShapeVertex, colour) == 12);

// The quad renderer's screen vertex, laid out as Dear ImGui's draw-list vertex.
struct ScreenVertex {
  float position[2];  // pixels of the moment's target
  float uv[2];
  std::uint32_t colour;
};
static_assert(sizeof(ScreenVertex) == 20);
static_assert(offsetof(ScreenVertex, uv) == 8);
static_assert(offsetof(ScreenVertex, colour) == 16);

// The quad renderer's world vertex.
struct WorldVertex {
  float position[3];  // inches, game axes
  float uv[2];
  std::uint32_t colour;
};
static_assert(sizeof(WorldVertex) == 24);
static_assert(offsetof(WorldVertex, uv) == 12);
static_assert(offsetof(WorldVertex, colour) == 20);

// How a run of world quads meets the game's world.
enum QuadDepthMode : int { NoDepthTest = 0, AgainstLinearDepth = 2 };

// A run of world vertices drawn with one texture and one depth mode.
struct QuadRun {
  ID3D11ShaderResourceView* texture;
  int depthMode;  // QuadDepthMode
  std::uint32_t first;
  std::uint32_t count;
};

// A text standing in the world, as the core queues it.
struct QueuedText {
  glm::vec3 position;
  glm::vec3 right;
  glm::vec3 up;
  const char* text;  // owned by the queue for the moment
  std::uint32_t colour;  // alpha already faded
  float size;  // inches
  int family;  // 0, 1, 2
};

}  // namespace tsn::graphics

/*
 * Takes the drawing calls and either queues them or draws them at once. Markings, models and world
 * texts are checked, given the bounds or anchor they need, and queued for a later flush. Glows,
 * flames, smoke, fog, pictures and wall segments draw immediately, and flush the queues first so
 * that earlier queued work comes before them. Both ways need a current moment, a valid camera and
 * a loaded pipeline, and do nothing without them. Radial and union markings also append their
 * slices or members to shared lists and refer to them by first index and count.
 */
#include "drawing/drawing_api.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/decal_pipeline.h"
#include "drawing/graphics.h"
#include "drawing/model_pipeline.h"
#include "drawing/pipelines.h"

namespace tsn::graphics {
namespace {

// A direction no longer than this counts as having none, because dividing by so small a length
// would magnify noise or give NaN.
constexpr float kShortest = 0.0001f;

// What walls and world texts say when one of their values cannot be drawn as given.
InputCause wallGeometry{"A wall segment's end or height", "the segment is not drawn"};
InputCause textGeometry{"A world text's position, axes or size", "the text is not drawn"};

// The moment to draw in, after flushing the queues, or null when the call must
// draw nothing.
const MomentState* readyToDraw(const Pipeline& pipeline) {
  // The flush comes before the checks, so queued work goes out even when this pipeline then turns
  // out unable to draw.
  flushQueued();
  const MomentState* moment = world_drawing::currentMoment();
  if (moment == nullptr || !camera().valid || !pipeline.loaded()) return nullptr;
  return moment;
}

// Queued calls do not flush: what they queue is ordered at the next flush.
bool readyToQueue(const Pipeline& pipeline) {
  return world_drawing::currentMoment() != nullptr && camera().valid && pipeline.loaded();
}

// Hands out views of the caller's records without copying them, the last one holding the
// remainder. If kBatch were 4, ten records would go out as 4, 4 and 2. An empty span makes no
// call.
template <class Record, class Draw>
void inBatches(std::span<const Record> records, Draw draw) {
  for (std::size_t first = 0; first < records.size(); first += kBatch) {
    draw(records.subspan(first, std::min(kBatch, records.size() - first)));
  }
}

// Glows and flames: bind the pipeline, then one pipeline draw per batch.
template <class Record, class Draw>
void drawImmediate(Pipeline& pipeline, int kind, std::span<const Record> records, Draw draw) {
  // Tested before readyToDraw, so that a call with no records does not flush the queues and split
  // up what is waiting there.
  if (records.empty()) return;
  const MomentState* moment = readyToDraw(pipeline);
  if (moment == nullptr || !usePipeline(kind, *moment)) return;
  inBatches(records, [&](std::span<const Record> batch) { draw(batch, camera(), *moment); });
}

// Keeps the bits, not the number: the word 1 becomes a tiny float whose bits are still 1, where a
// numeric conversion would store 0x3F800000. Such a value must only be copied, never calculated
// with.
float fromWord(std::uint32_t value) { return std::bit_cast<float>(value); }

// Radial and union markings hold index words in a and b, so they are never judged by them. For the
// others a must be above 0, and so must b, except that a RingSector may have a b of exactly 0. A
// Rectangle with a 5 and b 0 is empty; a RingSector with the same values is drawn. The negated
// comparisons make NaN count as empty.
bool isEmptyShape(const GroundMarking& marking) {
  if (marking.kind == RadialDisc || marking.kind == Union) return false;
  if (!(marking.a > 0.0f)) return true;
  return !(marking.b > 0.0f || (marking.kind == RingSector && marking.b == 0.0f));
}

// The w of 1 lets the translation apply. The result is not divided by its own w, so the matrix
// must be affine.
glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p) {
  return glm::vec3(m * glm::vec4(p, 1.0f));
}

// The columns send local x along u and local y a quarter turn from it, and leave z upright. With u
// (0, 1) and scale 2, the point (1, 0, 0) lands at position + (0, 2, 0). u must have length 1, or
// it would scale x and y a second time.
glm::mat4 unitFacingMatrix(const glm::vec3& position, const glm::vec2& u, float scale) {
  glm::mat4 m{0.0f};
  m[0] = {u.x * scale, u.y * scale, 0.0f, 0.0f};
  m[1] = {-u.y * scale, u.x * scale, 0.0f, 0.0f};
  m[2] = {0.0f, 0.0f, scale, 0.0f};
  m[3] = {position, 1.0f};
  return m;
}

}  // namespace

// a, b, c and d stay zero, so the caller has to set the shape's sizes before queueing it. The
// direction is stored as given, without being brought to length 1.
GroundMarking makeMarking(const glm::vec3& position, std::int32_t kind, const glm::vec2& direction,
                          const AreaStyle& style, float reach) {
  GroundMarking marking{};
  marking.position[0] = position.x;
  marking.position[1] = position.y;
  marking.position[2] = position.z;
  marking.kind = kind;
  marking.direction[0] = direction.x;
  marking.direction[1] = direction.y;
  marking.reach = markingReach(reach);
  marking.edgeWidth = markingEdgeWidth(style.width);
  marking.fillColour = style.fill;
  marking.edgeColour = style.edge;
  marking.edgeProfile = style.fourthValue;
  marking.dashes = style.dashes;
  return marking;
}

void queueMarking(const GroundMarking& given) {
  if (!readyToQueue(*pipelines().decals)) return;
  // drawableMarking writes the corrected reach and edge width into its argument, so it works on a
  // copy.
  GroundMarking marking = given;
  // The finite check goes first so that a NaN size is reported as a bad value; isEmptyShape would
  // drop it without a word.
  if (!drawableMarking(marking) || isEmptyShape(marking)) return;
  queueMarkingRecord(marking);
}

void queueMarkingUnion(std::span<const GroundMarking> members, const AreaStyle& style,
                       float extraReach) {
  if (members.empty() || !readyToQueue(*pipelines().decals)) return;
  // Starting from the opposite extremes lets the first member set both corners.
  glm::vec3 least{std::numeric_limits<float>::max()};
  glm::vec3 most{std::numeric_limits<float>::lowest()};
  // Only the members that can be drawn are appended, one by one, so the union
  // counts those alone.
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  for (const GroundMarking& given : members) {
    GroundMarking member = given;
    if (!drawableMarking(member)) continue;
    // A Rectangle counts with its diagonal, so no direction can turn it out of the bounds: a 3 and
    // b 4 give 5. The other kinds count with a alone.
    const float extent = member.kind == Rectangle ? std::hypot(member.a, member.b) : member.a;
    least = glm::min(least, glm::vec3(member.position[0] - extent, member.position[1] - extent,
                                      member.position[2]));
    most = glm::max(most, glm::vec3(member.position[0] + extent, member.position[1] + extent,
                                    member.position[2]));
    // Only the first index is kept, next to the count, so the members of one union must lie in one
    // unbroken run. Three members at 7, 8 and 9 are stored as first 7, count 3.
    const std::uint32_t at = appendMembers({&member, 1});
    if (count++ == 0) first = at;
  }
  if (count == 0) return;
  // The union sits at the middle of the bounds, and its reach covers half the height between its
  // lowest and highest member. Members at z 2 and 6 with an extraReach of 1.5 give z 4 and a reach
  // of 3.5. makeMarking raises a smaller result to 1.
  GroundMarking marking = makeMarking((least + most) * 0.5f, Union, {1.0f, 0.0f}, style,
                                      (most.z - least.z) * 0.5f + extraReach);
  marking.a = fromWord(first);
  marking.b = fromWord(count);
  // Half extents around that middle: members covering x from -3 to 7 give a centre of 2 and a c of
  // 5.
  marking.c = (most.x - least.x) * 0.5f;
  marking.d = (most.y - least.y) * 0.5f;
  if (drawableMarking(marking)) queueMarkingRecord(marking);
}

void queueRadialMarking(const glm::vec3& centre, const glm::vec2& direction,
                        std::span<const RadialSlice> slices, const AreaStyle& style, float reach) {
  if (slices.empty() || !readyToQueue(*pipelines().decals)) return;
  bool anyRing = false;
  float largest = 0.0f;
  // One slice with its outer radius beyond its inner one is enough to draw the marking. Slices of
  // (0, 0) and (2, 5) pass with a largest radius of 5; if all were like the first, nothing would
  // be queued.
  for (const RadialSlice& given : slices) {
    const RadialSlice slice = drawableSlice(given);
    anyRing = anyRing || slice.outer > slice.inner;
    largest = std::max(largest, slice.outer);
  }
  if (!anyRing) return;
  const float length = glm::length(direction);
  // A direction that is too short, or whose length is NaN, falls back to the x axis instead of
  // dropping the marking.
  const glm::vec2 unit = length > kShortest ? direction / length : glm::vec2(1.0f, 0.0f);
  GroundMarking marking = makeMarking(centre, RadialDisc, unit, style, reach);
  marking.c = largest;
  // Checked before the slices are appended, so a refused marking leaves none behind in the shared
  // list.
  if (!drawableMarking(marking)) return;
  marking.a = fromWord(appendSlices(slices));
  marking.b = fromWord(static_cast<std::uint32_t>(slices.size()));
  queueMarkingRecord(marking);
}

// Queues all instances of a mesh as one group, with a bounding sphere and a depth range around
// those that can be drawn. The first pass gives each drawable instance a world sphere and grows a
// box around them; the second measures the spheres from that box's centre. Two passes are needed
// because the centre is known only after the last instance. If no instance can be drawn, nothing
// is queued.
void drawModels(const pack_format::Mesh& mesh, std::span<const ModelInstance> instances, int pass,
                ID3D11ShaderResourceView* texture) {
  if (mesh.vertexCount == 0 || mesh.indexCount == 0 || instances.empty()) return;
  if (!readyToQueue(*pipelines().models)) return;
  const Bounds bounds = meshBounds(mesh);
  if (!bounds.valid) return;
  const Camera& view = camera();

  glm::vec3 least{std::numeric_limits<float>::max()};
  glm::vec3 most{std::numeric_limits<float>::lowest()};
  // Queued on the render thread alone: one buffer, its room kept, serves every
  // group of every frame.
  static std::vector<glm::vec4> spheres;
  spheres.clear();
  for (const ModelInstance& instance : instances) {
    if (!drawableInstance(instance)) continue;
    const glm::mat4 placement = glm::make_mat4(instance.placement);
    // The longest axis, by one root of the largest square: the root keeps the order.
    const auto square = [&](int axis) {
      const glm::vec3 v(placement[axis]);
      return glm::dot(v, v);
    };
    // The columns of the placement are its scaled axes, and the longest gives a radius that is
    // large enough under uneven scaling. Axes of length 1, 2 and 3 have squares 1, 4 and 9, so a
    // mesh radius of 0.5 becomes 1.5.
    const float stretch = std::sqrt(std::max({square(0), square(1), square(2)}));
    const glm::vec3 centre = transformPoint(placement, bounds.centre);
    const float radius = bounds.radius * stretch;
    spheres.emplace_back(centre, radius);
    least = glm::min(least, centre - radius);
    most = glm::max(most, centre + radius);
  }
  if (spheres.empty()) return;
  ModelGroup group;
  // The group holds the mesh's address, not a copy, so the mesh has to outlive the group's use.
  group.mesh = &mesh;
  group.centre = (least + most) * 0.5f;
  group.nearDepth = std::numeric_limits<float>::max();
  group.farDepth = std::numeric_limits<float>::lowest();
  for (const glm::vec4& sphere : spheres) {
    const glm::vec3 centre{sphere};
    group.radius = std::max(group.radius, glm::length(centre - group.centre) + sphere.w);
    // Depth is measured along the camera's forward direction, not as a distance. A sphere at depth
    // 10 with radius 2 spans 8 to 12, and one behind the camera gives negative values.
    const float depth = glm::dot(view.forward, centre - view.position);
    group.nearDepth = std::min(group.nearDepth, depth - sphere.w);
    group.farDepth = std::max(group.farDepth, depth + sphere.w);
  }
  group.pass = pass;
  group.texture = texture;
  queueModels(group, instances);
}

void drawModel(const pack_format::Mesh& mesh, const glm::mat4& placement, std::uint32_t colour,
               std::uint32_t rimColour, int pass) {
  ModelInstance instance{};
  std::memcpy(instance.placement, glm::value_ptr(placement), sizeof instance.placement);
  instance.colour = colour;
  instance.rimColour = rimColour;
  drawModels(mesh, {&instance, 1}, pass, nullptr);
}

void drawModelFacing(const pack_format::Mesh& mesh, const glm::vec3& position,
                     const glm::vec2& direction, float scale, std::uint32_t colour,
                     std::uint32_t rimColour) {
  const float length = glm::length(direction);
  // Written as negated comparisons so that a NaN length or scale is turned away too, together with
  // a scale of zero or less.
  if (!(length > kShortest) || !(scale > 0.0f)) return;
  drawModel(mesh, unitFacingMatrix(position, direction / length, scale), colour, rimColour, 0);
}

// Divides by the length without the check that drawModelFacing makes, so the direction must not
// have zero length.
glm::mat4 modelMatrix(const glm::vec3& position, const glm::vec2& direction, float scale) {
  return unitFacingMatrix(position, direction / glm::length(direction), scale);
}

void drawWorldText(const glm::vec3& position, const glm::vec3& right, const glm::vec3& up,
                   const char* text, std::uint32_t colour, float size, int family) {
  if (text == nullptr || !readyToQueue(*pipelines().text)) return;
  if (!drawable(finite(position) && finite(right) && finite(up) && finite(size), textGeometry)) {
    return;
  }
  const glm::vec3 front = glm::cross(up, right);
  const glm::vec3 toCamera = camera().position - position;
  // The cosine between the text's front and the way to the camera, divided by 0.2: the text is
  // fully opaque from a cosine of 0.2 up, half faded at 0.1, and gone when seen edge-on or from
  // behind.
  const float facing = glm::dot(toCamera / glm::length(toCamera), front / glm::length(front)) / 0.2f;
  // A camera on the text or a text without a plane gives NaN, which counts as
  // unseen; clamped as a float before it becomes a byte.
  const float fade = facing > 0.0f ? std::min(facing, 1.0f) : 0.0f;
  // The added 0.5 rounds to the nearest whole number when the cast cuts off the fraction. An alpha
  // of 200 at a cosine of 0.05 fades by 0.25 to 50.5 and is stored as 50; a full 255 would reach
  // 255.5, which the clamp brings back.
  const float alpha = std::clamp(static_cast<float>(colour >> 24) * fade + 0.5f, 0.0f, 255.0f);
  const auto faded = static_cast<std::uint32_t>(alpha);
  if (faded == 0) return;
  const QueuedText queued{position, right, up, text, (colour & 0x00FFFFFFu) | (faded << 24), size,
                          family};
  queueText(queued, anchorFor(position));
}

// As in the other glow calls, the one glow pipeline both decides whether drawing is possible and
// receives the batches, all under the Glows kind.
void drawGlowLines(std::span<const GlowLine> lines) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, lines, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawLines(batch, view, m);
  });
}

void drawGlowCircles(std::span<const GlowCircle> circles) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, circles, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawCircles(batch, view, m);
  });
}

void drawGlowSheets(std::span<const GlowSheet> sheets) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, sheets, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawSheets(batch, view, m);
  });
}

void drawGlowBands(std::span<const GlowBand> bands) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, bands, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawBands(batch, view, m);
  });
}

void drawGlowWalls(std::span<const GlowWall> walls) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, walls, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawWalls(batch, view, m);
  });
}

// The batches split the instances, not the skin: each pipeline draw gets the whole skin again with
// its share of the instances.
void drawGlowSkin(const pack_format::Skin& skin, std::span<const GlowInstance> instances,
                  bool doubled) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, instances, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawSkin(skin, batch, doubled, view, m);
  });
}

void drawGlowSplats(const pack_format::Splats& splats, std::span<const GlowInstance> instances) {
  GlowDrawing& glows = *pipelines().glows;
  drawImmediate(glows, Glows, instances, [&](auto batch, const Camera& view, const MomentState& m) {
    glows.drawSplats(splats, batch, view, m);
  });
}

void drawFlames(std::span<const Flame> flames) {
  FlameDrawing& pipeline = *pipelines().flames;
  drawImmediate(pipeline, Flames, flames, [&](auto batch, const Camera& view, const MomentState& m) {
    pipeline.drawFlames(batch, view, m);
  });
}

// Smoke goes through the flame pipeline and is bound under the same kind, so it draws only when
// that pipeline is loaded.
void drawSmokePlumes(std::span<const SmokePlume> plumes) {
  FlameDrawing& pipeline = *pipelines().flames;
  drawImmediate(pipeline, Flames, plumes, [&](auto batch, const Camera& view, const MomentState& m) {
    pipeline.drawSmoke(batch, view, m);
  });
}

// Fog and pictures bind and give back their own state, in one call each.
void drawFog(const FogSettings& fog) {
  FogDrawing& pipeline = *pipelines().fog;
  if (const MomentState* moment = readyToDraw(pipeline)) pipeline.draw(fog, camera(), *moment);
}

void drawPictures(std::span<const Picture> pictures) {
  // An empty call returns before readyToDraw, which would otherwise flush the queues for nothing.
  if (pictures.empty()) return;
  PictureDrawing& pipeline = *pipelines().pictures;
  if (const MomentState* moment = readyToDraw(pipeline)) pipeline.draw(pictures, camera(), *moment);
}

void drawWallSegment(const glm::vec3& from, const glm::vec3& to, float height,
                     std::uint32_t bottomColour, std::uint32_t topColour) {
  // The finite check runs first, so a NaN height is reported while a height of zero or less is
  // dropped silently. Both come before readyToDraw, so a refused wall does not flush the queues.
  if (!drawable(finite(from) && finite(to) && finite(height), wallGeometry) || !(height > 0.0f)) {
    return;
  }
  ShapeDrawing& shapes = *pipelines().shapes;
  const MomentState* moment = readyToDraw(shapes);
  if (moment == nullptr || !usePipeline(Shapes, *moment)) return;
  // z points down: raising a point takes the height off its z.
  const auto vertex = [](const glm::vec3& p, float raise, std::uint32_t colour) {
    return ShapeVertex{{p.x, p.y, p.z - raise}, colour};
  };
  // Two triangles share the diagonal from the bottom of from to the top of to. Each corner has its
  // edge's colour, so the colours blend up the wall. With from at z 10 and a height of 3, its top
  // corner is at z 7.
  const ShapeVertex vertices[6] = {
      vertex(from, 0.0f, bottomColour), vertex(to, 0.0f, bottomColour),
      vertex(to, height, topColour),    vertex(from, 0.0f, bottomColour),
      vertex(to, height, topColour),    vertex(from, height, topColour),
  };
  shapes.draw(vertices, camera(), *moment);
}

}  // namespace tsn::graphics

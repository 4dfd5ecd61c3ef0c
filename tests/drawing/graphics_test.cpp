// The graphics core and the drawing calls against recording pipelines: what
// reaches which pipeline, in which order, and what is dropped.
#include "drawing/graphics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/pack_format.h"
#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/not_finite.h"
#include "drawing/pipelines.h"
#include "fixtures/fake_host.h"
#include "fixtures/recording_pipelines.h"

namespace {

using namespace tsn::graphics;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::world_drawing::MomentState;

// Stands for broken input in the tests below. It compares unequal to everything, itself included,
// so a plain test such as "size <= 0" does not catch it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using tsn::testing::drawingEvents;
using tsn::testing::Recording;
using tsn::testing::RecordingDecals;
using tsn::testing::RecordingGlows;
using tsn::testing::RecordingModels;
using tsn::testing::RecordingShapes;
using tsn::testing::RecordingState;
using tsn::testing::RecordingText;

// A mesh of two vertices at (-32767, 0, 0) and (32767, 0, 0) with scale s: its
// bounds are centred on the origin with radius s. The scale names it in the events.
struct TestMesh {
  // The stored 16-bit positions are fractions of 32767, so -32767 and 32767 become -scale and
  // +scale. The mesh points into this object's own bytes and indices, so a copied or moved
  // TestMesh would still refer to the old one's arrays. Taking a new generation each time keeps
  // bounds remembered for an earlier mesh at the same stack address from being used for this one.
  explicit TestMesh(float scale) {
    const std::int16_t positions[2][6] = {{-32767, 0, 0, 0, 0, 0}, {32767, 0, 0, 0, 0, 0}};
    std::memcpy(bytes, positions, sizeof bytes);
    mesh = {bytes, 2, 12, 1, 0, indices, 3, scale, tsn::pack_format::nextGeneration()};
  }
  std::uint8_t bytes[24];
  std::uint16_t indices[3] = {0, 1, 0};
  tsn::pack_format::Mesh mesh;
};

// An unrotated, unscaled placement stored column by column, so the translation sits in elements
// 12, 13 and 14. A test that spoils element 13 therefore spoils y.
ModelInstance placedAt(const glm::vec3& position) {
  return ModelInstance{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position.x, position.y, position.z, 1},
                       0xFFFFFFFFu, 0xFF000000u};
}

// Sizes are written over the finished marking, so values that makeMarking might treat specially
// reach the queue exactly as the test gives them. What a, b and c mean depends on the kind.
GroundMarking marking(std::int32_t kind, float a, float b, float c = 0.0f) {
  GroundMarking m = makeMarking({0, 0, 0}, kind, {1, 0}, tsn::AreaStyle{}, 1.0f);
  m.a = a;
  m.b = b;
  m.c = c;
  return m;
}

// The camera at the origin looking along +x (game axes), a moment being drawn,
// and every pipeline recording.
class GraphicsTest : public tsn::testing::RecordingDrawingTest {};

// Saving the game's state waits for the first draw, so an idle moment must leave no event at all,
// not even a save and restore pair.
TEST_F(GraphicsTest, AMomentThatDrawsNothingSavesBindsAndRestoresNothing) {
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());
}

// A wall segment is two triangles, hence 6 vertices. Two segments in a row share one binding, but
// the glow line between the second and third replaces it, so shapes must be bound again. The save
// is not repeated, because the restore comes only at the end of the moment.
TEST_F(GraphicsTest, StateIsSavedOnceAndEachPipelineBoundOncePerRun) {
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0xFF0000FFu, 0xFF00FF00u);
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0xFF0000FFu, 0xFF00FF00u);
  const GlowLine line{{0, 0, 0}, {1, 0, 0}, 1, 0xFFFFFFFFu, 1, 1};
  drawGlowLines({&line, 1});
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0xFF0000FFu, 0xFF00FF00u);
  EXPECT_THAT(drawnUntilEnd(),
              ElementsAre("save", "bind shapes", "shapes 6", "shapes 6", "bind glows",
                          "glow lines 1", "bind shapes", "shapes 6", "restore"));
  // The next moment saves again and binds again.
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0xFF0000FFu, 0xFF00FF00u);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("save", "bind shapes", "shapes 6", "restore"));
}

// Queued models and texts are drawn from far to near, and at equal distance the models go first,
// in the order of their calls. The "1+1" in an event is the first instance and the count: all
// three instances are uploaded together in call order, so the near model keeps instance 0 although
// it is drawn last.
TEST_F(GraphicsTest, TwoModelsAtATextsDistanceAreDrawnBeforeIt) {
  TestMesh near(1.0f), first(2.0f), second(3.0f);
  // Text and both models 500 inches away; a nearer model at 200.
  const ModelInstance atFirst = placedAt({0, 500, 0});
  // On the opposite side of the camera from the first, so the tie comes from distance alone and
  // not from a shared position.
  const ModelInstance atSecond = placedAt({0, -500, 0});
  const ModelInstance atNear = placedAt({200, 0, 0});
  drawWorldText({0, 0, -500}, {0, 1, 0}, {1, 0, 0}, "level", 0xFF112233u, 10, 0);
  drawModels(near.mesh, {&atNear, 1}, 0, nullptr);
  drawModels(first.mesh, {&atFirst, 1}, 0, nullptr);
  drawModels(second.mesh, {&atSecond, 1}, 0, nullptr);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("upload 3", "save", "bind models", "model 2 1+1",
                                           "model 3 2+1", "bind text", "text 5 glyphs FF112233",
                                           "bind models", "model 1 0+1", "restore"));
}

// The far model at 3000 comes first, then the big one and its twin, both 1000 away. The text is
// about 930 away and would by itself follow the twin. Tied to the big model, it is drawn straight
// after it and before the twin. The last argument of drawWorldText, 1 here and 0 in the other
// tests, asks for this.
TEST_F(GraphicsTest, AnAnchoredTextFollowsItsModelWhateverItsOwnDistance) {
  TestMesh big(100.0f), twin(5.0f), far(1.0f);
  const ModelInstance atBig = placedAt({1000, 0, 0});
  const ModelInstance atTwin = placedAt({0, 1000, 0});
  const ModelInstance atFar = placedAt({3000, 0, 0});
  drawModels(big.mesh, {&atBig, 1}, 0, nullptr);
  drawModels(twin.mesh, {&atTwin, 1}, 0, nullptr);
  drawModels(far.mesh, {&atFar, 1}, 0, nullptr);
  // Inside the big model's sphere, nearer than its centre; facing the camera.
  drawWorldText({930, 0, -10}, {0, -1, 0}, {0, 0, -1}, "name", 0xFFFFFFFFu, 10, 1);
  EXPECT_THAT(drawnUntilEnd(),
              ElementsAre("upload 3", "save", "bind models", "model 1 2+1", "model 100 0+1",
                          "bind text", "text 4 glyphs FFFFFFFF", "bind models", "model 5 1+1",
                          "restore"));
}

// Markings wait in a queue while a wall segment is drawn at once. Without the flush the wall would
// come out before markings that were asked for earlier. The three markings leave as one batch,
// ahead of the save that the shape needs.
TEST_F(GraphicsTest, AnImmediateCallDrawsTheQueuedMarkingsFirst) {
  for (int i = 0; i < 3; ++i) queueMarking(marking(Circle, 50, 50));
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0xFF0000FFu, 0xFF00FF00u);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("markings 3", "save", "bind shapes", "shapes 6", "restore"));
}

TEST_F(GraphicsTest, AModelPipelineThatFailsToBindStillLetsTextsAppear) {
  // The upload and the attempt to bind still happen, but no "model" event may follow. The text has
  // to bind its own pipeline afterwards instead of giving up with the models.
  models_.binds = false;
  TestMesh mesh(1.0f);
  const ModelInstance at = placedAt({800, 0, 0});
  drawModels(mesh.mesh, {&at, 1}, 0, nullptr);
  // Ten characters give 9 glyphs, since the space draws nothing.
  drawWorldText({500, 0, 0}, {0, -1, 0}, {0, 0, -1}, "still here", 0xFF000000u, 10, 0);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("upload 1", "save", "bind models", "bind text",
                                           "text 9 glyphs FF000000", "restore"));
}

// 130 lines split into 64 + 64 + 2 under a single binding. The empty call after them must not add
// a batch of 0.
TEST_F(GraphicsTest, GlowLinesGoInBatchesOfSixtyFour) {
  const std::vector<GlowLine> lines(130, GlowLine{{0, 0, 0}, {1, 0, 0}, 1, 0xFFFFFFFFu, 1, 1});
  drawGlowLines(lines);
  drawGlowLines({});
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("save", "bind glows", "glow lines 64", "glow lines 64",
                                           "glow lines 2", "restore"));
}

// Calls made without a moment are dropped, not held back: once the moment is set again, nothing
// from before may appear. The second half has a moment but no camera, and the outcome is the same
// for queued and immediate calls.
TEST_F(GraphicsTest, NothingIsQueuedOrDrawnOutsideAMomentOrWithoutACamera) {
  tsn::world_drawing::setCurrentMoment(nullptr);
  queueMarking(marking(Circle, 50, 50));
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0, 0);
  tsn::world_drawing::setCurrentMoment(&moment_);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());

  resetCamera();
  queueMarking(marking(Circle, 50, 50));
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0, 0);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());
}

// Both paths are covered, the queued one through decals and the immediate one through shapes. Not
// even a save may be seen, so the check for a loaded pipeline has to come before the state is
// touched.
TEST_F(GraphicsTest, AnUnloadedPipelineGetsNothing) {
  decals_.release();
  shapes_.release();
  queueMarking(marking(Circle, 50, 50));
  drawWallSegment({100, 0, 0}, {100, 10, 0}, 5, 0, 0);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());
}

// One row of the table below. The name becomes the end of the test's name, so it must be unique
// and made of letters, digits or underscores only.
struct ShapeCase {
  const char* name;
  GroundMarking marking;
  bool queued;
};

class MarkingShapeTest : public GraphicsTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(MarkingShapeTest, EmptyShapesAreNotQueued) {
  queueMarking(GetParam().marking);
  endMoment();
  EXPECT_EQ(decals_.drawn.size(), GetParam().queued ? 1u : 0u);
}

// An inner radius of 0 still leaves a sector with area, while a rectangle with one side of 0 has
// none. Radial discs and unions pass with zeros because their a and b are not sizes: they carry
// the bits of integers, such as the number of slices or members, so a size check on them would
// drop good markings.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MarkingShapeTest,
    ::testing::Values(ShapeCase{"CircleOfRadiusZero", marking(Circle, 0, 0), false},
                      ShapeCase{"Circle", marking(Circle, 5, 5), true},
                      ShapeCase{"CircleOfNaNRadius", marking(Circle, kNaN, kNaN), false},
                      ShapeCase{"RectangleWithoutWidth", marking(Rectangle, 5, 0), false},
                      ShapeCase{"DiscSectorWithInnerRadiusZero", marking(RingSector, 5, 0, 1), true},
                      ShapeCase{"TriangleOfNegativeSize", marking(Triangle, -1, -1), false},
                      ShapeCase{"RadialAlways", marking(RadialDisc, 0, 0), true},
                      ShapeCase{"UnionAlways", marking(Union, 0, 0), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The member's half sizes 3 and 4 give a reach from its centre of sqrt(9 + 16) = 5, which covers
// the rectangle however it is turned. The edge width of -4 is raised to 0, while the edge profile
// 3 and the dashes 7 pass through unchanged.
TEST_F(GraphicsTest, AUnionSpansItsMembersAndCarriesThem) {
  GroundMarking rectangle = marking(Rectangle, 3, 4);
  rectangle.position[0] = 10;
  rectangle.position[1] = 20;
  rectangle.position[2] = -30;
  queueMarkingUnion({&rectangle, 1}, tsn::AreaStyle{1, 2, -4, 3, 7}, 10);
  endMoment();
  // Stops the test here if nothing was drawn, because the next line reads the first element.
  ASSERT_EQ(decals_.drawn.size(), 1u);
  const GroundMarking& u = decals_.drawn[0];
  EXPECT_EQ(u.kind, Union);
  EXPECT_FLOAT_EQ(u.position[0], 10);
  EXPECT_FLOAT_EQ(u.position[1], 20);
  EXPECT_FLOAT_EQ(u.position[2], -30);
  EXPECT_FLOAT_EQ(u.c, 5);
  EXPECT_FLOAT_EQ(u.d, 5);
  EXPECT_FLOAT_EQ(u.reach, 10);
  EXPECT_FLOAT_EQ(u.edgeWidth, 0);
  EXPECT_EQ(u.edgeProfile, 3);
  EXPECT_EQ(u.dashes, 7);
  // The fields a and b are floats that hold integer bits: the first member's index, 0, and the
  // member count, 1. Comparing them as floats would be misleading, since the bits of 1 read as a
  // tiny number near zero.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(u.a), 0u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(u.b), 1u);
  EXPECT_EQ(decals_.drawnMembers, 1u);
}

// A slice runs from an inner to an outer radius, so {5, 5} is empty and {7, 3} is reversed, and a
// disc made only of these is dropped.
TEST_F(GraphicsTest, ARadialDiscNeedsOneSliceWithRoom) {
  const RadialSlice none[] = {{5, 5}, {7, 3}};
  queueRadialMarking({0, 0, 0}, {0, 2}, none, tsn::AreaStyle{}, 0);
  endMoment();
  EXPECT_THAT(decals_.drawn, IsEmpty());

  // One slice with room is enough, and the empty {5, 5} is still sent along, so the count stays 3.
  // The disc's c is the largest outer radius, 40. The direction {0, 2} is brought to length 1, and
  // the reach of 0 comes out as 1.
  const RadialSlice some[] = {{5, 5}, {0, 40}, {10, 20}};
  queueRadialMarking({0, 0, 0}, {0, 2}, some, tsn::AreaStyle{}, 0);
  endMoment();
  ASSERT_EQ(decals_.drawn.size(), 1u);
  const GroundMarking& disc = decals_.drawn[0];
  EXPECT_EQ(disc.kind, RadialDisc);
  EXPECT_FLOAT_EQ(disc.direction[1], 1);
  EXPECT_FLOAT_EQ(disc.reach, 1);
  EXPECT_FLOAT_EQ(disc.c, 40);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(disc.b), 3u);
  EXPECT_EQ(decals_.drawnSlices, 3u);
}

TEST_F(GraphicsTest, WorldTextFadesEdgeOnAndIsNotSeenFromBehind) {
  // The camera looks along +x; a text at x = 500 faces it when its front
  // (up x right) points back along -x.
  drawWorldText({500, 0, 0}, {0, -1, 0}, {0, 0, -1}, "front", 0xFF000000u, 10, 0);
  drawWorldText({500, 0, 0}, {0, 1, 0}, {0, 0, -1}, "behind", 0xFF000000u, 10, 0);
  // Seen 0.12 off its plane: 0.6 of its alpha.
  const float s = 0.12f, c = std::sqrt(1 - s * s);
  // The front is up x right = (-s, -c, 0). Against the direction back to the camera, (-1, 0, 0),
  // that gives s = 0.12. The faded alpha is 0.6 x 255 = 153, or 0x99.
  drawWorldText({500, 0, 0}, {c, -s, 0}, {0, 0, -1}, "edge", 0xFF000000u, 10, 0);
  // The remaining three have no answer to which way they face or nothing to write: a right axis of
  // length 0, a text at the eye itself, and a null string. None may leave an event.
  drawWorldText({500, 0, 0}, {0, 0, 0}, {0, 0, -1}, "no plane", 0xFF000000u, 10, 0);
  drawWorldText({0, 0, 0}, {0, -1, 0}, {0, 0, -1}, "on the camera", 0xFF000000u, 10, 0);
  drawWorldText({500, 0, 0}, {0, -1, 0}, {0, 0, -1}, nullptr, 0xFF000000u, 10, 0);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("save", "bind text", "text 5 glyphs FF000000",
                                           "text 4 glyphs 99000000", "restore"));
}

// A direction of length 0 cannot be normalized, and a scale of 0 or NaN gives no usable size. The
// empty mesh has nothing to draw even under a good matrix. An empty event list also shows that no
// instance was uploaded for them.
TEST_F(GraphicsTest, ModelsFacingNowhereOrUnscaledAreNotDrawn) {
  TestMesh mesh(1.0f);
  drawModelFacing(mesh.mesh, {100, 0, 0}, {0, 0}, 1, 0, 0);
  drawModelFacing(mesh.mesh, {100, 0, 0}, {1, 0}, 0, 0, 0);
  drawModelFacing(mesh.mesh, {100, 0, 0}, {1, 0}, kNaN, 0, 0);
  const tsn::pack_format::Mesh empty{};
  drawModel(empty, glm::mat4(1.0f), 0, 0, 0);
  EXPECT_THAT(drawnUntilEnd(), IsEmpty());
}

// The direction {0, 4} counts only as +y, its length ignored. The model's x axis is scaled to (0,
// 2, 0) and moved by (1, 2, 3) to (1, 4, 3), and a step of 1 along z ends at 3 + 2 = 5.
TEST(ModelMatrix, TurnsToTheDirectionAndScales) {
  const glm::mat4 m = modelMatrix({1, 2, 3}, {0, 4}, 2);
  const glm::vec4 x = m * glm::vec4(1, 0, 0, 1);
  EXPECT_NEAR(x.x, 1, 1e-6);
  EXPECT_NEAR(x.y, 4, 1e-6);
  EXPECT_NEAR(x.z, 3, 1e-6);
  const glm::vec4 z = m * glm::vec4(0, 0, 1, 1);
  EXPECT_NEAR(z.z, 5, 1e-6);
}

// Up is negative z here, so a height of 20 from z = -5 puts the top at -25. The segments with
// height 0 and NaN add nothing, which leaves 6 vertices from the first alone.
TEST_F(GraphicsTest, AWallSegmentRisesAgainstZWithTheTopColourAbove) {
  drawWallSegment({100, 0, -5}, {100, 10, -5}, 20, 0xFF0000FFu, 0xFF00FF00u);
  drawWallSegment({100, 0, -5}, {100, 10, -5}, 0, 0, 0);
  drawWallSegment({100, 0, -5}, {100, 10, -5}, kNaN, 0, 0);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("save", "bind shapes", "shapes 6", "restore"));
  ASSERT_EQ(shapes_.drawn.size(), 6u);
  for (const ShapeVertex& v : shapes_.drawn) {
    // Exact comparison works because -5 - 20 has no rounding in a float.
    const bool top = v.position[2] == -25.0f;
    EXPECT_TRUE(top || v.position[2] == -5.0f);
    EXPECT_EQ(v.colour, top ? 0xFF00FF00u : 0xFF0000FFu);
  }
}

// The extreme stored positions are multiplied by the scale, so 120 gives a radius of 120. A mesh
// without vertices must report that it has no bounds, not a radius of 0.
TEST_F(GraphicsTest, MeshBoundsAreScaledAndKept) {
  TestMesh mesh(120.0f);
  const Bounds bounds = meshBounds(mesh.mesh);
  ASSERT_TRUE(bounds.valid);
  EXPECT_NEAR(bounds.radius, 120.0f, 1e-3);
  EXPECT_NEAR(glm::length(bounds.centre), 0.0f, 1e-3);
  EXPECT_FALSE(meshBounds(tsn::pack_format::Mesh{}).valid);
}

// A mesh made anew where a freed one lay, as a pack loaded after another was
// freed can make it: the same record, new contents, a new generation.
TEST_F(GraphicsTest, MeshBoundsFollowAMeshMadeAnewInAFreedOnesPlace) {
  TestMesh mesh(120.0f);
  EXPECT_NEAR(meshBounds(mesh.mesh).radius, 120.0f, 1e-3);
  // Changing the scale alone goes unnoticed, because the bounds are remembered for the mesh's
  // generation. The radius stays 120 until the generation changes, and only then becomes 30. Code
  // that alters a mesh in place must therefore give it a new generation.
  mesh.mesh.scale = 30.0f;
  EXPECT_NEAR(meshBounds(mesh.mesh).radius, 120.0f, 1e-3) << "the same mesh keeps its bounds";
  mesh.mesh.generation = tsn::pack_format::nextGeneration();
  EXPECT_NEAR(meshBounds(mesh.mesh).radius, 30.0f, 1e-3) << "a new mesh has its own";
}

// What cannot be drawn as given is left out of the queues, and each cause is
// told once a load; what can is queued as before.
TEST_F(GraphicsTest, WhatIsNotFiniteIsLeftOutOfTheQueuesAndToldOnce) {
  // Must come before the first bad call, as each cause is told only once and a warning missed here
  // would not be repeated.
  tsn::testing::listenToTheLog();
  TestMesh mesh(1.0f);
  ModelInstance instances[] = {placedAt({500, 0, 0}), placedAt({500, 10, 0}), placedAt({500, 20, 0})};
  // Element 13 is the y of the translation. Only this instance is dropped: the first and third
  // close up into one run, "0+2", from an upload of 2.
  instances[1].placement[13] = kNaN;
  drawModels(mesh.mesh, instances, 0, nullptr);
  // Here the fault is in the mesh, so all its instances go, the good ones included. Had any been
  // queued, the upload would count more than 2.
  TestMesh noScale(kNaN);
  drawModels(noScale.mesh, instances, 0, nullptr);
  drawWorldText({500, 0, 0}, {0, -1, 0}, {0, 0, -1}, "huge", 0xFF000000u, kNaN, 0);
  drawWallSegment({100, kNaN, -5}, {100, 10, -5}, 20, 0xFF0000FFu, 0xFF00FF00u);
  EXPECT_THAT(drawnUntilEnd(), ElementsAre("upload 2", "save", "bind models", "model 1 0+2", "restore"));

  GroundMarking members[] = {marking(Circle, 10, 10), marking(Circle, 20, 20), marking(Circle, 30, 30)};
  // The union survives with its other two members, both at the origin, so its c is the larger
  // remaining radius, 30.
  members[0].position[1] = kNaN;
  queueMarkingUnion(members, tsn::AreaStyle{}, 0);
  // A bad slice is treated as radius 0, not removed, since the disc still has a slice with room,
  // {0, 40}.
  const RadialSlice slices[] = {{0, kNaN}, {0, 40}};
  queueRadialMarking({0, 0, 0}, {1, 0}, slices, tsn::AreaStyle{}, 0);
  endMoment();
  ASSERT_EQ(decals_.drawn.size(), 2u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(decals_.drawn[0].b), 2u) << "the two members that can be drawn";
  EXPECT_EQ(decals_.drawnMembers, 2u);
  EXPECT_FLOAT_EQ(decals_.drawn[0].c, 30);
  EXPECT_FLOAT_EQ(decals_.drawn[1].c, 40) << "the slice of no number counts as 0";

  // Repeats the first bad call. The list below must still hold one warning for each cause, in the
  // order in which the causes first came up.
  drawModels(mesh.mesh, instances, 0, nullptr);
  endMoment();
  EXPECT_THAT(tsn::testing::warnings(),
              ElementsAre("A model's placement was not a finite number, so that instance is not drawn.",
                          "A mesh's scale was not a finite number, so the mesh is not drawn.",
                          "A world text's position, axes or size was not a finite number, so the text is not drawn.",
                          "A wall segment's end or height was not a finite number, so the segment is not drawn.",
                          "A ground marking's position, direction or size was not a finite number, so the "
                          "marking is not drawn.",
                          "A radial marking's slice radius was not a finite number, so it is drawn with 0 instead."));
}

TEST(GraphicsStart, NamesEachPipelineThatWillNotDrawInItsOrder) {
  tsn::testing::resetFakeHost();
  tsn::log::begin();
  drawingEvents().clear();
  // Created with false, so its creation fails. Together with the unbuilt models this shows that
  // one pipeline's failure does not stop those after it.
  Recording<ShapeDrawing> shapes(false);
  NotBuilt<ModelDrawing> models;
  Recording<DecalDrawing> decals;
  Recording<FogDrawing> fog;
  Recording<FlameDrawing> flames;
  Recording<GlowDrawing> glows;
  Recording<PictureDrawing> pictures;
  Recording<TextDrawing> text;
  StateKeeper state;
  const Pipelines set{&shapes, &models, &decals, &fog, &flames, &glows, &pictures, &text, &state};
  usePipelines(&set);
  tsn::testing::FakeAtlasTextures textures;
  tsn::fonts::useAtlasTextures(&textures);
  int device = 0;
  // The address of a local int serves as a device that is merely not null. That works only while
  // nothing calls through it, which is why the pipelines and atlas textures here are fakes.
  tsn::world_drawing::useDevice(reinterpret_cast<ID3D11Device*>(&device), nullptr);
  int link = 0;
  // Starting succeeds although two pipelines failed: each failure is logged straight after its own
  // "preparing" line, and "ready" still ends the list.
  EXPECT_TRUE(startGraphics(&link));
  EXPECT_THAT(tsn::testing::fakeHost().texts(),
              ElementsAre("graphics: preparing shapes",
                          "ERROR  Shapes will not be drawn: Could not create the shaders.",
                          "graphics: preparing models",
                          fmt::format("ERROR  Models will not be drawn: {}", kNotBuiltYet),
                          "graphics: preparing ground markings", "graphics: preparing fog",
                          "graphics: preparing flames", "graphics: preparing glows",
                          "graphics: preparing pictures", "graphics: preparing text",
                          "graphics: preparing fonts", "graphics: ready"));
  EXPECT_TRUE(decals.loaded());
  EXPECT_FALSE(shapes.loaded());
  // Stopping releases the pipelines and also forgets the link, so no later call reads a pointer
  // whose owner may be gone.
  stopGraphics();
  EXPECT_FALSE(decals.loaded());
  EXPECT_EQ(mumbleLink(), nullptr);

  // Without a link there is no camera to place things by, so this is refused outright, unlike a
  // failed pipeline.
  EXPECT_FALSE(startGraphics(nullptr));
  EXPECT_THAT(tsn::testing::fakeHost().texts(),
              ::testing::Contains(
                  ::testing::HasSubstr("MumbleLink is not available, so nothing can be placed in the world.")));
  // The device, the pipeline set and the textures are globals that point at this test's locals.
  // They are cleared before the locals go out of scope, or a later test would follow dangling
  // pointers.
  tsn::world_drawing::useDevice(nullptr, nullptr);
  usePipelines(nullptr);
  tsn::fonts::useAtlasTextures(nullptr);
}

}  // namespace

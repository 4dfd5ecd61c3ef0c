// The shared telegraph visuals, through recording pipelines: what each call
// queues or draws, and the meshes built here.
#include "framework/fx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "core/pack_format.h"
#include "drawing/palette.h"
#include "fixtures/recording_pipelines.h"

namespace {

using tsn::Area;
using tsn::fx::TelegraphLook;
using tsn::fx::WaveFront;
using tsn::graphics::GroundMarking;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The tests below expect fill alpha 40 while a telegraph grows and 210 once it is complete; the
// edge takes the colour's own alpha, 255.
const TelegraphLook kLook{0xFF0000FFu, 40, 210, 6.0f, 0};

// Alpha is the top byte: 0xFF0000FF gives 255.
std::uint32_t alphaOf(std::uint32_t colour) { return colour >> 24; }

// The palette is process-wide, so it is reset on both sides of each test to keep one test's
// colours out of the next.
class FxTest : public tsn::testing::RecordingDrawingTest {
 protected:
  void SetUp() override {
    RecordingDrawingTest::SetUp();
    tsn::palette::resetToDefaults();
  }
  void TearDown() override {
    tsn::palette::resetToDefaults();
    RecordingDrawingTest::TearDown();
  }
  // Markings reach the recorder only when the frame is drawn to its end. Clearing first leaves
  // just those queued since the previous call, so a test can call this several times.
  std::vector<GroundMarking> markings() {
    decals_.drawn.clear();
    drawnUntilEnd();
    return decals_.drawn;
  }
};

// ---------------------------------------------------------------------------
// Telegraphs
// ---------------------------------------------------------------------------

TEST_F(FxTest, ATelegraphGrowsAnOutlineAndTakesTheImpactFillWhenComplete) {
  const Area area = Area::circle({500, 0, 0}, 100);
  struct Row {
    float progress;
    std::size_t markings;
    std::uint32_t fillAlpha;
  };
  // At progress 0 there is no outline yet, at 0.5 it joins the area, and at 1 it is gone and the
  // fill switches to the impact alpha.
  const Row rows[] = {{0.0f, 1, 40}, {0.5f, 2, 40}, {1.0f, 1, 210}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.progress);
    tsn::fx::drawTelegraph(area, row.progress, 0.0f, kLook, 1.0f);
    const auto drawn = markings();
    ASSERT_EQ(drawn.size(), row.markings);
    EXPECT_EQ(drawn[0].a, 100.0f) << "the whole area";
    EXPECT_EQ(alphaOf(drawn[0].fillColour), row.fillAlpha);
    EXPECT_EQ(alphaOf(drawn[0].edgeColour), 255u);
    if (row.markings == 2) {
      // The area's 100 times the progress of 0.5.
      EXPECT_EQ(drawn[1].a, 50.0f) << "the outline at half its size";
      EXPECT_EQ(drawn[1].b, 50.0f);
      EXPECT_EQ(drawn[1].fillColour, 0u);
      EXPECT_EQ(drawn[1].reach, tsn::kAreaReach);
    }
  }
  EXPECT_EQ(area.a, 100.0f) << "the caller's area is left as it was";
}

TEST_F(FxTest, AFadedTelegraphScalesItsAlphasByTheCubeOfWhatRemains) {
  const Area area = Area::circle({500, 0, 0}, 100);
  // Half faded leaves 0.5, whose cube is 0.125. Adding 0.5 before truncation rounds: 31.875
  // becomes 32 and 26.25 becomes 26.
  tsn::fx::drawTelegraph(area, 1.0f, 0.5f, kLook, 1.0f);
  auto drawn = markings();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(alphaOf(drawn[0].edgeColour), 32u);  // 255 × 0.125 + 0.5
  EXPECT_EQ(alphaOf(drawn[0].fillColour), 26u);  // 210 × 0.125 + 0.5
  tsn::fx::drawTelegraph(area, 1.0f, 1.0f, kLook, 1.0f);
  drawn = markings();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(alphaOf(drawn[0].edgeColour), 0u);
  tsn::fx::drawTelegraph(area, 1.0f, kNaN, kLook, kNaN);
  drawn = markings();
  // Either outcome passes: no marking at all, or one with alpha 0. The emptiness check comes first
  // so that drawn[0] is not read from an empty list.
  EXPECT_TRUE(drawn.empty() || alphaOf(drawn[0].edgeColour) == 0u) << "NaN counts as nothing";
}

TEST_F(FxTest, TheStyleTakesAStrengthAsItIs) {
  // The strength is applied without cubing: 255 × 0.5 + 0.5 gives 128, where a cube would give 32.
  EXPECT_EQ(alphaOf(tsn::fx::telegraphStyle(kLook, false, 0.5f).edge), 128u);
  EXPECT_EQ(alphaOf(tsn::fx::telegraphStyle(kLook, true, 0.5f).fill), 105u);
  EXPECT_EQ(alphaOf(tsn::fx::telegraphStyle(kLook, true, kNaN).fill), 0u);
  // Alphas outside a byte are held to its ends: 900 becomes 255 and -4 becomes 0.
  const TelegraphLook loud{0xFF0000FFu, 900, -4, 6.0f, 0};
  EXPECT_EQ(alphaOf(tsn::fx::telegraphStyle(loud, false, 1.0f).fill), 255u);
  EXPECT_EQ(alphaOf(tsn::fx::telegraphStyle(loud, true, 1.0f).fill), 0u);
}

// ---------------------------------------------------------------------------
// Wave fronts
// ---------------------------------------------------------------------------

TEST_F(FxTest, ABandsAlphaIsHeldThenScaledByTheFrontsStrength) {
  WaveFront front;
  front.centre = {500, 0, 0};
  front.radius = 300;
  front.strength = 0.5f;
  front.drawBand({20, 10, 220}, 0x123456u);
  // An alpha of 300 is held to 255 before the strength applies, giving 128. Scaling first would
  // give 150.
  front.drawBand({20, 10, 300}, 0x123456u);
  front.strength = kNaN;
  front.drawBand({20, 10, 300}, 0x123456u);
  const auto drawn = markings();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(alphaOf(drawn[0].edgeColour), 110u);
  EXPECT_EQ(alphaOf(drawn[1].edgeColour), 128u);  // 255 × 0.5 + 0.5
  EXPECT_EQ(alphaOf(drawn[2].edgeColour), 0u);
  EXPECT_EQ(drawn[0].kind, tsn::graphics::RingSector);
  // The band reaches 10 outside the radius of 300 and 20 inside it, hence 310 and 280.
  EXPECT_EQ(drawn[0].a, 310.0f);
  EXPECT_EQ(drawn[0].b, 280.0f);
  EXPECT_EQ(drawn[0].edgeProfile, 3);
  EXPECT_EQ(drawn[0].fillColour, 0x00123456u);
}

TEST_F(FxTest, WallRecordsFollowTheFrontsProgress) {
  WaveFront front;
  front.centre = {500, 0, 0};
  front.radius = 200;
  front.speed = 1000;
  front.range = 1000;
  front.strength = 1.0f;
  // Only elapsed changes between the two drawWall calls and the radius stays 200, so differences
  // between the pairs come from time. At 1000 ms and speed 1000 the front has covered its whole
  // range of 1000.
  const tsn::fx::ShockwaveStyle& style = tsn::fx::themes()[tsn::fx::kTraining];
  front.elapsed = 0;
  front.drawWall(style);
  front.elapsed = 1000;
  front.drawWall(style);
  drawnUntilEnd();
  // Each drawWall call records two walls: 0 and 1 belong to the start, 2 and 3 to the end of the
  // range.
  ASSERT_EQ(glows_.walls.size(), 4u);
  EXPECT_FLOAT_EQ(glows_.walls[1].thickness, 35.0f);
  EXPECT_FLOAT_EQ(glows_.walls[0].secondOpacity, 0.2f);
  EXPECT_FLOAT_EQ(glows_.walls[1].secondOpacity, 0.0f);
  EXPECT_FLOAT_EQ(glows_.walls[1].radius, 230.0f);
  EXPECT_FLOAT_EQ(glows_.walls[0].radius, 131.0f);
  // Half of the 35 that the same wall has at the start.
  EXPECT_FLOAT_EQ(glows_.walls[3].thickness, 17.5f);
  EXPECT_FLOAT_EQ(glows_.walls[2].secondOpacity, 1.0f);
  EXPECT_FLOAT_EQ(glows_.walls[3].secondOpacity, 1.0f);
  // Training has one sheet layer: each wall's glow is one sheet.
  ASSERT_EQ(glows_.sheets.size(), 2u);
  EXPECT_FLOAT_EQ(glows_.sheets[0].upperHeight, 35.0f);
  EXPECT_FLOAT_EQ(glows_.sheets[0].lowerHeight, 21.0f);
}

TEST_F(FxTest, GlowsDrawBothLayersOfAThemeAndNothingWithReducedFlashing) {
  WaveFront front;
  front.centre = {500, 0, 0};
  front.radius = 200;
  front.speed = 800;
  front.elapsed = 1500;
  front.seed = 41;
  front.drawGlow(tsn::fx::themes()[1], 0, 400);  // Storm: two layers
  drawnUntilEnd();
  ASSERT_EQ(glows_.sheets.size(), 2u);
  // Each layer adds its index to the front's seed, so the two layers get 41 and 42.
  EXPECT_EQ(glows_.sheets[0].seed, 41u);
  EXPECT_EQ(glows_.sheets[1].seed, 42u);
  // The front counts in milliseconds and the sheet in seconds: 1500 becomes 1.5.
  EXPECT_FLOAT_EQ(glows_.sheets[0].elapsed, 1.5f);
  EXPECT_EQ(glows_.sheets[1].particleShape, 2u);

  // Sheets from the first half would otherwise hide whether reduced flashing suppresses the new
  // ones. The bands are not cleared, so the count of 1 also shows that drawGlow adds none.
  glows_.sheets.clear();
  tsn::palette::accessibility().reducedFlashing = true;
  front.drawRing(tsn::fx::themes()[1]);
  front.drawGlow(tsn::fx::themes()[1], 0, 400);
  drawnUntilEnd();
  EXPECT_TRUE(glows_.sheets.empty());
  EXPECT_EQ(glows_.bands.size(), 1u) << "the ring's band is no flash";
}

TEST_F(FxTest, AFrontThatIsNotANumberDrawsNothing) {
  WaveFront front;
  front.centre = {500, 0, 0};
  front.radius = kNaN;
  front.drawWall(tsn::fx::themes()[0]);
  front.drawRing(tsn::fx::themes()[0]);
  // The radius is made valid again so that the infinite centre alone has to stop the band.
  front.radius = 100;
  front.centre.x = std::numeric_limits<float>::infinity();
  front.drawBand({10, 10, 200}, 0xFFFFFFFFu);
  // This check has to come first: markings() draws the frame to its end, and the glow recorder is
  // meaningful only after that.
  EXPECT_TRUE(markings().empty());
  EXPECT_TRUE(glows_.walls.empty());
  EXPECT_TRUE(glows_.bands.empty());
}

// A plain TEST without the fixture, so it resets the palette itself at both ends.
TEST(FxThemes, TrainingTakesThePalettesColoursAndRestylingReplacesOnlyWhatTheUserChanged) {
  tsn::palette::resetToDefaults();
  const tsn::fx::ShockwaveStyle& training = tsn::fx::themes()[tsn::fx::kTraining];
  EXPECT_EQ(training.warning, tsn::palette::defaults::kWarningRing);
  EXPECT_EQ(training.hazard, tsn::palette::defaults::kHazard);
  EXPECT_EQ(training.sheet, tsn::palette::defaults::kShockwaveSheet);
  EXPECT_EQ(training.layers[1].opacity, 0.0f);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&training) % 16, 0u);

  tsn::palette::colour(tsn::palette::Hazard) = 0xFF010203u;
  const tsn::fx::ShockwaveStyle storm = tsn::fx::themes()[1];
  const tsn::fx::ShockwaveStyle restyled = tsn::palette::restyleShockwave(storm);
  tsn::fx::ShockwaveStyle expected = storm;
  expected.hazard = 0xFF010203u;
  // Comparing every byte also catches a change to a field that should have kept Storm's value.
  EXPECT_EQ(std::memcmp(&restyled, &expected, sizeof expected), 0) << "word 1 alone";
  tsn::palette::resetToDefaults();
}

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------

struct Vertex {
  glm::vec3 position;
  glm::vec3 normal;
};
// Decodes one packed vertex: four 16-bit position values, then four signed bytes of normal, the
// fourth of each being zero padding. A stored 32767 comes back as the mesh's scale and a stored
// 127 as 1. The bytes are copied out, so the buffer needs no particular alignment.
Vertex vertexOf(const tsn::pack_format::Mesh& mesh, std::uint32_t i) {
  std::int16_t p[4];
  std::int8_t n[4];
  std::memcpy(p, mesh.vertices + i * mesh.stride, 8);
  std::memcpy(n, mesh.vertices + i * mesh.stride + 8, 4);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(n[3], 0);
  return {glm::vec3(p[0], p[1], p[2]) / 32767.0f * mesh.scale, glm::vec3(n[0], n[1], n[2]) / 127.0f};
}

TEST(FxMeshes, TheCylinderAndTheSphereHaveTheirSizesAndTheirNormalsPointOut) {
  const tsn::pack_format::Mesh& ring = tsn::fx::ringMesh();
  EXPECT_EQ(ring.vertexCount, 98u);
  EXPECT_EQ(ring.indexCount, 288u);
  EXPECT_EQ(&ring, &tsn::fx::ringMesh()) << "built once";
  for (std::uint32_t i = 0; i < ring.vertexCount; ++i) {
    const Vertex v = vertexOf(ring, i);
    // The small allowance covers the rounding of positions to 16-bit steps.
    EXPECT_LE(std::hypot(v.position.x, v.position.y), 0.5f + 1e-4f);
    // The shape hangs from its origin: the top is at z 0 and the bottom at -1.
    EXPECT_TRUE(v.position.z <= 0.0f && v.position.z >= -1.0f);
    // Outward: away from the axis on the side, down and up on the caps.
    const glm::vec3 away{v.position.x, v.position.y, v.position.z + 0.5f};
    // The z shift measures from the cylinder's middle. A cap vertex at z 0 lies 0.5 above it, so
    // an upward normal gives a positive product and an inward one a negative.
    EXPECT_GT(glm::dot(away, v.normal), 0.0f) << i;
  }

  const tsn::pack_format::Mesh& orb = tsn::fx::orbMesh();
  EXPECT_EQ(orb.vertexCount, 162u);
  // 960 indices make 320 triangles, and a closed sphere of 320 triangles with shared corners has
  // 320 / 2 + 2 = 162 vertices.
  EXPECT_EQ(orb.indexCount, 960u);
  std::set<std::uint16_t> used(orb.indices, orb.indices + orb.indexCount);
  // 162 distinct indices for 162 vertices, so no vertex is left unused.
  EXPECT_EQ(used.size(), 162u);
  for (std::uint32_t i = 0; i < orb.vertexCount; ++i) {
    const Vertex v = vertexOf(orb, i);
    // The sphere's centre lies at z -0.5, which gives it the same span from -1 to 0 as the
    // cylinder.
    const glm::vec3 fromCentre = v.position - glm::vec3(0, 0, -0.5f);
    // The tolerance is one step of the 16-bit encoding at scale 1.
    EXPECT_NEAR(glm::length(fromCentre), 0.5f, 1.0f / 32767.0f) << i;
    EXPECT_GT(glm::dot(fromCentre, v.normal), 0.0f) << i;
  }
}

}  // namespace

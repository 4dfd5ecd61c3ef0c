// What the statues, Annihilate and the slam draw, through pipelines that record:
// the four rings at the statues' faces raised by their lifts, their masks the
// counts; a shot's beam from 50 along the way; the outer slices cast but not
// struck; the slam's lines in the safe colour with their shrinking bars, the
// Eye's beams to the statues, and the fronts once the lines are judged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "deimos_fixture.h"
#include "drawing/graphics.h"
#include "drawing/palette.h"
#include "drawing/world_drawing.h"
#include "fixtures/recording_pipelines.h"
#include "framework/fake_packs.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using graphics::GroundMarking;

// Checks what the fight draws by recording it. A test sets the state of the statues, Annihilate or
// the slam by hand, draws one moment through drawn(), and reads back the ground markings it
// returns and the glows left in recording_. The palette and the current drawing moment are shared
// outside the fixture, so the palette is reset on both sides of a test and the moment is set again
// after each start of the recorder.
class DeimosStatuesDrawingTest : public DeimosTest {
 public:
  void SetUp() override {
    DeimosTest::SetUp();
    palette::resetToDefaults();
    std::memset(&link_, 0, sizeof link_);
    link_.tick = 1;
    // The clearing above leaves both camera directions at zero. A view needs a front and a top at
    // right angles to each other, so both are given.
    link_.cameraFront[0] = 1.0f;
    link_.cameraTop[1] = 1.0f;
    // A failed assertion here keeps the test body from running, so no test draws without a working
    // recorder.
    ASSERT_TRUE(recording_.start(link_));
    world_drawing::setCurrentMoment(&recording_.moment);
  }
  void TearDown() override {
    recording_.stop();
    palette::resetToDefaults();
    DeimosTest::TearDown();
  }
  // Clears the last records, draws one moment and closes it before reading. The markings come back
  // as a copy that outlives the next call, but the glows stay in recording_ and are replaced by
  // it. The item draws are not cleared here, so a test that counts them must do that itself.
  std::vector<GroundMarking> drawn(int moment) {
    recording_.decals.drawn.clear();
    recording_.glows.lines.clear();
    recording_.glows.circles.clear();
    recording_.glows.bands.clear();
    recording_.glows.walls.clear();
    deimos().draw(moment);
    graphics::endMoment();
    return recording_.decals.drawn;
  }

  RecordingSet recording_;
  graphics::MumbleLink link_;
};

TEST_F(DeimosStatuesDrawingTest, TheRingsTellTheCountsAndAShotIsABeam) {
  deimos().statues.counts = {0, 1, 2, 3};
  deimos().statues.lifts = {0.0f, 0.0f, 120.0f, 0.0f};
  // The shot also empowers the statue it hits, so the counts drawn are 1, 1, 2 and 3.
  ASSERT_TRUE(deimos().statues.fireAt(0, {-8400.0f, 3100.0f, -4400.0f}));
  drawn(world_drawing::AfterDecals);
  const auto& circles = recording_.glows.circles;
  ASSERT_EQ(circles.size(), 4u);
  // The first mask is 1 and not 0, because the shot above raised the west statue's count from 0 to
  // 1.
  const std::uint32_t masks[] = {1, 1, 3, 15};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& ring = circles[static_cast<std::size_t>(i)];
    glm::vec3 at = statueEyePoint(i);
    // Height grows towards negative z, so a lift of 120 is subtracted.
    if (i == 2) at.z -= 120.0f;
    EXPECT_EQ(ring.centre, at);
    EXPECT_EQ(ring.pattern, masks[i]);
    EXPECT_EQ(ring.radius, 49.0f);
    EXPECT_EQ(ring.colour, 0xffd7eb46u);
  }
  ASSERT_EQ(recording_.glows.lines.size(), 1u);
  const auto& beam = recording_.glows.lines[0];
  EXPECT_EQ(beam.to, statueEyePoint(0));
  const glm::vec3 from{-8400.0f, 3100.0f, -4400.0f};
  const glm::vec3 d = beam.from - from;
  // The beam begins 50 away from the shooter, measured in all three dimensions, while its far end
  // is exactly the statue's face.
  EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 50.0f, 0.01f);
  EXPECT_FLOAT_EQ(beam.intensity, 1.5f);
  deimos().statues.advance(500.0f);
  drawn(world_drawing::AfterDecals);
  EXPECT_TRUE(recording_.glows.lines.empty()) << "a beam lives 500 ms";
}

TEST_F(DeimosStatuesDrawingTest, TheOuterSlicesCastButNotStruckAreMarked) {
  deimos().annihilate.start(kArena, {1.0f, 0.0f}, true);
  for (int i = 0; i < 3; ++i) deimos().annihilate.announce();
  // Three slices announced and one struck leaves two to mark.
  deimos().annihilate.takeSlice();
  const std::vector<GroundMarking> marked = drawn(world_drawing::AfterDecals);
  ASSERT_EQ(marked.size(), 2u);
  // The top byte is masked off, so the check holds for the colour whatever opacity the marking
  // has.
  const std::uint32_t danger = palette::colour(palette::Danger) & 0x00ffffffu;
  for (const GroundMarking& m : marked) {
    EXPECT_EQ(m.kind, Area::RingSector);
    EXPECT_EQ(m.edgeColour & 0x00ffffffu, danger);
  }
  deimos().annihilate.outer = false;
  EXPECT_TRUE(drawn(world_drawing::AfterDecals).empty()) << "without Dread, nothing";
}

TEST_F(DeimosStatuesDrawingTest, TheSlamsLinesBeamsAndFronts) {
  deimos().slam.start(0.0f);
  // A fifth of the 5000 ms for which the lines stand, so the bars are down to 525 x 0.8 = 420.
  deimos().slam.advance(1000.0f);
  const std::vector<GroundMarking> lines = drawn(world_drawing::AfterOpaque);
  const std::uint32_t safe = palette::colour(palette::Safe) & 0x00ffffffu;
  int filled = 0;
  int bars = 0;
  for (const GroundMarking& m : lines) {
    EXPECT_EQ(m.kind, Area::Rectangle);
    EXPECT_EQ(m.edgeColour & 0x00ffffffu, safe);
    // Line and bar have the same kind and edge colour. Only the empty fill tells a bar from its
    // line.
    if (m.fillColour != 0) {
      ++filled;
      EXPECT_NEAR(m.a, 525.0f, 0.5f);
    } else {
      ++bars;
      EXPECT_NEAR(m.a, 525.0f * 0.8f, 0.5f) << "a fifth of the way, the bar a fifth shorter";
    }
  }
  EXPECT_EQ(filled, 4);
  EXPECT_EQ(bars, 4);
  drawn(world_drawing::AfterDecals);
  // A beam to each statue; the player stands on the east line, so past them
  // the east beam turns halfway to the safe colour.
  const auto& beams = recording_.glows.lines;
  // Four statues but five beams, since the player cuts the east one in two: index 2 runs up to the
  // player, index 3 on to the statue, and the south beam moves to index 4.
  ASSERT_EQ(beams.size(), 5u);
  EXPECT_EQ(beams[2].colour, 0xffd7eb46u);
  EXPECT_EQ(beams[3].colour, palette::mixColours(0xffd7eb46u, palette::colour(palette::Safe), 0.5f));
  EXPECT_EQ(beams[3].to, statueEyePoint(2));
  EXPECT_EQ(beams[4].colour, 0xffd7eb46u) << "the south beam";

  // One result per statue, in the order west, north, east, south. The single wall must show up as
  // bands and the two waves as walls.
  deimos().slam.setResults({Wall, Wave, Fizzle, Wave});
  deimos().slam.advance(5000.0f);
  EXPECT_TRUE(drawn(world_drawing::AfterOpaque).empty()) << "the lines go at 5000 ms";
  deimos().slam.advance(6700.0f);
  drawn(world_drawing::AfterDecals);
  EXPECT_TRUE(recording_.glows.lines.empty()) << "the beams go at 6200 ms";
  EXPECT_FALSE(recording_.glows.bands.empty()) << "the wall";
  EXPECT_FALSE(recording_.glows.walls.empty()) << "the waves";
}

}  // namespace

namespace {

// The heads, for who has True Sight: per statue its mechanic's skin, then its
// seven stroke sets in order, the shade left out and the outline single under
// "simple_heads"; the shade dimmer than the rest.
TEST_F(DeimosStatuesDrawingTest, TheHeadsDrawTheirMechanicsPackItemsFullOrSimple) {
  // Looking down on the arena from high above, all four heads in view.
  const float metre = 0.0254f;
  // The link wants metres with the height in its second place, so the game's x, height and y are
  // scaled by 0.0254. A height of 12010 is about 305 m.
  link_.cameraPosition[0] = -8412.0f * metre;
  link_.cameraPosition[1] = 12010.0f * metre;
  link_.cameraPosition[2] = 3089.0f * metre;
  link_.cameraFront[0] = 0.0f;
  link_.cameraFront[1] = -1.0f;
  // The top set in SetUp points along the height, which is now the line of sight, so it has to
  // turn as well.
  link_.cameraTop[0] = 1.0f;
  link_.cameraTop[1] = 0.0f;
  link_.tick = 2;
  // The recorder was started with the old camera. It is started again to take the new one, and its
  // moment is made current again.
  recording_.stop();
  ASSERT_TRUE(recording_.start(link_));
  world_drawing::setCurrentMoment(&recording_.moment);

  const char* const mechanics[] = {"DREAD", "DESPAIR", "ANGUISH", "LONGING"};
  const char* const layers[] = {"LINES", "MARKS", "CRACKS", "FLOW", "SHADE", "HAIR", "BEARD"};
  FakePacks packs;
  // Addresses by item name, so a recorded draw is matched to the very item it used. They are kept
  // untyped because skins and splats are different types.
  std::map<std::string, const void*> items;
  for (const char* mechanic : mechanics) {
    const std::string stem = std::string(mechanic) + "_";
    items[stem + "SKIN"] = &packs.addSkin("deimos", stem + "SKIN", 42, 80, 80);
    for (const char* layer : layers) items[stem + layer] = &packs.addSplats("deimos", stem + layer, 6);
  }
  packs.set("deimos", 4);
  Statues& statues = deimos().statues;
  // Comes after the pack is set, since the heads look up their items in it by name.
  statues.lookUpHeads();
  statues.dreadKnown = true;
  // Dread on the north statue, so the mechanics run round from there and the west statue gets the
  // last one, Longing.
  statues.dread = 1;

  struct Row {
    const char* name;
    bool trueSight;
    bool simple;
    std::size_t perHead;
  };
  const Row rows[] = {
      {"no True Sight", false, false, 0},
      {"full", true, false, 8},
      {"simple heads", true, true, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    deimos().trueSight = row.trueSight;
    deimos().simpleHeads = row.simple;
    // drawn() leaves the items alone, so without this each row would also count those of the row
    // before.
    recording_.glows.items.clear();
    drawn(world_drawing::AfterDecals);
    const auto& drawnItems = recording_.glows.items;
    ASSERT_EQ(drawnItems.size(), 4 * row.perHead);
    for (std::size_t i = 0; i < drawnItems.size(); ++i) {
      // With no True Sight perHead is 0, but then no items are recorded and the loop never reaches
      // this division.
      const std::size_t statue = i / row.perHead;
      // Steps back from the statue to its mechanic with Dread at 1: statue 1 gives 0, DREAD, and
      // statue 0 gives (0 + 4 - 1) % 4 = 3, LONGING. Adding 4 keeps the remainder from going
      // negative.
      const std::string stem = std::string(mechanics[(statue + 4 - 1) % 4]) + "_";
      std::size_t layer = i % row.perHead;
      const RecordingGlows::ItemDraw& item = drawnItems[i];
      SCOPED_TRACE(i);
      if (layer == 0) {
        EXPECT_EQ(item.skin, items[stem + "SKIN"]);
        EXPECT_EQ(item.doubled, !row.simple) << "a full head's outline is doubled";
        continue;
      }
      // Simple heads skip the fifth set, so draw 5 is really the sixth, HAIR, and draw 6 is BEARD.
      if (row.simple && layer >= 5) ++layer;  // no shade
      const std::string name = stem + layers[layer - 1];
      EXPECT_EQ(item.splats, items[name]) << name;
      float intensity = 1.6f;
      if (name.ends_with("SHADE")) intensity = 0.7f;
      // Hair and beard are dimmer than the strokes, and those of Anguish are half as bright again
      // as low: 0.4 against 0.8.
      if (name.ends_with("HAIR") || name.ends_with("BEARD")) intensity = stem == "ANGUISH_" ? 0.4f : 0.8f;
      EXPECT_FLOAT_EQ(item.first.intensity, intensity);
    }
  }
}

}  // namespace

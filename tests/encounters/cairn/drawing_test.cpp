// What Cairn draws of its pools, the chains' attack and their tethers, through
// pipelines that record instead of drawing: each pool's circle and the ring
// that closes while it follows its player and opens until it is ripe; the
// attack's front closing in, in runs of slices the tethers cover or leave open,
// fading out with the chains; and the tethers in their chain's colour, a crossed
// one turning to danger as the attack nears; and our place in our chain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "cairn_fixture.h"
#include "drawing/fonts.h"
#include "drawing/graphics.h"
#include "drawing/palette.h"
#include "drawing/world_drawing.h"
#include "fixtures/recording_pipelines.h"
#include "framework/area.h"

namespace {

using namespace tsn;
using namespace tsn::cairn;
using namespace tsn::testing;
using graphics::GroundMarking;

// Sets Cairn's arena, pools and chains directly, asks it to draw one moment, and reads back the
// markings and vertices that the recording pipelines received. No test here ticks the encounter,
// so ages and timers stay at exactly the values written. A drawing call queues its work and
// graphics::endMoment passes it to the recorders, so these are emptied before a moment and read
// after its end. Expected sizes, angles and alphas are worked out by hand, and colours come from
// the palette in force.
glm::vec3 rel(float dx, float dy) { return {kArenaCentre.x + dx, kArenaCentre.y + dy, kArenaCentre.z}; }
// A colour is one 32-bit word with alpha in its top byte. The tests compare alpha apart from the
// other channels because fading changes it alone: 0xE6, or 230, becomes 0x73, or 115, at half.
std::uint32_t alphaOf(std::uint32_t colour) { return colour >> 24; }
std::uint32_t rgbOf(std::uint32_t colour) { return colour & 0x00FFFFFFu; }
float degrees(float radians) { return radians * 180.0f / std::numbers::pi_v<float>; }

// Adds the recording pipelines and a fixed camera to the fake game. The base's SetUp has to run
// first, since it makes the world and the log the drawing works with, and TearDown goes the other
// way round.
class CairnDrawingTest : public CairnTest {
 public:
  void SetUp() override {
    CairnTest::SetUp();
    palette::resetToDefaults();
    // link_ has no initialiser, so it is zeroed before the few fields a view needs are set: a
    // camera looking along x with y up.
    std::memset(&link_, 0, sizeof link_);
    link_.tick = 1;
    link_.cameraFront[0] = 1.0f;
    link_.cameraTop[1] = 1.0f;
    // A failed assertion in SetUp keeps the test's body from running, so no test reads recorders
    // that did not start.
    ASSERT_TRUE(recording_.start(link_));
  }
  void TearDown() override {
    recording_.stop();
    palette::resetToDefaults();
    CairnTest::TearDown();
  }
  // What one moment drew on the ground.
  std::vector<GroundMarking> drawn(int moment) {
    // Empties the ground recorder so that the result holds this moment's markings alone. The shape
    // and text recorders are left as they are; a test that reads those clears them itself.
    recording_.decals.drawn.clear();
    cairn_.draw(moment);
    graphics::endMoment();
    return recording_.decals.drawn;
  }
  // One chain from a green's centre to the player, 600 east of the arena's centre.
  void chainFrom(glm::vec3 anchor, float timerMs) {
    // Starting from empty chains also puts back ourChain, so the chain drawn is not ours until a
    // test says so. The timer counts down from 5000 to the attack at 0 and goes below 0 while the
    // chains linger.
    cairn_.chains = {};
    cairn_.chains.chains = {{7}};
    cairn_.chains.anchors = {anchor};
    cairn_.chains.greenIndex = {0};
    cairn_.chains.timer = timerMs;
  }

  RecordingSet recording_;
  graphics::MumbleLink link_;
};

// A radial marking's slices as the decal pipeline got them.
std::vector<graphics::RadialSlice> slicesOf(const GroundMarking& marking, const std::vector<graphics::RadialSlice>& all) {
  // For a radial disc the two floats a and b carry the bits of integers: the index of its first
  // slice and how many there are. They have to be read as bits, since converting the float values
  // would give other numbers.
  const auto first = std::bit_cast<std::uint32_t>(marking.a);
  const auto count = std::bit_cast<std::uint32_t>(marking.b);
  // A range beyond the recorded slices gives an empty list, so the caller's size check fails
  // instead of memory being read past the end.
  if (first + count > all.size()) return {};
  return {all.begin() + first, all.begin() + first + count};
}

// The void fills from the edge as it stands out to 1650, and the moving band spans from the edge's
// target to where it is now. After 1050 ms the edge is half way from 1350 to 1150, so the band is
// 1150 to 1250 and the void starts at 1250.
TEST_F(CairnDrawingTest, TheVoidAndTheEdgeMovingInFollowTheArena) {
  const std::uint32_t danger = rgbOf(palette::colour(palette::Danger));
  struct Band {
    float inner, outer;
  };
  struct Case {
    const char* name;
    float sinceStartMs;  // since the fight narrowed the arena; below 0 not at all
    float fightMs;       // the clock the pulse follows
    bool reducedFlashing;
    std::optional<Band> voidBand;
    std::optional<Band> moving;
    std::uint32_t alpha;  // the moving edge's
  };
  const Case cases[] = {
      {"right after a reset: nothing", -1.0f, 0.0f, false, std::nullopt, std::nullopt, 0},
      {"400 ms in: the band from 1150 to 1350, at its brightest", 400.0f, 0.0f, false, std::nullopt,
       Band{1150.0f, 1350.0f}, 160},
      {"a sixth of a second into the fight: at its faintest", 400.0f, 1000.0f / 6.0f, false, std::nullopt,
       Band{1150.0f, 1350.0f}, 60},
      {"reduced flashing: steady between the two", 400.0f, 1000.0f / 6.0f, true, std::nullopt,
       Band{1150.0f, 1350.0f}, 110},
      {"1050 ms in: the void from 1250", 1050.0f, 0.0f, false, Band{1250.0f, 1650.0f}, Band{1150.0f, 1250.0f}, 160},
      {"1300 ms in: the edge still, the void from 1150", 1300.0f, 0.0f, false, Band{1150.0f, 1650.0f}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the edge and the fight's clock back between rows. Without it the row at 1050 ms would
    // keep the clock of the row before and miss the full brightness it expects.
    cairn_.reset();
    palette::accessibility().reducedFlashing = c.reducedFlashing;
    if (c.sinceStartMs >= 0.0f) {
      narrowForFight(cairn_.arena);
      for (ArenaSlice& slice : cairn_.arena) slice.advance(c.sinceStartMs);
    }
    // The clock runs on real time, so a little more than fightMs has passed by the time of
    // drawing. The row at a sixth of a second stands at the pulse's trough, where the alpha hardly
    // changes, so this does not upset the expected 60. Reduced flashing holds the middle, (160 +
    // 60) / 2 = 110.
    if (c.fightMs > 0.0f) fightStartedAgo(c.fightMs);
    const std::vector<GroundMarking> markings = drawn(world_drawing::AfterOpaque);
    ASSERT_EQ(markings.size(), (c.voidBand ? 1u : 0u) + (c.moving ? 1u : 0u));
    std::size_t next = 0;
    // The void is drawn before the moving edge, and next advances past a band that is expected, so
    // a row with the moving edge alone finds it at index 0.
    for (const auto& [band, isVoid] : {std::pair{c.voidBand, true}, std::pair{c.moving, false}}) {
      if (!band) continue;
      SCOPED_TRACE(isVoid ? "the void" : "the moving edge");
      const GroundMarking& m = markings[next++];
      EXPECT_EQ(m.kind, Area::RadialDisc);
      EXPECT_FLOAT_EQ(m.position[0], kArenaCentre.x);
      EXPECT_FLOAT_EQ(m.position[1], kArenaCentre.y);
      EXPECT_EQ(m.reach, kAreaReach);
      // The first slice starts half a degree round from +x.
      EXPECT_NEAR(degrees(std::atan2(m.direction[1], m.direction[0])), 0.5f, 1e-4);
      const std::vector<graphics::RadialSlice> slices = slicesOf(m, recording_.decals.slices);
      ASSERT_EQ(slices.size(), static_cast<std::size_t>(kSlices));
      for (const graphics::RadialSlice& slice : slices) {
        EXPECT_NEAR(slice.inner, band->inner, 0.01f);
        EXPECT_NEAR(slice.outer, band->outer, 0.01f);
      }
      if (isVoid) {
        EXPECT_EQ(m.fillColour, 0xFF00000Au) << "near black";
        EXPECT_EQ(m.edgeWidth, 0.0f);
      } else {
        EXPECT_EQ(rgbOf(m.edgeColour), danger);
        EXPECT_EQ(alphaOf(m.edgeColour), c.alpha);
        EXPECT_EQ(m.edgeWidth, 4.0f);
      }
    }
  }
}

// The ring shrinks from 200 to 0 over the 3000 ms of following, then grows back to 200 at 5000. At
// 2000 ms it is 200 * (1 - 2000 / 3000) = 66.7 and at 4000 ms 200 * 1000 / 2000 = 100. At 3000 it
// has no size and at 5000 the pool is ripe, so those rows expect the circle alone.
TEST_F(CairnDrawingTest, APoolsRingClosesWhileItFollowsThenOpensUntilItIsRipe) {
  struct Case {
    const char* name;
    float ageMs;
    std::vector<float> radii;  // its circle, then its ring
  };
  const Case cases[] = {{"just cast", 0.0f, {200.0f, 200.0f}},
                        {"2 s, following", 2000.0f, {200.0f, 200.0f / 3.0f}},
                        {"closed as it stops", 3000.0f, {200.0f}},
                        {"4 s, opening", 4000.0f, {200.0f, 100.0f}},
                        {"ripe", 5000.0f, {200.0f}}};
  const std::uint32_t danger = palette::colour(palette::Danger);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cairn_.pools = {Pool{7, rel(300, 0), c.ageMs}};
    const std::vector<GroundMarking> markings = drawn(world_drawing::AfterOpaque);
    ASSERT_EQ(markings.size(), c.radii.size());
    for (std::size_t i = 0; i < markings.size(); ++i) {
      EXPECT_EQ(markings[i].kind, Area::Circle);
      EXPECT_FLOAT_EQ(markings[i].a, c.radii[i]);
      EXPECT_FLOAT_EQ(markings[i].position[0], kArenaCentre.x + 300.0f);
      EXPECT_EQ(markings[i].reach, kAreaReach);
      EXPECT_EQ(markings[i].edgeWidth, 4.0f);
    }
    if (c.ageMs >= kPoolRipeMs) {
      EXPECT_EQ(markings[0].fillColour, 0xFF00000Au) << "near black";
      EXPECT_EQ(markings[0].edgeColour, 0xFF00000Au);
    } else {
      // The palette's own alpha is masked off and replaced: 0xE6 for the outline and a faint 0x20
      // for the fill.
      EXPECT_EQ(markings[0].edgeColour, (danger & 0x00FFFFFFu) | 0xE6000000u);
      EXPECT_EQ(markings[0].fillColour, (danger & 0x00FFFFFFu) | 0x20000000u);
      if (markings.size() > 1) {
        EXPECT_EQ(markings[1].fillColour, 0u) << "the ring is an outline";
      }
    }
  }
}

// The front's outer radius is 1150 * (1 - timer / 5000), held at 1150 once the timer is below 0,
// and its band is 120 deep. The arena is left at its full edge, so neither void nor moving edge
// adds a marking and the count is that of the runs.
TEST_F(CairnDrawingTest, TheAttacksFrontClosesInByRunsOfCoveredAndOpenSlices) {
  const std::uint32_t danger = rgbOf(palette::colour(palette::Danger));
  const std::uint32_t safe = rgbOf(palette::colour(palette::Safe));
  struct Run {
    std::uint32_t rgb;
    float halfAngleDegrees;
    float middleDegrees;
  };
  struct Case {
    const char* name;
    glm::vec3 anchor;
    float playerNorth;  // the player stands 600 east, this far north
    float timerMs;
    float outer;          // the front
    std::uint32_t alpha;  // of its edge
    std::vector<Run> runs;
  };
  // The tether from 100 south of the player to the player covers slices 351 to 359.
  const std::vector<Run> split = {{danger, 175.5f, 175.5f}, {safe, 4.5f, 355.5f}};
  // The sampled angle decides these rows. A tether from (600, -100) to (600, 0) spans 350.54° to
  // 360°, so slice 350, sampled at 350.5°, is just missed and nine slices are covered. One from
  // (300, 0) to (600, 0) lies along 0° itself, between the rays at 359.5° and 0.5°, and covers
  // none.
  const Case cases[] = {
      {"just drawn: no front yet", rel(600, -100), 0.0f, 5000.0f, 0.0f, 0, {}},
      {"halfway", rel(600, -100), 0.0f, 2500.0f, 575.0f, 240, split},
      {"the attack", rel(600, -100), 0.0f, 0.0f, 1150.0f, 240, split},
      {"lingering, half faded", rel(600, -100), 0.0f, -125.0f, 1150.0f, 120, split},
      {"a tether that covers nothing: one run of danger", rel(300, 0), 0.0f, 0.0f, 1150.0f, 240,
       {{danger, 180.0f, 180.0f}}},
      {"a tether across the +x axis: slices 355 to 4 are one run", rel(600, -50), 50.0f, 0.0f, 1150.0f, 240,
       {{danger, 175.0f, 180.0f}, {safe, 5.0f, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tether's end follows the player's character as it stands at drawing, so moving the
    // player is enough here and the lists need no new publish.
    view().player().agent.position = {kArenaCentre.x + 600.0f, kArenaCentre.y + c.playerNorth, kArenaCentre.z};
    chainFrom(c.anchor, c.timerMs);
    const std::vector<GroundMarking> markings = drawn(world_drawing::AfterOpaque);
    ASSERT_EQ(markings.size(), c.runs.size());
    for (std::size_t i = 0; i < markings.size(); ++i) {
      SCOPED_TRACE(i);
      const GroundMarking& m = markings[i];
      EXPECT_EQ(m.kind, Area::RingSector);
      EXPECT_FLOAT_EQ(m.a, c.outer);
      EXPECT_FLOAT_EQ(m.b, c.outer - 120.0f);
      EXPECT_NEAR(degrees(m.c), c.runs[i].halfAngleDegrees, 1e-3);
      const float off = degrees(std::atan2(m.direction[1], m.direction[0])) - c.runs[i].middleDegrees;
      // atan2 gives -4.5° where the table says 355.5°; the remainder by 360 makes the two equal.
      EXPECT_NEAR(std::remainder(off, 360.0f), 0.0f, 1e-3);
      EXPECT_EQ(rgbOf(m.edgeColour), c.runs[i].rgb);
      EXPECT_EQ(alphaOf(m.edgeColour), c.alpha);
      EXPECT_EQ(alphaOf(m.fillColour), 0u);
      EXPECT_EQ(m.edgeProfile, 1);
      EXPECT_FLOAT_EQ(m.position[0], kArenaCentre.x);
    }
  }
}

TEST_F(CairnDrawingTest, TethersTakeTheirChainsColourAndACrossedOneTurnsToDanger) {
  // Two chains whose tethers cross at 600 east of the centre.
  view().add(8, {kArenaCentre.x + 500.0f, kArenaCentre.y + 100.0f});
  view().player().agent.position = {kArenaCentre.x + 700.0f, kArenaCentre.y + 100.0f, kArenaCentre.z};
  // The lists have to be written again after add. Otherwise 8 would not be among the players, his
  // chain would have no tether, and nothing would cross the player's.
  view().publish();
  const std::uint32_t danger = rgbOf(palette::colour(palette::Danger));
  struct Case {
    const char* name;
    float timerMs;
    std::uint32_t rgb0;   // the first chain's tether
    std::uint32_t alpha;  // faded
  };
  const Case cases[] = {{"just drawn: its chain's colour", 5000.0f, rgbOf(palette::groupColour(0)), 230},
                        {"the attack: danger", 0.0f, danger, 230},
                        {"lingering, half faded", -125.0f, danger, 115}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cairn_.chains = {};
    cairn_.chains.chains = {{7}, {8}};
    cairn_.chains.anchors = {rel(500, -100), rel(700, -100)};
    cairn_.chains.greenIndex = {0, 1};
    cairn_.chains.timer = c.timerMs;
    const std::vector<GroundMarking> markings = drawn(world_drawing::AfterDecals);
    // Per tether its band and its player's end, then the anchors.
    ASSERT_EQ(markings.size(), 6u);
    const GroundMarking& band = markings[0];
    EXPECT_EQ(band.kind, Area::Rectangle);
    // The tether runs from (500, -100) to (700, 100), which is 200 * sqrt(2) long, and a rectangle
    // is given by its half length about its middle at (600, 0).
    EXPECT_NEAR(band.a, std::sqrt(2.0f) * 100.0f, 1e-2) << "half its length";
    EXPECT_FLOAT_EQ(band.b, 6.0f);
    EXPECT_FLOAT_EQ(band.position[0], kArenaCentre.x + 600.0f);
    EXPECT_FLOAT_EQ(band.position[1], kArenaCentre.y);
    EXPECT_EQ(rgbOf(band.edgeColour), c.rgb0);
    EXPECT_EQ(alphaOf(band.edgeColour), c.alpha);
    EXPECT_EQ(band.edgeWidth, 2.0f);
    EXPECT_EQ(markings[1].kind, Area::Circle);
    EXPECT_FLOAT_EQ(markings[1].a, 8.0f);
    EXPECT_EQ(markings[1].edgeColour, band.edgeColour) << "the end as its band";
    EXPECT_FLOAT_EQ(markings[4].a, 20.0f);
    EXPECT_EQ(rgbOf(markings[4].edgeColour), rgbOf(palette::groupColour(0))) << "an anchor never turns";
    EXPECT_EQ(rgbOf(markings[5].edgeColour), rgbOf(palette::groupColour(1)));
  }
  // No chains, nothing.
  cairn_.chains = {};
  EXPECT_TRUE(drawn(world_drawing::AfterDecals).empty());
}

// With reduced flashing the share of danger climbs steadily as (run - 2000) / 3000, where run is
// 5000 - timer: 3000 ms gives a third and 4000 ms two thirds. The pulse swings about instead, down
// to 0.017 and up to 0.75 at those same times, and both ways end at full danger.
TEST_F(CairnDrawingTest, ACrossedTetherPulsesTowardsDangerFasterAsTheAttackNears) {
  view().add(8, {kArenaCentre.x + 500.0f, kArenaCentre.y + 100.0f});
  view().player().agent.position = {kArenaCentre.x + 700.0f, kArenaCentre.y + 100.0f, kArenaCentre.z};
  view().publish();
  const std::uint32_t group = (palette::groupColour(0) & 0x00FFFFFFu) | 0xE6000000u;
  const std::uint32_t danger = (palette::colour(palette::Danger) & 0x00FFFFFFu) | 0xE6000000u;
  struct Case {
    const char* name;
    float timerMs;  // of the 5000 the chains run
    bool reducedFlashing;
    float towardsDanger;
  };
  const Case cases[] = {
      {"2000 ms run: not yet", 3000.0f, false, 0.0f},
      {"3000 ms run: the pulse's first trough", 2000.0f, false, 0.017f},
      {"4000 ms run", 1000.0f, false, 0.75f},
      {"the attack: danger", 0.0f, false, 1.0f},
      {"reduced flashing, 3000 ms run: a steady third", 2000.0f, true, 1.0f / 3.0f},
      {"reduced flashing, 4000 ms run", 1000.0f, true, 2.0f / 3.0f},
      {"reduced flashing, the attack", 0.0f, true, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    palette::accessibility().reducedFlashing = c.reducedFlashing;
    cairn_.chains = {};
    cairn_.chains.chains = {{7}, {8}};
    cairn_.chains.anchors = {rel(500, -100), rel(700, -100)};
    cairn_.chains.greenIndex = {0, 1};
    cairn_.chains.timer = c.timerMs;
    const std::vector<GroundMarking> markings = drawn(world_drawing::AfterDecals);
    ASSERT_EQ(markings.size(), 6u);
    const std::uint32_t expected = palette::mixColours(group, danger, c.towardsDanger);
    for (int shift = 0; shift < 32; shift += 8) {
      const int got = static_cast<int>((markings[0].edgeColour >> shift) & 0xFFu);
      const int want = static_cast<int>((expected >> shift) & 0xFFu);
      // Channels are compared one at a time, alpha included, with one step of slack for rounding
      // in the mix.
      EXPECT_NEAR(got, want, 1) << "channel at bit " << shift;
    }
  }
}

// Fog and notices are not Cairn's: with everything of it out, the end of the
// surface pass and of the interface pass get nothing from it.
TEST_F(CairnDrawingTest, MomentsTwoAndFiveDrawNothing) {
  chainFrom(rel(600, -100), 2500.0f);
  // chainFrom leaves the chain as not ours, and the badge would then be absent.
  cairn_.chains.ourChain = 0;
  cairn_.pools = {Pool{7, rel(300, 0), 1000.0f}};
  cairn_.ourGreens.greens = {{rel(-400, 0), 60.0f, 1}};
  cairn_.ourGreens.timer = 3000.0f;
  cairn_.darkness.level = 0.5f;
  for (const int moment : {world_drawing::AfterOpaque, world_drawing::AfterDecals, world_drawing::UiStarted,
                           world_drawing::BeforeWindows, world_drawing::WorldFinished, world_drawing::UiFinished}) {
    SCOPED_TRACE(moment);
    recording_.shapes.drawn.clear();
    recording_.text.screenVertices.clear();
    drawingEvents().clear();
    const std::vector<GroundMarking> markings = drawn(moment);
    const bool any = !markings.empty() || !recording_.shapes.drawn.empty() || !recording_.text.screenVertices.empty();
    // The check works both ways: the other four moments must draw something, which shows that the
    // state set up above really is out and that the two empty moments mean something.
    EXPECT_EQ(any, moment != world_drawing::WorldFinished && moment != world_drawing::UiFinished);
  }
}

// Zero and negative numbers give no text. The pairs that subtract count as letters of their own,
// so 1994 is taken as 1000, 900, 90 and 4: M, CM, XC, IV.
TEST(CairnRomanNumeral, LargestLettersFirst) {
  struct Case {
    int n;
    const char* text;
  };
  const Case cases[] = {{0, ""}, {-3, ""}, {1, "I"}, {4, "IV"}, {9, "IX"}, {14, "XIV"}, {1994, "MCMXCIV"}};
  for (const Case& c : cases) EXPECT_EQ(tsn::cairn::romanNumeral(c.n), c.text) << c.n;
}

TEST_F(CairnDrawingTest, OurChainsBadgeShowsOurPlaceAndFadesWithTheChains) {
  struct Drawn {
    std::vector<std::string> colours;  // per screen batch, its last vertex's
    std::vector<std::uint32_t> vertexColours;
  };
  // Draws the badge's moment and gives the batches' colours as hex text, which keeps a failed
  // comparison readable. Both text lists are emptied first because later checks compare vertex
  // counts between calls.
  auto badge = [&] {
    recording_.text.screenColours.clear();
    recording_.text.screenVertices.clear();
    cairn_.draw(world_drawing::BeforeWindows);
    graphics::endMoment();
    Drawn drawn;
    for (const std::uint32_t colour : recording_.text.screenColours) drawn.colours.push_back(fmt::format("{:08X}", colour));
    for (const auto& vertex : recording_.text.screenVertices) drawn.vertexColours.push_back(vertex.colour);
    return drawn;
  };
  chainFrom(rel(600, -100), 2500.0f);
  EXPECT_TRUE(badge().colours.empty()) << "not our chain";

  // Both are counted from 0: chain 1 takes the second group colour, and place 3 shows as the
  // fourth, IV. Using 1 rather than 0 also tells the chain's own colour from the first one.
  cairn_.chains.ourChain = 1;
  cairn_.chains.ourPlace = 3;
  // The disc outlined in black, the ring, then the numeral in white.
  const Drawn roman = badge();
  EXPECT_EQ(roman.colours, (std::vector<std::string>{"FF000000", "FF000000", "FFFFFFFF"}));
  const std::uint32_t group = rgbOf(palette::groupColour(1));
  EXPECT_THAT(roman.vertexColours, ::testing::Contains(group | 0xE6000000u)) << "filled in our chain's colour";

  // Arabic numerals chosen but not allowed: still IV; allowed: the one digit 4.
  cairn_.arabicNumerals = true;
  // The vertex count stands in for the text. Two letters take more vertices than one digit, so an
  // equal count means IV is still drawn and a smaller one means the change to 4.
  EXPECT_EQ(badge().vertexColours.size(), roman.vertexColours.size());
  cairn_.active.arabicNumeralsAllowed = true;
  EXPECT_LT(badge().vertexColours.size(), roman.vertexColours.size());

  // Lingering: half faded at -125 ms.
  cairn_.chains.timer = -125.0f;
  const Drawn faded = badge();
  // Half of 0xFF rounds to 0x80, and the fill's 0xE6 goes to 0x73, so the outline, the ring, the
  // numeral and the fill fade together.
  EXPECT_EQ(faded.colours, (std::vector<std::string>{"80000000", "80000000", "80FFFFFF"}));
  EXPECT_THAT(faded.vertexColours, ::testing::Contains(group | 0x73000000u));
}

// The numeral is laid out from its own font: the serif for Roman, the sans for
// an allowed and chosen Arabic digit. A glyph's last corner is its (U0, V1).
TEST_F(CairnDrawingTest, OurChainsBadgeNumeralComesFromItsFamilysFont) {
  chainFrom(rel(600, -100), 2500.0f);
  cairn_.chains.ourChain = 1;
  cairn_.chains.ourPlace = 0;
  struct Case {
    const char* name;
    bool allowed, chosen;
    int family;
    char glyph;
  };
  const Case cases[] = {
      {"Roman", false, false, 2, 'I'},
      {"Arabic chosen but not allowed", false, true, 2, 'I'},
      {"Arabic allowed and chosen", true, true, 1, '1'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cairn_.active.arabicNumeralsAllowed = c.allowed;
    cairn_.arabicNumerals = c.chosen;
    recording_.text.screenVertices.clear();
    cairn_.draw(world_drawing::BeforeWindows);
    graphics::endMoment();
    ASSERT_FALSE(recording_.text.screenVertices.empty());
    const ImFont* font = fonts::font(40.0f, c.family);
    ASSERT_NE(font, nullptr);
    // The lookup without fallback gives null for a glyph the font lacks. A plain lookup could
    // return a substitute, and the texture corners would then be compared with the wrong glyph.
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c.glyph));
    ASSERT_NE(glyph, nullptr);
    const graphics::ScreenVertex& last = recording_.text.screenVertices.back();
    EXPECT_EQ(last.uv[0], glyph->U0);
    EXPECT_EQ(last.uv[1], glyph->V1);
  }
}

}  // namespace

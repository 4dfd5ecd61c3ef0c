// What Deimos draws, through pipelines that record instead of drawing: the lives
// row at three quarters down the screen with the grey Eye under it, the hover
// texts over them, nothing of the HUD while the encounter lingers; a star as a
// telegraph in the palette's danger colour; the hazard zones while the fight runs;
// the oil's warning and its settled near-black; the maze's walls solid for a
// player inside, thin outlines for one outside, and its free exits as greens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <glm/common.hpp>

#include "deimos_fixture.h"
#include "drawing/camera.h"
#include "drawing/graphics.h"
#include "drawing/palette.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "encounters/deimos/eye_greens.h"
#include "fixtures/recording_pipelines.h"
#include "framework/greens.h"
#include "framework/shared_engine.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using graphics::GroundMarking;
using graphics::ScreenVertex;
using ::testing::Contains;
using ::testing::Not;

constexpr std::uint32_t kEyeGrey = 0x96464646u;
constexpr std::uint32_t kWhite = 0xffffffffu;

class DeimosDrawingTest : public DeimosTest {
 public:
  void SetUp() override {
    DeimosTest::SetUp();
    palette::resetToDefaults();
    std::memset(&link_, 0, sizeof link_);
    link_.tick = 1;
    link_.cameraFront[0] = 1.0f;
    link_.cameraTop[1] = 1.0f;
    ASSERT_TRUE(recording_.start(link_));
    // A screen of 1280 x 720 pixels for the HUD.
    recording_.moment.width = 1280;
    recording_.moment.height = 720;
    world_drawing::setCurrentMoment(&recording_.moment);
  }
  void TearDown() override {
    recording_.stop();
    palette::resetToDefaults();
    DeimosTest::TearDown();
  }
  std::vector<ScreenVertex> hud() {
    recording_.text.screenVertices.clear();
    deimos().draw(world_drawing::BeforeWindows);
    graphics::endMoment();
    return recording_.text.screenVertices;
  }
  std::vector<GroundMarking> ground(int moment) {
    recording_.decals.drawn.clear();
    deimos().draw(moment);
    graphics::endMoment();
    return recording_.decals.drawn;
  }
  static std::vector<ScreenVertex> ofColour(const std::vector<ScreenVertex>& vertices, std::uint32_t colour) {
    std::vector<ScreenVertex> out;
    for (const ScreenVertex& v : vertices) {
      if (v.colour == colour) out.push_back(v);
    }
    return out;
  }
  // The text as the HUD would draw it 28 below the mouse: its white vertices.
  std::vector<ScreenVertex> textAt(glm::vec2 mouse, const char* text) {
    recording_.text.screenVertices.clear();
    graphics::drawText({mouse.x, mouse.y + 28.0f}, text, kWhite, 24.0f, 0);
    graphics::endMoment();
    return ofColour(recording_.text.screenVertices, kWhite);
  }
  glm::vec2 rowCentre() const {
    const glm::vec2 screen = graphics::screenSize();
    return {screen.x / 2.0f, screen.y * 0.75f};
  }
  glm::vec2 eyeCentre() const {
    return rowCentre() + glm::vec2{0.0f, deimos_->lives.rowSize(52.0f).y / 2.0f + 24.0f};
  }

  RecordingSet recording_;
  graphics::MumbleLink link_;
};

bool sameVertices(const std::vector<ScreenVertex>& a, const std::vector<ScreenVertex>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(ScreenVertex)) != 0) return false;
  }
  return true;
}

TEST_F(DeimosDrawingTest, TheLivesRowAndTheGreyEyeShowUnderTheMiddleOfTheScreen) {
  pull();
  const std::vector<ScreenVertex> drawn = hud();
  const std::vector<ScreenVertex> eye = ofColour(drawn, kEyeGrey);
  ASSERT_FALSE(eye.empty());
  glm::vec2 least{1e9f}, most{-1e9f};
  for (const ScreenVertex& v : eye) {
    least = glm::min(least, glm::vec2{v.position[0], v.position[1]});
    most = glm::max(most, glm::vec2{v.position[0], v.position[1]});
  }
  const glm::vec2 mean = (least + most) / 2.0f;
  const float ppu = graphics::pixelsPerUnit();
  EXPECT_NEAR(mean.x, eyeCentre().x * ppu, 3.0f);
  EXPECT_NEAR(mean.y, eyeCentre().y * ppu, 3.0f);
  EXPECT_NEAR(most.x - least.x, 56.0f * ppu, 3.0f) << "56 wide";
  EXPECT_FALSE(ofColour(drawn, deimos().lives.colour).empty()) << "the lives' icons";
  EXPECT_TRUE(ofColour(drawn, kWhite).empty()) << "no hover text without the mouse";

  // True Sight fills the Eye in blue; bearing it puts a yellow eye behind it.
  deimos().trueSight = true;
  deimos().bearing = true;
  const std::vector<ScreenVertex> seeing = hud();
  EXPECT_TRUE(ofColour(seeing, kEyeGrey).empty());
  EXPECT_FALSE(ofColour(seeing, 0xff78d7ffu).empty());
  EXPECT_FALSE(ofColour(seeing, 0xffcde13cu).empty());

  // While the encounter lingers after the fight no row is drawn.
  deimos().leaving = true;
  EXPECT_TRUE(hud().empty());
}

TEST_F(DeimosDrawingTest, HoverTextsSayTheLivesAndTheSight) {
  pull();
  struct Case {
    const char* name;
    float lives;
    bool overEye;
    const char* text;
  };
  const Case cases[] = {
      {"two and a half lives", 2.5f, false, "You have 2 lives"},
      {"one and most of another", 1.9f, false, "You have 1 life"},
      {"the Eye", 3.0f, true, "You do not have True Sight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deimos().lives.current = c.lives;
    const glm::vec2 at = c.overEye ? eyeCentre() + glm::vec2{20.0f, 10.0f} : rowCentre() + glm::vec2{-30.0f, 5.0f};
    deimos().mouse = at;
    const std::vector<ScreenVertex> drawn = hud();
    EXPECT_FALSE(ofColour(drawn, 0xb4000000u).empty()) << "the text's bar";
    EXPECT_TRUE(sameVertices(ofColour(drawn, kWhite), textAt(at, c.text)));
  }
  deimos().mouse = rowCentre() + glm::vec2{0.0f, -200.0f};
  EXPECT_TRUE(ofColour(hud(), kWhite).empty()) << "over neither";
}

TEST_F(DeimosDrawingTest, AStarIsATelegraphInTheDangerColour) {
  pull();
  const glm::vec3 at{kArena.x + 300.0f, kArena.y, deimos::kArenaFloorZ};
  deimos().stars.add(at, {1.0f, 0.0f}, -1000.0f);
  const std::vector<GroundMarking> drawn = ground(world_drawing::AfterDecals);
  ASSERT_FALSE(drawn.empty());
  const std::uint32_t danger = palette::colour(palette::Danger) & 0x00ffffffu;
  for (const GroundMarking& marking : drawn) {
    EXPECT_EQ(marking.kind, Area::Star);
    EXPECT_EQ(marking.edgeColour & 0x00ffffffu, danger);
    EXPECT_FLOAT_EQ(marking.position[0], at.x);
  }
  // Not shown yet, it draws nothing.
  deimos().stars.clear();
  deimos().stars.add(at, {1.0f, 0.0f}, 500.0f);
  EXPECT_TRUE(ground(world_drawing::AfterDecals).empty());
}

TEST_F(DeimosDrawingTest, HazardZonesShowOnlyWhileTheFightRuns) {
  view().npc(950, deimos::kWideHazardSpecies, kArena);
  view().publish();
  frame();
  EXPECT_TRUE(ground(world_drawing::AfterOpaque).empty());
  pull();
  const std::vector<GroundMarking> drawn = ground(world_drawing::AfterOpaque);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].kind, Area::Circle);
  EXPECT_FLOAT_EQ(drawn[0].a, 150.0f);
  EXPECT_EQ(drawn[0].fillColour, 0u);
  EXPECT_EQ(drawn[0].reach, kAreaReach);
}

// The Eye's greens on the ground in the safe colour, each with the framework's
// headcount badges over it once its count is known: the pair's two (2 and 1),
// the undealt pair's first alone and without badges, a tear's and the handoff's.
TEST_F(DeimosDrawingTest, TheEyesGreensShowInSafeWithTheirHeadcounts) {
  pull();
  const glm::vec3 feet = kArena + glm::vec3{300.0f, 0.0f, 0.0f};
  const glm::vec3 far = feet + glm::vec3{600.0f, 0.0f, 0.0f};
  view().add(8, feet + glm::vec3{60.0f, 20.0f, 0.0f});
  view().add(9, far);
  view().publish();
  // The camera west of the player, looking east along the greens.
  constexpr float kMetresPerInch = 0.0254f;
  link_.tick = 2;
  link_.cameraPosition[0] = (feet.x - 1500.0f) * kMetresPerInch;
  link_.cameraPosition[1] = -(feet.z - 300.0f) * kMetresPerInch;
  link_.cameraPosition[2] = feet.y * kMetresPerInch;
  ASSERT_TRUE(graphics::updateCamera(&link_));

  const std::uint32_t safe = palette::colour(palette::Safe) & 0x00ffffffu;
  const std::uint32_t badge = (palette::colour(palette::Headcount) & 0x00ffffffu) | 0xf0000000u;
  const auto greensAt = [&](float radius) {
    std::vector<glm::vec2> at;
    for (const GroundMarking& m : ground(world_drawing::AfterOpaque)) {
      EXPECT_EQ(m.edgeColour & 0x00ffffffu, safe);
      if (m.kind == Area::Circle && m.a == radius && m.fillColour != 0) at.emplace_back(m.position[0], m.position[1]);
    }
    return at;
  };
  const auto badgesAsDrawn = [&](std::initializer_list<std::tuple<glm::vec3, int, int>> expected) {
    recording_.text.screenVertices.clear();
    for (const auto& [point, required, present] : expected) greens::drawHeadcount(point, required, present);
    graphics::endMoment();
    return ofColour(recording_.text.screenVertices, badge);
  };

  deimos::GreenPair pair;
  pair.firstId = 7;
  pair.startMs = deimos().fightMs();
  pair.dealt = true;
  pair.partnerId = 9;
  pair.firstCount = 2;
  pair.secondCount = 1;
  pair.firstPosition = feet;
  pair.secondPosition = far;
  deimos().pendingPair = pair;
  EXPECT_EQ(greensAt(deimos::kPairRadius),
            (std::vector<glm::vec2>{{feet.x, feet.y}, {far.x, far.y}}));
  const std::vector<ScreenVertex> pairBadges = ofColour(hud(), badge);
  ASSERT_FALSE(pairBadges.empty());
  EXPECT_TRUE(sameVertices(pairBadges, badgesAsDrawn({{feet, 2, 2}, {far, 1, 1}})));

  deimos().pendingPair->dealt = false;
  deimos().pendingPair->partnerId = 0;
  EXPECT_EQ(greensAt(deimos::kPairRadius), (std::vector<glm::vec2>{{feet.x, feet.y}}));
  EXPECT_TRUE(ofColour(hud(), badge).empty()) << "no badges before the counts are dealt";

  deimos().pendingPair.reset();
  deimos().tearGreens.push_back({45, far, deimos().fightMs(), {}});
  deimos().handoff = deimos::Handoff{deimos().fightMs(), 7, feet};
  deimos().bearerPosition = feet;
  EXPECT_EQ(greensAt(deimos::kTearRadius), (std::vector<glm::vec2>{{far.x, far.y}}));
  EXPECT_EQ(greensAt(deimos::kHandoffRadius), (std::vector<glm::vec2>{{feet.x, feet.y}}));
  EXPECT_TRUE(sameVertices(ofColour(hud(), badge), badgesAsDrawn({{far, 3, 1}, {feet, 2, 2}})));

  // The handoff's green stands at the bearer's place, which must be known.
  deimos().bearerPosition.reset();
  EXPECT_TRUE(greensAt(deimos::kHandoffRadius).empty());
}

TEST_F(DeimosDrawingTest, AnOilWarnsWhileItFollowsAndSettlesNearBlack) {
  pull();
  const std::uint32_t danger = palette::colour(palette::Danger) & 0x00ffffffu;
  const float now = deimos().fightMs();
  deimos().oils.despair.add(1, now - 1500.0f, 7, kArena + glm::vec3{500.0f, 0.0f, 0.0f}, 1);
  deimos().oils.despair.nowMs = now;
  std::vector<GroundMarking> drawn = ground(world_drawing::AfterOpaque);
  ASSERT_EQ(drawn.size(), 4u) << "the oil and its copy, each an edge and a shrunk fill";
  EXPECT_EQ(drawn[0].edgeColour, 0xE6000000u | danger);
  EXPECT_FLOAT_EQ(drawn[0].a, 200.0f);
  EXPECT_EQ(drawn[1].edgeColour >> 24, 0u);
  EXPECT_NEAR(drawn[1].a, 100.0f, 0.5f) << "half way through the follow";
  EXPECT_NEAR(drawn[2].position[0], kArena.x - 500.0f, 0.01f) << "the copy opposite";

  deimos().oils.despair.nowMs = now + 5000.0f;
  drawn = ground(world_drawing::AfterOpaque);
  ASSERT_EQ(drawn.size(), 2u);
  for (const GroundMarking& marking : drawn) {
    EXPECT_EQ(marking.edgeColour, 0xe600000au);
    EXPECT_EQ(marking.reach, 120.0f);
  }
}

TEST_F(DeimosDrawingTest, TheMazesWallsAreSolidInsideAndOutlinesOutside) {
  pull();
  deimos::Drunkard& d = deimos().drunkard;
  d.takeGreen({7}, sharedEngine(EngineUse{5}, 0x5EED1234u));
  d.pour(kRealm, 7);
  d.advance(500.0f, 7);
  const std::uint32_t danger = palette::colour(palette::Danger) & 0x00ffffffu;
  const std::uint32_t safe = palette::colour(palette::Safe) & 0x00ffffffu;
  const auto walls = [&](const std::vector<GroundMarking>& drawn) {
    std::vector<GroundMarking> out;
    for (const GroundMarking& m : drawn) {
      if (m.kind == Area::RingSector && (m.edgeColour & 0x00ffffffu) == danger) out.push_back(m);
    }
    return out;
  };
  std::vector<GroundMarking> drawn = ground(world_drawing::AfterDecals);
  std::vector<GroundMarking> solid = walls(drawn);
  EXPECT_EQ(solid.size(), d.wallsAt(deimos().fightMs()).size());
  for (const GroundMarking& m : solid) {
    EXPECT_EQ(m.edgeColour >> 24, 0xE6u);
    EXPECT_FLOAT_EQ(m.edgeWidth, 4.0f);
  }
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const GroundMarking& m) {
    return (m.edgeColour & 0x00ffffffu) == safe && std::fabs(m.position[0] - (kRealm.x + d.exits[0].x)) < 0.01f;
  })) << "the free exit as a green";

  // Out of the maze at its exit: a second on, only thin outlines, and no free exit.
  d.within.clear();
  d.exitsTaken.insert(0);
  d.advance(1000.0f, 7);
  drawn = ground(world_drawing::AfterDecals);
  const std::vector<GroundMarking> outlines = walls(drawn);
  ASSERT_FALSE(outlines.empty());
  for (const GroundMarking& m : outlines) {
    EXPECT_EQ(m.edgeProfile, 2);
    EXPECT_EQ(m.fillColour >> 24, 0u);
    EXPECT_GT(m.edgeWidth, 20.0f);
  }
  EXPECT_FALSE(std::any_of(drawn.begin(), drawn.end(),
                           [&](const GroundMarking& m) { return (m.edgeColour & 0x00ffffffu) == safe; }));
}


// ---------------------------------------------------------------------------
// The Gambler's dice and key row
// ---------------------------------------------------------------------------

constexpr std::uint32_t kDieIvory = 0xFFDAEAF0u;

// The die squares' ivory in the band of one slot of the key row: their number
// of vertices at full and at faded alpha, and the full ones' width in pixels.
struct SlotSeen {
  std::size_t full = 0;
  std::size_t faded = 0;
  float width = 0.0f;
  bool safeOutline = false;
};
SlotSeen slotSeen(const std::vector<ScreenVertex>& drawn, float centreX, float halfBand) {
  SlotSeen seen;
  float least = 1e9f, most = -1e9f;
  const std::uint32_t safe = palette::colour(palette::Safe);
  for (const ScreenVertex& v : drawn) {
    if (std::fabs(v.position[0] - centreX) > halfBand) continue;
    if (v.colour == safe) seen.safeOutline = true;
    if ((v.colour & 0x00ffffffu) != (kDieIvory & 0x00ffffffu)) continue;
    if (v.colour >> 24 == 0xFFu) {
      ++seen.full;
      least = std::min(least, v.position[0]);
      most = std::max(most, v.position[0]);
    } else if (v.colour >> 24 != 0u) {
      ++seen.faded;
    }
  }
  seen.width = most > least ? most - least : 0.0f;
  return seen;
}

TEST_F(DeimosDrawingTest, TheKeyRowRollsEachSlotThenPopsItsKeyOutlinedSafeOnceHome) {
  deimos::Gambler& g = deimos().gambler;
  g.take(kArena, 7, 1000.0f);
  g.shuffles[7] = {1, 0, 2, 4, 3};  // slot 2 home
  const float s = graphics::uiScale();
  const float ppu = graphics::pixelsPerUnit();
  ASSERT_GT(s, 0.0f);
  const glm::vec2 screen = graphics::screenSize();
  auto slotX = [&](int i) { return (screen.x / 2.0f - (static_cast<float>((4 - i) * 55) + 77.0f) * s) * ppu; };
  auto keys = [&](float now) {
    recording_.text.screenVertices.clear();
    g.drawKeys(now, 7);
    graphics::endMoment();
    return recording_.text.screenVertices;
  };
  struct Case {
    float sinceTake;
    int slot;
    bool rolling;
    float scale;  // of 33, once settled
  };
  const Case cases[] = {
      {0.0f, 0, true, 0.0f},       {549.0f, 0, true, 0.0f},      {550.0f, 0, false, 1.3f},
      {630.0f, 0, false, 1.15f},   {710.0f, 0, false, 1.0f},     {630.0f, 1, true, 0.0f},
      {640.0f, 1, false, 1.3f},    {909.0f, 4, true, 0.0f},      {910.0f, 4, false, 1.3f},
      {5000.0f, 4, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sinceTake << " ms, slot " << c.slot);
    const SlotSeen seen = slotSeen(keys(1000.0f + c.sinceTake), slotX(c.slot), 27.0f * s * ppu);
    ASSERT_GT(seen.full, 0u);
    EXPECT_EQ(seen.faded > 0, c.rolling);
    if (!c.rolling) {
      EXPECT_NEAR(seen.width, 33.0f * c.scale * s * ppu, 1.5f);
    }
    EXPECT_EQ(seen.safeOutline, c.slot == 2);
  }
  const std::vector<ScreenVertex> settled = keys(6000.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(slotSeen(settled, slotX(i), 27.0f * s * ppu).safeOutline, i == 2) << i;
  }
  g.shuffles.erase(7);
  EXPECT_TRUE(keys(6000.0f).empty()) << "nothing without a shuffle of ours";
}

TEST_F(DeimosDrawingTest, TheDiceLieInOneCallAndThosePickedUpAreGone) {
  deimos::Gambler& g = deimos().gambler;
  // The recording's device is a stand-in that can make no texture: the dice go without their atlas.
  g.dieTextureMade = true;
  g.takeGreen({7, 9}, sharedEngine(EngineUse{6}, 1));
  auto uploads = [&] {
    drawingEvents().clear();
    deimos().draw(world_drawing::AfterDecals);
    graphics::endMoment();
    std::vector<std::string> out;
    for (const std::string& e : drawingEvents()) {
      if (e.rfind("upload", 0) == 0) out.push_back(e);
    }
    return out;
  };
  g.update(0.0f);
  EXPECT_THAT(uploads(), Not(Contains("upload 10"))) << "not taken yet";
  g.take(kArena, 7, 0.0f);
  EXPECT_THAT(uploads(), Not(Contains("upload 10"))) << "not shown yet";
  g.update(16.0f);
  EXPECT_THAT(uploads(), Contains("upload 10"));
  g.pickedUp[3] = true;
  EXPECT_THAT(uploads(), Contains("upload 9"));
}

}  // namespace

// ---------------------------------------------------------------------------
// The Thief's pieces
// ---------------------------------------------------------------------------
namespace {

// Each scattered piece not yet picked lies as a lavender rectangle while its
// owner has no texture, 240 across and as long as the picture's aspect says
// (0.5625 without one); nothing once the Thief is gone.
TEST_F(DeimosDrawingTest, TheThiefsPiecesLieLavenderUntilPicked) {
  deimos::Thief& thief = deimos().thief;
  thief.takeGreen({9}, sharedEngine(deimos::kThiefUse, 3));
  thief.scatter(kRealm, 7);
  thief.uis.at(9).width = 256;
  thief.uis.at(9).height = 4096;  // heard, but no device made its texture
  thief.uis.at(7).picked[1] = true;
  const std::vector<GroundMarking> drawn = ground(world_drawing::AfterDecals);
  ASSERT_EQ(drawn.size(), 5u);
  std::vector<glm::vec2> expected;
  for (const auto& [id, ui] : thief.uis) {
    for (int i = 0; i < 3; ++i) {
      if (!ui.picked[static_cast<std::size_t>(i)]) expected.push_back(ui.pieces[static_cast<std::size_t>(i)].offset);
    }
  }
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(i);
    const GroundMarking& piece = drawn[i];
    EXPECT_EQ(piece.kind, Area::Rectangle);
    EXPECT_EQ(piece.edgeColour, 0xffe68ca5u);
    EXPECT_EQ(piece.fillColour, 0x46e68ca5u);
    EXPECT_EQ(piece.reach, kAreaReach);
    EXPECT_EQ(piece.dashes, 0);
    EXPECT_FLOAT_EQ(piece.position[0], kRealm.x + expected[i].x);
    EXPECT_FLOAT_EQ(piece.position[1], kRealm.y + expected[i].y);
    EXPECT_FLOAT_EQ(piece.position[2], kRealm.z);
    // Our two left at the untextured aspect, then 9's three at 16 to 1.
    EXPECT_FLOAT_EQ(piece.a, i < 2 ? 67.5f : 1920.0f);
    EXPECT_FLOAT_EQ(piece.b, 120.0f);
  }
  thief.dropPieces();
  EXPECT_TRUE(ground(world_drawing::AfterDecals).empty());
}

}  // namespace

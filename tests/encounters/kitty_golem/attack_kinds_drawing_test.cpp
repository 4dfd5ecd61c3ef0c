// What the golem's kinds draw, through pipelines that record instead of
// drawing: the beam's short marking, the grid's lines, the orbs' arrows and
// spheres, the shockwave's forms with and without reduced flashing; and each
// kind's icon and editor rows under headless Dear ImGui.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "drawing/palette.h"
#include "encounters/kitty_golem/beams.h"
#include "encounters/kitty_golem/circles.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/grid.h"
#include "encounters/kitty_golem/kitty_golem.h"
#include "encounters/kitty_golem/orbs.h"
#include "encounters/kitty_golem/shockwave.h"
#include "fixtures/recording_pipelines.h"
#include "ui/headless_imgui.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using tsn::Area;
using tsn::graphics::GroundMarking;
using tsn::kitty_golem::Attack;
using tsn::kitty_golem::Beams;
using tsn::kitty_golem::Grid;
using tsn::kitty_golem::Item;
using tsn::kitty_golem::OrbPlan;
using tsn::kitty_golem::Orbs;
using tsn::kitty_golem::Shockwave;
using tsn::kitty_golem::Wave;
using tsn::testing::waveHolding;

// In front of the recording fixture's camera, which looks along +x.
const glm::vec3 kCentre{2000.0f, 0.0f, 0.0f};

std::uint32_t alphaOf(std::uint32_t colour) { return colour >> 24; }

class KindDrawing : public tsn::testing::PaletteDrawingTest {
 protected:
  // The moment ended: the markings drawn since the last look (some are drawn
  // before a glow, to keep the order) and what reached the pipelines.
  std::vector<GroundMarking> markings() {
    events_ = drawnUntilEnd();
    return std::exchange(decals_.drawn, {});
  }
  std::vector<std::string> events_;
};

TEST_F(KindDrawing, ABeamIsDrawn1500LongWithAnOutlineWideningToItsEdges) {
  auto beams = std::make_shared<Beams>();
  const Item beam{beams->beamArea(kCentre, {0.0f, 1.0f}), 0.0f, false};
  struct Case {
    const char* name;
    float elapsedMs;
    std::vector<float> halfWidths;  // of each marking, in order
    std::uint32_t fillAlpha;        // of the first
  };
  // Fading in, growing, gone off with its impact fill, and half a second on (1/8 of it).
  const Case cases[] = {{"fading in", 125.0f, {90.0f, 4.5f}, 20},
                        {"halfway", 1250.0f, {90.0f, 45.0f}, 40},
                        {"going off", 2500.0f, {90.0f}, 210},
                        {"fading out", 2750.0f, {90.0f}, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    beams->drawTelegraphs(waveHolding(beams, {beam}, c.elapsedMs), kCentre);
    const std::vector<GroundMarking> drawn = markings();
    ASSERT_EQ(drawn.size(), c.halfWidths.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i].kind, Area::Rectangle);
      EXPECT_FLOAT_EQ(drawn[i].a, 750.0f) << "1500 long";
      EXPECT_FLOAT_EQ(drawn[i].b, c.halfWidths[i]);
      EXPECT_FLOAT_EQ(drawn[i].position[1], 750.0f) << "from the centre out";
      EXPECT_EQ(drawn[i].edgeProfile, 4);
    }
    EXPECT_EQ(alphaOf(drawn[0].fillColour), c.fillAlpha);
    if (drawn.size() > 1) {
      EXPECT_EQ(drawn[1].fillColour, 0u);
    }
  }
}

TEST_F(KindDrawing, TheGridsLinesShowWithItsWavesOrAlwaysButNeverWhileDisabled) {
  struct Case {
    const char* name;
    bool enabled;
    bool alwaysVisible;
    float highlight;
    std::size_t lines;
    std::uint32_t alpha;
  };
  const Case cases[] = {
      {"half faded in", true, false, 0.5f, 10, 60},   {"no wave", true, false, 0.0f, 0, 0},
      {"always visible", true, true, 0.0f, 10, 120},  {"disabled, always visible", false, true, 1.0f, 0, 0},
      {"disabled, with a wave", false, false, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid;
    grid.values.timing.enabled = c.enabled;
    grid.values.always_visible = c.alwaysVisible;
    grid.drawExtra(kCentre, c.highlight);
    const std::vector<GroundMarking> drawn = markings();
    ASSERT_EQ(drawn.size(), c.lines) << "2 (n + 1) lines for n 4";
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_FLOAT_EQ(drawn[i].a, 333.0f);
      EXPECT_FLOAT_EQ(drawn[i].b, 4.0f);
      EXPECT_EQ(drawn[i].fillColour, drawn[i].edgeColour);
      EXPECT_EQ(drawn[i].edgeColour, (c.alpha << 24) | 0xEBEBEBu);
    }
    if (!drawn.empty()) {
      // The outermost lines first, one each way, half the board from the centre.
      EXPECT_FLOAT_EQ(drawn[0].position[0], kCentre.x - 333.0f);
      EXPECT_FLOAT_EQ(drawn[1].position[1], kCentre.y - 333.0f);
    }
  }
}

TEST_F(KindDrawing, TheGolemsFirstOrbsShowOneArrowUnionAndAWavesOrbsGoInOneDraw) {
  auto orbs = std::make_shared<Orbs>();
  const auto orbFrom = [](glm::vec2 direction, float appearMs) {
    Item orb{Area::circle(kCentre, 20.0f), appearMs, false};
    orb.area.direction = direction;
    return orb;
  };
  const std::vector<Item> items{orbFrom({1, 0}, 0.0f), orbFrom({0, 1}, 0.0f), orbFrom({-1, 0}, 200.0f)};
  const auto wave = [&](float elapsedMs, int emitter) {
    Wave w = waveHolding(orbs, items, elapsedMs);
    OrbPlan plan{orbs->values, kCentre, kCentre, 0.0f};
    plan.settings.emitter = emitter;
    w.plan = plan;
    return w;
  };

  // Telegraphing: the arrows of the two that appeared at once, in one marking:
  // each a shaft and a head, the head's tip 300 out.
  orbs->drawTelegraphs(wave(500.0f, Orbs::FromGolem), kCentre);
  std::vector<GroundMarking> drawn = markings();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].kind, tsn::graphics::Union);
  EXPECT_EQ(decals_.drawnMembers, 4u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(drawn[0].b), 4u);
  EXPECT_THAT(events_, ::testing::Not(Contains(::testing::StartsWith("upload"))));
  // From a ring the same orbs come unannounced.
  orbs->drawTelegraphs(wave(500.0f, Orbs::FromRing), kCentre);
  EXPECT_TRUE(markings().empty());

  // In flight: all three as one draw of the shared sphere, no arrow.
  orbs->drawTelegraphs(wave(1500.0f, Orbs::FromGolem), kCentre);
  EXPECT_TRUE(markings().empty());
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "upload 3"), 1) << ::testing::PrintToString(events_);
}

TEST_F(KindDrawing, TheShockwavesRingsAndTheirReducedFlashingForms) {
  struct Case {
    const char* name;
    std::int32_t type;
    bool reduced;
    std::size_t markings;
    std::vector<std::string> glows;  // the glow pipeline's draws
  };
  // 1600 ms in: the three warning rings out (the first fading) and the damaging one 100 ms old.
  const Case cases[] = {
      {"rings", Shockwave::Rings, false, 3 * 2 + 1, {"glow sheets 1"}},
      {"rings, reduced flashing", Shockwave::Rings, true, 3 + 1, {}},
      {"a wall", Shockwave::Wall, false, 3 * 2, {"glow bands 1", "glow sheets 1"}},
      {"a wall, reduced flashing", Shockwave::Wall, true, 3, {"glow bands 1"}},
      {"a wave", Shockwave::LowWave, false, 3 * 2 + 2, {"glow walls 2", "glow sheets 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::palette::accessibility().reducedFlashing = c.reduced;
    auto shockwave = std::make_shared<Shockwave>();
    shockwave->values.type = c.type;
    Wave wave = waveHolding(shockwave, {}, 0.0f);
    std::mt19937 engine(5);
    shockwave->startWave(wave, {}, engine);
    wave.elapsedMs = 1600.0f;
    shockwave->drawTelegraphs(wave, kCentre);
    const std::vector<GroundMarking> drawn = markings();
    ASSERT_EQ(drawn.size(), c.markings) << ::testing::PrintToString(events_);
    std::vector<std::string> glows;
    for (const std::string& e : events_) {
      if (e.rfind("glow ", 0) == 0) glows.push_back(e);
    }
    EXPECT_EQ(glows, c.glows);
    if (!c.reduced) continue;
    // Dashed warning outlines at half strength, no fill; the first ring 20 % faded out.
    const std::uint32_t warning = alphaOf(tsn::palette::colour(tsn::palette::WarningRing));
    const std::uint32_t expected[] = {static_cast<std::uint32_t>(std::lround(warning * 0.5 * 0.8)),
                                      static_cast<std::uint32_t>(std::lround(warning * 0.5)),
                                      static_cast<std::uint32_t>(std::lround(warning * 0.5))};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(drawn[i].kind, Area::Circle);
      EXPECT_EQ(drawn[i].dashes, 1);
      EXPECT_EQ(drawn[i].fillColour, 0u);
      EXPECT_EQ(alphaOf(drawn[i].edgeColour), expected[i]);
    }
    if (c.type == Shockwave::Rings) {
      // The damaging ring a solid outline fading in: 100 of its 250 ms.
      EXPECT_EQ(drawn[3].dashes, 0);
      EXPECT_EQ(alphaOf(drawn[3].edgeColour), 96u);
      EXPECT_FLOAT_EQ(drawn[3].a, 60.0f);
    }
  }
}

// ---------------------------------------------------------------------------
// Icons and editor rows
// ---------------------------------------------------------------------------

TEST(KindEditor, EveryKindDrawsItsIconAndItsRowsAndHoldsWhatTheyShowInRange) {
  tsn::testing::HeadlessImGui imgui;
  for (const auto& attack : tsn::kitty_golem::defaultAttacks()) {
    SCOPED_TRACE(attack->typeKey());
    ImVec2 icon{};
    imgui.frame([&] {
      attack->drawIcon();
      icon = ImGui::GetItemRectSize();
      ImGui::PushID(attack->typeKey());
      attack->drawEditor();
      ImGui::PopID();
    });
    EXPECT_GT(icon.y, 0.0f);
    const std::string type = attack->typeKey();
    if (type == "beams" || type == "cones" || type == "orbs") {
      EXPECT_EQ(icon.x, ImGui::GetFontSize()) << "a square of the text's size";
      EXPECT_EQ(icon.y, ImGui::GetFontSize());
    }
  }

  // Values past the kinds' ranges, as a hand-edited or older file could not
  // leave them but a slider typed into could.
  auto greens = tsn::kitty_golem::makeAttack("greens");
  greens->settings().timing.stagger_ms = 2000;
  auto shockwave = std::make_shared<Shockwave>();
  shockwave->values.type = 5;
  shockwave->values.warning_rings = 40;
  auto orbs = std::make_shared<Orbs>();
  orbs->values.radius = 1.0f;
  orbs->values.fan.count = 300;  // past the slider's 100, within the kind's 500
  auto grid = std::make_shared<Grid>();
  grid->values.squares_per_side = 15;
  imgui.frame([&] {
    greens->drawEditor();
    shockwave->drawEditor();
    orbs->drawEditor();
    grid->drawEditor();
  });
  EXPECT_EQ(greens->timing().stagger_ms, 0);
  EXPECT_EQ(shockwave->values.type, 0);
  EXPECT_EQ(shockwave->values.warning_rings, 10);
  EXPECT_EQ(orbs->values.radius, 5.0f);
  EXPECT_EQ(orbs->values.fan.count, 300);
  EXPECT_EQ(grid->values.squares_per_side, 12);
}

}  // namespace

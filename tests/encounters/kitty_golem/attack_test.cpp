// The attack base: the timing and fan clamps, a wave's timing, the clearance
// that keeps harmful items off greens about to go off, the fan placement, the
// default judging and end of a wave, the default telegraphs through recording
// pipelines, and the shared editor rows under headless Dear ImGui.
#include "encounters/kitty_golem/attack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "drawing/palette.h"
#include "encounters/kitty_golem/attack_editor.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "fixtures/recording_pipelines.h"
#include "ui/headless_imgui.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::Area;
using tsn::kitty_golem::Attack;
using tsn::kitty_golem::Fan;
using tsn::kitty_golem::Item;
using tsn::kitty_golem::Placing;
using tsn::kitty_golem::Timing;
using tsn::kitty_golem::Wave;
using tsn::testing::FakeAttack;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
// The centre lies away from the origin, so an angle or distance taken from the origin instead
// would not match what the tests expect.
const glm::vec3 kCentre{1000.0f, 2000.0f, 0.0f};

// A wave of the attack whose items are the areas given, each appearing at 0,
// seen `elapsedMs` into the wave.
Wave waveOf(std::shared_ptr<Attack> attack, std::vector<Area> areas, float elapsedMs, std::int32_t telegraphMs = 1000) {
  std::vector<Item> items;
  for (const Area& area : areas) items.push_back({area, 0.0f, false});
  Wave wave = tsn::testing::waveHolding(std::move(attack), std::move(items), elapsedMs);
  // With appearance at 0, an item has telegraphMs - elapsedMs left: seen at 500 with the default
  // 1000, it goes off in 500 ms.
  wave.telegraph_ms = telegraphMs;
  return wave;
}

// The ground angle of an area's position seen from the centre, in degrees.
float degreesFromCentre(const Area& area) {
  // atan2 answers between -180 and 180 degrees, so an expected angle past half a turn has to be
  // written as its negative: 255 reads as -105.
  return std::atan2(area.position.y - kCentre.y, area.position.x - kCentre.x) / kDegree;
}

// ---------------------------------------------------------------------------
// Settings blocks and wave timing
// ---------------------------------------------------------------------------

TEST(AttackSettings, TimingIsHeldInRangeEachBoundFromTheFieldsBefore) {
  struct Case {
    const char* name;
    // Members a row does not name take Timing's own defaults in both `in` and `out`, so the
    // comparison also demands that clamping leaves those defaults alone.
    Timing in;
    Timing out;
  };
  // The order of the clamps shows in the first row. The telegraph goes from 50 to 100 and the
  // stagger from -10 to 0 first, and only then is the aftercast held at minus their sum, -100. A
  // bound taken from the raw values would give -40. In the same way the health's end is held to
  // the start after that has been clamped: 150 and 150 become 100 and 100.
  const Case cases[] = {
      {"short telegraph, negative stagger and aftercast",
       {.telegraph_ms = 50, .stagger_ms = -10, .aftercast_ms = -9999},
       {.telegraph_ms = 100, .stagger_ms = 0, .aftercast_ms = -100}},
      {"an aftercast down to minus the telegraph and stagger",
       {.telegraph_ms = 2000, .stagger_ms = 500, .aftercast_ms = -2500},
       {.telegraph_ms = 2000, .stagger_ms = 500, .aftercast_ms = -2500}},
      {"the health's end above its start", {.hp_start_percent = 40, .hp_end_percent = 60},
       {.hp_start_percent = 40, .hp_end_percent = 40}},
      {"everything past its top",
       {.telegraph_ms = 99999, .stagger_ms = 99999, .aftercast_ms = 99999, .cooldown_ms = 999999,
        .start_cooldown_ms = 9999999, .max_times = 5000, .hp_start_percent = 150, .hp_end_percent = 150},
       {.telegraph_ms = 30000, .stagger_ms = 30000, .aftercast_ms = 30000, .cooldown_ms = 120000,
        .start_cooldown_ms = 600000, .max_times = 1000, .hp_start_percent = 100, .hp_end_percent = 100}},
      {"everything below its bottom",
       {.cooldown_ms = -1, .start_cooldown_ms = -1, .max_times = -1, .hp_start_percent = -5, .hp_end_percent = -5},
       {.cooldown_ms = 0, .start_cooldown_ms = 0, .max_times = 0, .hp_start_percent = 0, .hp_end_percent = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timing t = c.in;
    tsn::kitty_golem::clampTiming(t);
    // Both sides are compared in their written form, so the check reaches as far as the fields
    // writeTiming puts out.
    EXPECT_EQ(tsn::kitty_golem::writeTiming(t), tsn::kitty_golem::writeTiming(c.out));
  }
}

TEST(AttackSettings, AFanIsHeldInRangeUpToItsKindsMost) {
  Fan fan{.count = 25, .direction = 5, .spread_degrees = 200.0f, .radial_count = 13};
  // The most for the count comes from the caller: 25 falls to 20 here. The other bounds belong to
  // the fan itself: direction 5 becomes 2, a spread of 200 becomes 180 and 13 copies become 12.
  tsn::kitty_golem::clampFan(fan, 20);
  EXPECT_EQ(tsn::kitty_golem::writeFan(fan), tsn::kitty_golem::writeFan({20, 2, 180.0f, 12}));
  // NaN compares false with everything, so a clamp made of plain comparisons could let it through;
  // it has to come out as 0. A count or radial count of 0 rises to 1, so a clamped fan still has
  // something to place.
  fan = {.count = 0, .direction = -1, .spread_degrees = std::numeric_limits<float>::quiet_NaN(), .radial_count = 0};
  tsn::kitty_golem::clampFan(fan, 500);
  EXPECT_EQ(tsn::kitty_golem::writeFan(fan), tsn::kitty_golem::writeFan({1, 0, 0.0f, 1}));
}

TEST(AttackSettings, ItemsAppearEvenlyOverTheStaggerAndGoOffTheirTelegraphLater) {
  Wave wave;
  wave.stagger_ms = 800;
  wave.telegraph_ms = 1000;
  wave.count = 1;
  EXPECT_EQ(wave.itemTime(0), 0.0f);  // one item appears at once, whatever the stagger
  // Five items leave four gaps, so a stagger of 1000 puts them 250 ms apart and the last one
  // appears when the stagger ends. A single item has no gap to divide by, which is why it is
  // checked apart.
  wave.count = 5;
  wave.stagger_ms = 1000;
  EXPECT_THAT((std::vector<float>{wave.itemTime(0), wave.itemTime(1), wave.itemTime(2), wave.itemTime(3),
                                  wave.itemTime(4)}),
              ElementsAre(0.0f, 250.0f, 500.0f, 750.0f, 1000.0f));
  wave.elapsedMs = 1100.0f;
  // Appearing at 250 and telegraphing for 1000, the item goes off at 1250, which is 150 ms after
  // the 1100 elapsed.
  EXPECT_FLOAT_EQ(wave.timeToGoOff(Item{{}, 250.0f, false}), 150.0f);
}

// ---------------------------------------------------------------------------
// Clearance
// ---------------------------------------------------------------------------

TEST(AttackPlacement, HarmfulItemsKeepOffTheMiddleOfGreensGoingOffNearTheSameTime) {
  auto greens = std::make_shared<FakeAttack>(Attack::Green, "greens", "Greens");
  auto cones = std::make_shared<FakeAttack>(Attack::Harmful, "cones", "Cones");
  auto reds = std::make_shared<FakeAttack>(Attack::Harmful, "reds", "Red circles");
  // With clearance off, this attack's standing items do not turn a green away, though they are
  // harmful. The cones keep it on and show the opposite result for the same areas.
  reds->clearance = false;
  const Area green = Area::circle(kCentre, 200.0f);
  struct Case {
    const char* name;
    std::shared_ptr<Attack> standing;  // the wave in flight
    Area standingArea;
    // Milliseconds from now; a negative value is an item that went off that long ago.
    float standingGoesOffIn;
    Area newArea;
    // 0 is a harmful item and 1 a green, as the row names tell.
    int newKind;
    float newGoesOffIn;
    bool clear;
  };
  // The protected middle is half the green's radius of 200, so 100. A circle of 50 placed 170 out
  // reaches in to 120 and is clear; placed 140 out it reaches 90 and is not. The time apart counts
  // in both directions: 2400 against 1000 and -400 against 1000 are both 1400 ms and refused,
  // while 1600 is allowed.
  const Case cases[] = {
      {"harmful over a green's centre, 1400 ms apart", greens, green, 2400, Area::circle(kCentre, 50), 0, 1000, false},
      {"harmful over a green's centre, 1600 ms apart", greens, green, 2600, Area::circle(kCentre, 50), 0, 1000, true},
      {"harmful over a green gone off long ago, 1400 ms apart", greens, green, -400, Area::circle(kCentre, 50), 0,
       1000, false},
      {"harmful on the green's outer half only", greens, green, 1000,
       Area::circle(kCentre + glm::vec3(170.0f, 0.0f, 0.0f), 50), 0, 1000, true},
      {"harmful reaching just inside the half", greens, green, 1000,
       Area::circle(kCentre + glm::vec3(140.0f, 0.0f, 0.0f), 50), 0, 1000, false},
      {"a green over a cone's reach", cones, Area::circle(kCentre, 50), 1000, green, 1, 1000, false},
      {"a green over a red circle", reds, Area::circle(kCentre, 50), 1000, green, 1, 1000, true},
      {"harmful over harmful", cones, Area::circle(kCentre, 50), 1000, Area::circle(kCentre, 50), 0, 1000, true},
      {"a green over a green", greens, green, 1000, green, 1, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns the time left into the wave's age, given the 1000 ms telegraph: 2400 left gives an age
    // of -1400, and -400 left gives 1400.
    const std::vector<Wave> waves{waveOf(c.standing, {c.standingArea}, 1000.0f - c.standingGoesOffIn)};
    const Placing placing{waves, kCentre, kCentre};
    EXPECT_EQ(placing.isClear(c.newArea, c.newKind, c.newGoesOffIn), c.clear);
  }
}

// The gap runs from edge to edge and goes negative on overlap. Two decoys sit on the centre, one
// of the same attack with no time left and one of another attack; if either counted, the first
// expectation would be -150 instead of 150.
TEST(AttackPlacement, TheGapToOwnCountsOnlyTheAttacksItemsStillTelegraphing) {
  auto own = std::make_shared<FakeAttack>();
  auto other = std::make_shared<FakeAttack>();
  const std::vector<Wave> waves{
      waveOf(own, {Area::circle(kCentre + glm::vec3(300, 0, 0), 50)}, 500.0f),  // telegraphing
      waveOf(own, {Area::circle(kCentre, 50)}, 1000.0f),                        // gone off now
      waveOf(other, {Area::circle(kCentre, 50)}, 0.0f),
  };
  const Placing placing{waves, kCentre, kCentre};
  // 300 between the centres, less the radii 100 and 50, leaves 150.
  EXPECT_FLOAT_EQ(placing.gapToOwn(Area::circle(kCentre, 100), own.get()), 150.0f);
  EXPECT_FLOAT_EQ(placing.gapToOwn(Area::circle(kCentre + glm::vec3(300, 0, 0), 100), own.get()), -150.0f);
  // No wave belongs to a null attack, so nothing is measured and the gap stays infinite, larger
  // than any finite gap asked for.
  EXPECT_EQ(placing.gapToOwn(Area::circle(kCentre, 100), nullptr), std::numeric_limits<float>::infinity());
}

// ---------------------------------------------------------------------------
// Fans
// ---------------------------------------------------------------------------

class FanPlacement : public ::testing::Test {
 protected:
  // Item `index` of a wave of `count`, as areas 500 out from the centre.
  std::vector<Area> place(const Fan& fan, std::int32_t index, std::int32_t count) {
    Wave wave;
    wave.count = count;
    wave.telegraph_ms = 1000;
    // The plan is a std::any read back by exact type, so it must hold a float, the same type
    // startWave leaves there.
    wave.plan = startAngle_;
    const Placing placing{waves_, kCentre, player_};
    std::vector<Area> areas;
    // The callback runs once for each copy tried, so tries_ counts areas made, not whole tries. A
    // fan with one copy makes the two numbers equal. The areas stay empty when the item is left
    // out.
    tsn::kitty_golem::placeFan(
        fan, wave, index, placing, engine_,
        [this](const glm::vec2& direction) {
          ++tries_;
          return Area::circle(kCentre + glm::vec3(direction * 500.0f, 0.0f), 10.0f);
        },
        areas);
    return areas;
  }

  // The waves a placement is checked against. A test adds its obstacles here before calling place;
  // items placed by earlier calls are not added, so they do not hinder later ones.
  std::vector<Wave> waves_;
  glm::vec3 player_ = kCentre + glm::vec3(std::cos(30 * kDegree), std::sin(30 * kDegree), 0.0f) * 400.0f;
  // Kept apart from the player's 30 degrees, so that a result shows which of the two angles the
  // fan turned from.
  float startAngle_ = 10.0f * kDegree;
  // A fixed seed gives the same draws on every run.
  std::mt19937 engine_{29};
  int tries_ = 0;
};

TEST_F(FanPlacement, FacingYouTheMiddleOneIsAtThePlayerAndTheRestEitherSide) {
  const Fan fan{.count = 3, .direction = Fan::FacingYou, .spread_degrees = 45.0f};
  std::vector<float> angles;
  // at(0) throws if the item was left out, where an index would read past the end of an empty
  // vector.
  for (int i = 0; i < 3; ++i) angles.push_back(degreesFromCentre(place(fan, i, 3).at(0)));
  EXPECT_NEAR(angles[0], 30.0f - 45.0f, 1e-3f);
  EXPECT_NEAR(angles[1], 30.0f, 1e-3f);
  EXPECT_NEAR(angles[2], 30.0f + 45.0f, 1e-3f);
}

// The player's 30 degrees play no part here: the item's index alone turns it from the start angle,
// and a negative spread turns it the other way, giving 10, -20, -50 and -80.
TEST_F(FanPlacement, ASequenceTurnsOnFromItsStartAngle) {
  const Fan fan{.count = 4, .direction = Fan::Sequence, .spread_degrees = -30.0f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(degreesFromCentre(place(fan, i, 4).at(0)), 10.0f - 30.0f * static_cast<float>(i), 1e-3f);
  }
}

TEST_F(FanPlacement, OneUnclearCopyRejectsTheTryAndTheNextTurnsAside) {
  // A green about to go off where the middle item's second copy would land.
  auto greens = std::make_shared<FakeAttack>(Attack::Green, "greens", "Greens");
  // Three copies stand 120 degrees apart, so with the player at 30 the second one lands at 150,
  // right on the green.
  const float blocked = (30.0f + 120.0f) * kDegree;
  waves_.push_back(waveOf(greens, {Area::circle(kCentre + glm::vec3(std::cos(blocked), std::sin(blocked), 0) * 500.0f, 100)},
                          0.0f));
  const Fan fan{.count = 1, .direction = Fan::FacingYou, .radial_count = 3};
  const std::vector<Area> areas = place(fan, 0, 1);
  // Three areas, not four: the clear first copy of the rejected try must not stay in the result.
  ASSERT_EQ(areas.size(), 3u);
  // The first try makes the copies at 30 and 150 and stops there, and the second makes all three.
  EXPECT_EQ(tries_, 2 + 3);  // the first try stopped at its unclear copy
  // The second try turns the whole item aside by 15 degrees, from 30 to 15. Its copies follow at
  // 135 and 255, the last read as -105.
  EXPECT_NEAR(degreesFromCentre(areas[0]), 15.0f, 1e-3f);
  EXPECT_NEAR(degreesFromCentre(areas[1]), 135.0f, 1e-3f);
  EXPECT_NEAR(degreesFromCentre(areas[2]), -105.0f, 1e-3f);
}

TEST_F(FanPlacement, ThirtyUnclearTriesLeaveTheItemOut) {
  auto greens = std::make_shared<FakeAttack>(Attack::Green, "greens", "Greens");
  // The green's protected middle reaches 1000 out, so every spot 500 from the centre is refused,
  // whatever the angle.
  waves_.push_back(waveOf(greens, {Area::circle(kCentre, 2000)}, 0.0f));
  for (const std::int32_t direction : {Fan::FacingYou, Fan::Random, Fan::Sequence}) {
    SCOPED_TRACE(direction);
    // The counter belongs to the fixture and would otherwise add up over the three directions.
    tries_ = 0;
    EXPECT_THAT(place({.count = 1, .direction = direction}, 0, 1), IsEmpty());
    EXPECT_EQ(tries_, 30);
  }
}

TEST_F(FanPlacement, AFanWaveTakesItsCountAndAStartAngle) {
  Wave wave;
  Fan{.count = 7}.startWave(wave, engine_);
  EXPECT_EQ(wave.count, 7);
  // The pointer form of any_cast gives null for another type instead of throwing, so the assertion
  // below can report it.
  const float* start = std::any_cast<float>(&wave.plan);
  ASSERT_NE(start, nullptr);
  EXPECT_GE(*start, 0.0f);
  EXPECT_LT(*start, 2.0f * kPi);
}

// ---------------------------------------------------------------------------
// The default judging and end of a wave
// ---------------------------------------------------------------------------

class AttackJudging : public tsn::testing::GolemTest {};

TEST_F(AttackJudging, AHarmfulItemHitsOnlyAsItGoesOffWithinReachOfThePlayer) {
  auto attack = std::make_shared<FakeAttack>();
  const glm::vec3 feet{player_.agent.position.x, player_.agent.position.y, 0.0f};
  const auto own = static_cast<const tsn::game::Character*>(player_.address());
  struct Case {
    const char* name;
    // The circle has a radius of 100 and its centre is 100 + gap from the player, so the gap alone
    // decides whether the hit's allowance of 22 reaches.
    float gap;  // from the circle's edge to the player
    float elapsedMs;
    bool hit;
  };
  const Case cases[] = {{"going off, within 22", 21.0f, 1000.0f, true},
                        {"going off, past 22", 23.0f, 1000.0f, false},
                        {"still telegraphing", 0.0f, 999.0f, false},
                        {"gone off in the frame before", 0.0f, 1017.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two items together give one reason.
    const Area circle = Area::circle(feet - glm::vec3(100.0f + c.gap, 0.0f, 0.0f), 100.0f);
    Wave wave = waveOf(attack, {circle, circle}, c.elapsedMs);
    // Naming Attack:: skips virtual dispatch, so the base's judging runs even where the fake
    // overrides it. With a frame of 16 ms, the item going off at 1000 counts when that moment
    // falls inside the frame: at 1000 it does, at 999 it is still to come, and at 1017 the frame
    // began at 1001, too late.
    const auto reason = attack->Attack::judge(wave, 16.0f, own, false, false, kCentre);
    EXPECT_EQ(reason, c.hit ? std::optional<std::string>("hit by Red circles") : std::nullopt);
  }
}

TEST_F(AttackJudging, AWaveIsOverOnceAllIsPlacedAndHalfASecondPastGoingOff) {
  auto attack = std::make_shared<FakeAttack>();
  // The item goes off at 1000, so the half second ends at exactly 1500, and that moment already
  // counts as over.
  Wave wave = waveOf(attack, {Area::circle(kCentre, 10)}, 1499.0f);
  EXPECT_FALSE(attack->isWaveOver(wave));
  wave.elapsedMs = 1500.0f;
  EXPECT_TRUE(attack->isWaveOver(wave));
  // The count now exceeds the one item held, which keeps the wave alive although its time is up.
  wave.count = 2;  // one more to place
  EXPECT_FALSE(attack->isWaveOver(wave));
  // A wave with no items and none to place has nothing to wait for and is over at once.
  EXPECT_TRUE(attack->isWaveOver(waveOf(attack, {}, 0.0f)));
}

// ---------------------------------------------------------------------------
// The look of telegraphs
// ---------------------------------------------------------------------------

class AttackDrawing : public tsn::testing::PaletteDrawingTest {
 protected:
  std::vector<tsn::graphics::GroundMarking> markings() {
    // Cleared first, so that the count covers this drawing alone and not the markings of an
    // earlier case. The result is returned as a copy, since the next call empties the recorder
    // again.
    decals_.drawn.clear();
    drawnUntilEnd();
    return decals_.drawn;
  }
};

TEST_F(AttackDrawing, ATelegraphGrowsFadesInAndTakesItsImpactFillAsItGoesOff) {
  auto attack = std::make_shared<FakeAttack>();
  const Area circle = Area::circle({600.0f, 0.0f, 0.0f}, 100.0f);
  struct Case {
    const char* name;
    float elapsedMs;
    std::size_t markings;
    std::uint32_t fillAlpha;
  };
  // The impact fill at full strength is the palette's 210; fading in, a share of 40.
  const Case cases[] = {{"fading in", 125.0f, 2, 20}, {"growing", 500.0f, 2, 40}, {"gone off", 1000.0f, 1, 210}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attack->drawTelegraphs(waveOf(attack, {circle}, c.elapsedMs), kCentre);
    const auto drawn = markings();
    // Has to stop the test on a mismatch, because the next line reads the first marking.
    ASSERT_EQ(drawn.size(), c.markings);
    // The alpha is the top byte of the packed colour.
    EXPECT_EQ(drawn[0].fillColour >> 24, c.fillAlpha);
  }
  // Half a second after going off nothing is left to see.
  attack->drawTelegraphs(waveOf(attack, {circle}, 1500.0f), kCentre);
  // Holds whether nothing is drawn at all or markings are still drawn with no fill left in them.
  for (const auto& marking : markings()) EXPECT_EQ(marking.fillColour >> 24, 0u);
}

TEST_F(AttackDrawing, HarmfulKindsDrawInTheHazardColourAndGreensInTheSafeOne) {
  using tsn::kitty_golem::markingStyle;
  EXPECT_EQ(markingStyle(Attack::Harmful).colour, tsn::palette::colour(tsn::palette::Hazard));
  EXPECT_EQ(markingStyle(Attack::Harmful).impactAlpha, 210);
  EXPECT_EQ(markingStyle(Attack::Green).colour, tsn::palette::colour(tsn::palette::Safe));
  EXPECT_EQ(markingStyle(Attack::Green).impactAlpha, 120);
  EXPECT_EQ(markingStyle(Attack::Green).dashes, 0);
  // The style is worked out at each call, so the setting shows in the very next one. Only greens
  // take the dashes; harmful kinds stay without.
  tsn::palette::accessibility().safeDashes = true;
  EXPECT_EQ(markingStyle(Attack::Green).dashes, 1);
  EXPECT_EQ(markingStyle(Attack::Harmful).dashes, 0);
}

// ---------------------------------------------------------------------------
// The shared editor rows
// ---------------------------------------------------------------------------

TEST(AttackEditor, WhatTheRowsShowIsHeldWithinTheClampsAfterwards) {
  tsn::testing::HeadlessImGui imgui;
  Timing scheduling{.telegraph_ms = 1000, .stagger_ms = 0, .aftercast_ms = -9000, .max_times = 9000,
                    .hp_start_percent = 30, .hp_end_percent = 70};
  Timing telegraph{.telegraph_ms = 50, .stagger_ms = 40000};
  Fan fan{.count = 15, .direction = 2, .spread_degrees = 10.0f, .radial_count = 12};
  // No input is given to the frame, so whatever differs afterwards comes from the rows' clamps and
  // not from an edit.
  imgui.frame([&] {
    tsn::kitty_golem::editScheduling(scheduling);
    tsn::kitty_golem::editTelegraph(telegraph, true);
    tsn::kitty_golem::editFan(fan, "Beams per attack", 10);
  });
  // Minus the telegraph of 1000 and the stagger of 0, the same bound clampTiming keeps.
  EXPECT_EQ(scheduling.aftercast_ms, -1000);
  EXPECT_EQ(scheduling.max_times, 1000);
  // The end cannot lie above the start, so 70 comes down to 30.
  EXPECT_EQ(scheduling.hp_end_percent, 30);
  EXPECT_EQ(telegraph.telegraph_ms, 100);
  EXPECT_EQ(telegraph.stagger_ms, 30000);
  // Above the slider's most, within the kind's: the kind's clamp decides.
  EXPECT_EQ(fan.count, 15);
  EXPECT_EQ(fan.radial_count, 12);
}

}  // namespace

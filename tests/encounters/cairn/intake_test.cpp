// The game's effects as Cairn takes them: each played into the callbacks Cairn
// registered, drained by the next frame, and turned into greens, pools and the
// fight's start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "cairn_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using ::testing::ElementsAre;

// The counts keep the order the greens are held in, so a matcher on them checks the order as well
// as the values.
std::vector<std::int32_t> required(const cairn::TimedGreens& timed) {
  std::vector<std::int32_t> counts;
  for (const NumberedGreen& green : timed.greens) counts.push_back(green.required);
  return counts;
}

class IntakeTest : public CairnTest {
 public:
  // A character of the view standing at an angle round the arena's centre.
  FakeCharacter& standing(std::uint32_t id, double degrees, float distance = 500.0f) {
    // Angle 0 lies along +x from the centre and 90 along +y. The sum is done in double and
    // narrowed to float at the end.
    FakeCharacter& character = view().add(id, {cairn::kArenaCentre.x + distance * static_cast<float>(std::cos(degrees * std::numbers::pi / 180.0)),
                                              cairn::kArenaCentre.y + distance * static_cast<float>(std::sin(degrees * std::numbers::pi / 180.0))});
    view().publish();
    return character;
  }
};

// The rows are captureless lambdas, so each one gets the fixture as t and reaches the world
// through it. What a row leaves behind is cleared by freshWorld before the next one.
TEST_F(IntakeTest, TheGamesEffectsBecomeGreensAndPools) {
  struct Row {
    const char* name;
    std::function<void(IntakeTest&)> play;
  };
  const Row rows[] = {
      {"the initial green starts the fight and goes off after its timer",
       [](IntakeTest& t) {
         // 90 times the ids 8 to 11 is 720, 810, 900 and 990 degrees, which puts the four a
         // quarter turn apart, 100 from the centre.
         for (std::uint32_t id = 8; id <= 11; ++id) t.standing(id, 90.0 * id, 100.0f);
         t.view().member(10).setState(1);
         playEffect(kInitialGreen, effectOn(&t.view().player()));
         EXPECT_FALSE(t.cairn_.clock.start.has_value()) << "taken only by the next frame";
         t.frame();
         // The clock starts from 2510 ms, not from 0, and is tested against a band because time
         // may pass before it is read.
         const float clock = t.cairn_.fightMs();
         EXPECT_GE(clock, 2510.0f);
         EXPECT_LT(clock, 2510.0f + 5000.0f);
         ASSERT_EQ(t.cairn_.gameGreens.greens.size(), 1u);
         EXPECT_EQ(t.cairn_.gameGreens.greens[0].required, 4) << "five shown, one of them dead";
         EXPECT_EQ(t.cairn_.gameGreens.greens[0].radius, 120.0f);
         EXPECT_EQ(t.cairn_.nextGameMechanic, 35700.0f);
         // A default frame is 16 ms and the one above counts too: 182 frames make 2912 ms. The
         // next makes 2928, so the green's timer has to run out between those two.
         t.frames(181);  // 2912 ms in all
         EXPECT_EQ(t.cairn_.gameGreens.greens.size(), 1u);
         EXPECT_TRUE(t.inbox_.sent.empty());
         t.frame();  // 2928 ms
         EXPECT_TRUE(t.cairn_.gameGreens.greens.empty());
         ASSERT_EQ(t.inbox_.sent.size(), 1u);
         EXPECT_EQ(t.inbox_.sent[0].first, "greens");
         EXPECT_TRUE(t.inbox_.sent[0].second.at("plan").is_null());
         t.frames(5);
         EXPECT_EQ(t.inbox_.sent.size(), 1u) << "a timer standing at 0 opens no step";
       }},
      {"a dash green while numbered greens are out is left out",
       [](IntakeTest& t) {
         FakeCharacter& other = t.standing(8, 45.0);
         playEffect(kGreenOfTwo, effectOn(&other));
         t.frame();
         t.frames(62);  // a second later
         playEffect(kDashGreen, effectOn(nullptr, &other));
         // The result is thrown away on purpose: it takes the lines written so far, so the check
         // below sees only those of the next frame.
         t.linesSince();
         t.frame();
         EXPECT_TRUE(has(t.linesSince(), "ERROR  Cairn green of kind 2 came while kind 1 was out, left out"));
         ASSERT_EQ(t.cairn_.gameGreens.greens.size(), 1u);
         EXPECT_EQ(t.cairn_.gameGreens.greens[0].radius, 80.0f);
         EXPECT_EQ(t.cairn_.gameGreens.greens[0].required, 2);
       }},
      {"five dash greens, each restarting the timer, and a sixth left out",
       [](IntakeTest& t) {
         FakeCharacter& caster = t.standing(8, 10.0);
         for (int i = 0; i < 5; ++i) {
           // A dash green comes with its caster and no target, so the character goes in as the
           // second argument.
           playEffect(kDashGreen, effectOn(nullptr, &caster));
           t.frames(10);
           // Ten frames take 160 ms, leaving 3300 after each dash. Without the restart the second
           // pass would already read 3140.
           EXPECT_FLOAT_EQ(t.cairn_.gameGreens.timer, 3460.0f - 160.0f) << i;
         }
         EXPECT_THAT(required(t.cairn_.gameGreens), ElementsAre(3, 1, 2, 2, 2));
         playEffect(kDashGreen, effectOn(nullptr, &caster));
         t.linesSince();
         t.frame();
         EXPECT_TRUE(has(t.linesSince(), "ERROR  Cairn dash green past the fifth, left out"));
         EXPECT_EQ(t.cairn_.gameGreens.greens.size(), 5u);
       }},
      {"greens after Orbital Sweep are numbered by their angle, whatever their order",
       [](IntakeTest& t) {
         // The index of an angle here is also the index of its character in at, and the orders
         // below pick characters by that index.
         const double angles[] = {350, 10, 100, 80, 190, 170, 280, 260};
         std::uint32_t id = 20;
         std::vector<FakeCharacter*> at;
         for (const double angle : angles) at.push_back(&t.standing(id++, angle));
         const std::array<std::array<int, 8>, 3> orders = {
             {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 1, 5, 2, 7, 4}}};
         for (const auto& order : orders) {
           // Without the reset the second order would add to eight greens already out. The start
           // 60 s ago makes the same effect count as a green after Orbital Sweep instead of
           // opening a fight.
           t.cairn_.reset();
           t.fightStartedAgo(60000.0f);
           for (const int i : order) playEffect(kInitialGreen, effectOn(at[static_cast<std::size_t>(i)]));
           t.frame();
           std::vector<std::string> byAngle;
           for (const NumberedGreen& green : t.cairn_.gameGreens.greens) {
             byAngle.push_back(fmt::format("{:.0f}:{}", cairn::degreesFromCentre(green.position), green.required));
           }
           // The list is compared as held, so the greens themselves must be sorted by angle from 0
           // upwards: 10 comes first and 350 last, with 1 and 2 required in turn.
           EXPECT_THAT(byAngle, ElementsAre("10:1", "80:2", "100:1", "170:2", "190:1", "260:2", "280:1", "350:2"));
           EXPECT_EQ(t.cairn_.kindInFlight, 3);
         }
         // The eight greens of the last order are still out, so this is the ninth.
         playEffect(kInitialGreen, effectOn(at[0]));
         t.linesSince();
         t.frame();
         EXPECT_TRUE(has(t.linesSince(), "ERROR  Cairn green after Orbital Sweep past the eighth, left out"));
       }},
      {"agony pools on one player 2 s apart are one, 3.5 s apart two",
       [](IntakeTest& t) {
         FakeCharacter& other = t.standing(8, 200.0);
         playEffect(kAgonyPool, effectOn(&other));
         t.frame(1000.0f);
         t.frame(1000.0f);
         playEffect(kAgonyPool, effectOn(&other));
         t.frame(16.0f);
         EXPECT_EQ(t.cairn_.pools.size(), 1u);
         t.frame(1500.0f);
         // This effect comes 3516 ms after the first but only 1516 ms after the second. It still
         // makes a new pool, so a repeat that was merged does not prolong the wait.
         playEffect(kAgonyPool, effectOn(&other));
         t.frame(16.0f);
         ASSERT_EQ(t.cairn_.pools.size(), 2u);
         EXPECT_EQ(t.cairn_.pools[1].agentId, 8u);
       }},
      {"effects without their agents queue nothing",
       [](IntakeTest& t) {
         // Old lines are taken before the effects are played, not just before the frame, so a line
         // written by a callback counts as well as one written while draining.
         t.linesSince();
         playEffect(kInitialGreen, effectOn(nullptr));
         playEffect(kGreenOfFour, effectOn(nullptr));
         playEffect(kDashGreen, effectOn(nullptr));
         playEffect(kAgonyPool, effectOn(nullptr));
         playEffect(kZone, effectOn(nullptr));
         t.frame();
         const std::vector<std::string> lines = t.linesSince();
         EXPECT_TRUE(has(lines, "ERROR  Cairn initial green with no target"));
         EXPECT_TRUE(has(lines, "ERROR  Cairn green with no target"));
         EXPECT_TRUE(has(lines, "ERROR  Cairn dash green with no caster"));
         EXPECT_FALSE(t.cairn_.clock.start.has_value());
         EXPECT_TRUE(t.cairn_.gameGreens.greens.empty());
         EXPECT_TRUE(t.cairn_.pools.empty());
         EXPECT_TRUE(t.cairn_.zones.empty());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshWorld();
    row.play(*this);
  }
}

// An effect pushed after the last fight's last update, before the next load,
// would start the next fight from its old clock.
TEST_F(IntakeTest, EventsPushedBeforeLoadAreNeverHandled) {
  // No frame runs before load, so the effect is still waiting when load is called. Had it
  // survived, the frame below would start the clock and put out one green, as the first row above
  // shows.
  playEffect(kInitialGreen, effectOn(&view().player()));
  cairn_.load();
  frame();
  EXPECT_FALSE(cairn_.clock.start.has_value());
  EXPECT_TRUE(cairn_.gameGreens.greens.empty());
}

}  // namespace

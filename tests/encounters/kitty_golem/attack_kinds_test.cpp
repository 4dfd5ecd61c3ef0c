// The golem's seven kinds over the attack base's seams: where each places its
// items on a seeded engine (every seed must give what a row says), how each
// judges the player, what each writes into the combat log, and their settings
// read from small files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <set>

#include "encounters/kitty_golem/beams.h"
#include "encounters/kitty_golem/circles.h"
#include "encounters/kitty_golem/cones.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "encounters/kitty_golem/grid.h"
#include "encounters/kitty_golem/judging.h"
#include "encounters/kitty_golem/orbs.h"
#include "encounters/kitty_golem/scheduler.h"
#include "encounters/kitty_golem/shockwave.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::Area;
using tsn::kitty_golem::Attack;
using tsn::kitty_golem::Beams;
using tsn::kitty_golem::Circles;
using tsn::kitty_golem::Cones;
using tsn::kitty_golem::Fan;
using tsn::kitty_golem::Grid;
using tsn::kitty_golem::GridPlan;
using tsn::kitty_golem::Item;
using tsn::kitty_golem::Json;
using tsn::kitty_golem::kArenaCentre;
using tsn::kitty_golem::OrbPlan;
using tsn::kitty_golem::Orbs;
using tsn::kitty_golem::Placing;
using tsn::kitty_golem::Shockwave;
using tsn::kitty_golem::ShockwavePlan;
using tsn::kitty_golem::Wave;
using tsn::testing::waveHolding;

// Angles in the settings are in degrees and those in the plans and areas in radians. Multiplying
// by kDegree gives radians, dividing by it gives degrees.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
// Fixed seeds, so a failure can be played again: the traces name the row and the seed. The rows
// must hold for each seed, so they state bounds and relations, not exact random positions.
constexpr std::uint32_t kSeeds[] = {1, 29, 4242, 90001, 31337};

// Height is left out, so a check that cares about z has to compare it separately.
float flatDistance(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Only the angle counts, not the length, so a plain difference of two positions can be passed in
// unnormalised.
float degreesOf(const glm::vec2& direction) { return std::atan2(direction.y, direction.x) / kDegree; }
// The turn from one direction to the other, in degrees within -180 .. 180.
float turnBetween(const glm::vec2& from, const glm::vec2& to) {
  // Two atan2 results differ by at most 360, so one correction is enough: from 170 to -170 gives
  // -340, which becomes 20. Opposite directions may come out as 180 or as -180 depending on
  // rounding, so callers expecting a half turn compare the absolute value.
  float turn = degreesOf(to) - degreesOf(from);
  while (turn > 180.0f) turn -= 360.0f;
  while (turn < -180.0f) turn += 360.0f;
  return turn;
}

// Starts from the kind's defaults and lets the callback write straight into values, past
// settingsFromJson and its ranges, so a test can use values a file could not give. An empty
// callback leaves the defaults. Kind can't be deduced and has to be named at the call.
template <typename Kind>
std::shared_ptr<Kind> kindWith(const std::function<void(typename Kind::Settings&)>& set = {}) {
  auto attack = std::make_shared<Kind>();
  if (set) set(attack->values);
  return attack;
}
// Reds and greens are one class told apart by kind, so the name, the type key and the defaults
// have to be chosen to match it; kindWith can't do that, as it constructs without arguments.
std::shared_ptr<Circles> circlesWith(int kind, const std::function<void(Circles::Settings&)>& set = {}) {
  auto attack = std::make_shared<Circles>(kind == Attack::Green ? "Greens" : "Red circles",
                                          kind == Attack::Green ? "greens" : "reds", kind, Circles::defaults(kind));
  if (set) set(attack->values);
  return attack;
}

// Waves in flight played as the golem plays them: every frame each wave's time
// moves on and it places what is due, the others in flight seen for clearance.
class Flight {
 public:
  // In the initialiser the inner player is the parameter, the outer one the member. Tests that
  // don't aim at the player leave it on the arena centre.
  explicit Flight(std::uint32_t seed, glm::vec3 player = kArenaCentre) : engine(seed), player(player) {}

  // A wave of the attack started as the golem fires one; waves[i] in firing order.
  void fire(const std::shared_ptr<Attack>& attack) {
    // The timing is copied into the wave before startWave runs, and the wave joins the list only
    // afterwards, so startWave sees the earlier waves but not itself. The push_back may move the
    // list: take a reference to a wave only after the last fire.
    Wave wave;
    wave.attack = attack;
    wave.stagger_ms = attack->timing().stagger_ms;
    wave.telegraph_ms = attack->timing().telegraph_ms;
    attack->startWave(wave, placing(), engine);
    waves.push_back(std::move(wave));
  }
  // Runs whole frames, the first at t = 0, so the time is rounded up to a multiple of dtMs: 10 ms
  // is one frame and 1510 ms is 151. A test has to play past the last appearMs it expects, hence
  // 1100 for a stagger of 1000.
  void play(float ms, float dtMs = 10.0f) {
    for (float t = 0.0f; t < ms; t += dtMs) {
      // One count for the frame, declared outside the loop over the waves so that they share it,
      // and set anew each frame. Waves are served in firing order.
      int placementsLeft = tsn::kitty_golem::kPlacementsPerFrame;
      for (Wave& wave : waves) tsn::kitty_golem::advanceWave(wave, dtMs, placing(), engine, areas, placementsLeft);
    }
  }
  // Built anew at each call, so it shows the waves as they stand at that moment.
  Placing placing() const { return {waves, kArenaCentre, player}; }

  std::vector<Wave> waves;
  // Handed to advanceWave, which asks for it; the tests read the waves' items instead.
  std::vector<Area> areas;
  // One engine serves all the waves, so what a wave draws depends on the seed and on what was
  // fired and placed before it.
  std::mt19937 engine;
  glm::vec3 player;
};

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

TEST(KindPlacement, CirclesScatterRoundTheCentreAndGreensKeepClearOfWhatGoesOffWithThem) {
  // Only the wave fired last is checked. A row that fires two uses the first as surroundings for
  // the second.
  struct Case {
    const char* name;
    std::function<void(Flight&)> fire;
    float playMs;
    std::function<void(const Wave&)> check;
  };
  // An area's a is the radius for a circle. The distance gets a little slack for float rounding,
  // while z must be exactly the arena's.
  const auto inScatter = [](const Wave& wave, float scatter, float least, float most) {
    for (const Item& item : wave.items) {
      EXPECT_LE(flatDistance(item.area.position, kArenaCentre), scatter + 1e-2f);
      EXPECT_GE(item.area.a, least);
      EXPECT_LE(item.area.a, most);
      EXPECT_EQ(item.area.position.z, kArenaCentre.z);
    }
  };
  const Case cases[] = {
      {"reds with a gap of -1500 are never left out",
       [](Flight& f) { f.fire(circlesWith(Attack::Harmful, [](Circles::Settings& s) { s.gap = -1500.0f; })); }, 1100.0f,
       [&](const Wave& wave) {
         // The radii are at most 120, so even two circles on one centre have edges no further than
         // -240 apart. That is well above a gap of -1500, so no try can fail and all 75 must be
         // there.
         ASSERT_EQ(wave.items.size(), 75u);
         inScatter(wave, 1000.0f, 20.0f, 120.0f);
         for (std::size_t i = 0; i < wave.items.size(); ++i) {
           // The stagger is the time from the first item to the last, so 75 items have 74 steps
           // between them: item 0 at 0 ms, item 37 at 500 and item 74 at 1000.
           EXPECT_FLOAT_EQ(wave.items[i].appearMs, 1000.0f * static_cast<float>(i) / 74.0f);
         }
       }},
      {"default reds keep their gap, the rest left out",
       [](Flight& f) { f.fire(circlesWith(Attack::Harmful)); }, 1100.0f,
       [](const Wave& wave) {
         // How many fit depends on the seed, so only bounds are given. The lower one keeps the
         // pair check below from passing on an almost empty wave.
         EXPECT_GT(wave.items.size(), 10u);
         EXPECT_LE(wave.items.size(), 75u);
         for (std::size_t i = 0; i < wave.items.size(); ++i) {
           for (std::size_t j = i + 1; j < wave.items.size(); ++j) {
             const Area& a = wave.items[i].area;
             const Area& b = wave.items[j].area;
             // Distance from edge to edge: radii of 100 and 50 with centres 160 apart leave 10.
             // Below zero the circles would overlap.
             EXPECT_GE(flatDistance(a.position, b.position) - a.a - b.a, -1e-2f);
           }
         }
       }},
      {"a scatter of 0 puts every centre on the arena centre",
       [](Flight& f) {
         // With every centre on one point the circles overlap, so the gap has to be far below zero
         // here or they would be left out.
         f.fire(circlesWith(Attack::Harmful, [](Circles::Settings& s) {
           s.scatter = 0.0f;
           s.gap = -1500.0f;
           s.count = 10;
         }));
       },
       1100.0f,
       [](const Wave& wave) {
         ASSERT_EQ(wave.items.size(), 10u);
         for (const Item& item : wave.items) EXPECT_EQ(item.area.position, kArenaCentre);
       }},
      {"the default greens come both at once and go off together 4000 ms later",
       [](Flight& f) { f.fire(circlesWith(Attack::Green)); }, 10.0f,
       [&](const Wave& wave) {
         ASSERT_EQ(wave.items.size(), 2u);
         inScatter(wave, 300.0f, 100.0f, 100.0f);
         for (const Item& item : wave.items) {
           EXPECT_EQ(item.appearMs, 0.0f);
           // The time left plus the time gone is the moment of going off counted from the wave's
           // start, whichever frame it is read in: after one 10 ms frame, 3990 + 10.
           EXPECT_FLOAT_EQ(wave.timeToGoOff(item) + wave.elapsedMs, 4000.0f);
         }
       }},
      {"a green with no clear try is left out, the other kept",
       // A disc over the whole arena going off with the first green, long
       // before the second (greens placed apart only by a stagger set by hand:
       // read or edited, theirs is always 0).
       [](Flight& f) {
         // A single full disc, fired first so that it is already in flight when the greens look
         // for a clear place. Its radius of 5000 covers any place a green could try, and it goes
         // off at 4000 ms.
         f.fire(kindWith<Cones>([](Cones::Settings& s) {
           s.timing.telegraph_ms = 4000;
           s.timing.stagger_ms = 0;
           s.fan = {.count = 1, .radial_count = 1};
           s.angle_degrees = 360.0f;
           s.radius = 5000.0f;
         }));
         // Both waves start together. The greens appear at 0 and 3000 ms and go off at 4000 and
         // 7000, so the first falls together with the disc and the second is 3000 ms clear of it.
         f.fire(circlesWith(Attack::Green, [](Circles::Settings& s) { s.timing.stagger_ms = 3000; }));
       },
       3100.0f,
       [](const Wave& wave) {
         // placed counts the items dealt with, the one left out included, while items holds only
         // those that found a place. The two must not be taken for each other.
         EXPECT_EQ(wave.placed, 2);
         ASSERT_EQ(wave.items.size(), 1u);
         EXPECT_EQ(wave.items[0].appearMs, 3000.0f);
       }},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t seed : kSeeds) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      // A new flight for each seed and row, so no draws or waves carry over from one to the next.
      Flight flight(seed);
      c.fire(flight);
      flight.play(c.playMs);
      c.check(flight.waves.back());
    }
  }
}

// The count must not depend on which try succeeds: a fixed number of draws leaves the engine in
// the same state after the item, so the draws for what comes next don't shift with the outcome.
TEST(KindPlacement, EachCirclesItemTakesOneAndSixtyDrawsOfTheEngine) {
  for (const int kind : {Attack::Harmful, Attack::Green}) {
    SCOPED_TRACE(kind);
    auto attack = circlesWith(kind);
    Flight flight(7);
    flight.fire(attack);
    // Two engines with the same seed, apart from the flight's own, so the draws made while firing
    // don't count. One goes through placeItem, the other skips 61 numbers, and comparing them
    // compares their whole state.
    std::mt19937 engine(11);
    std::mt19937 expected(11);
    std::vector<Area> areas;
    attack->placeItem(flight.waves.back(), 0, flight.placing(), engine, areas);
    expected.discard(61);
    EXPECT_EQ(engine, expected);
  }
}

TEST(KindPlacement, TheGridKeepsOneMiddleSquareSafeAndTurnsItsShareOfTheRestBad) {
  struct Case {
    const char* name;
    std::int32_t squares;
    std::int32_t badPercent;
    std::size_t bad;
  };
  // The share is taken of all the squares, rounded, and held to one below their number. For n 3 at
  // 50 % that is 9 * 0.5 = 4.5, so 5; for n 4 at 100 % it is 16, held to 15; for n 1 it is 1, held
  // to 0.
  const Case cases[] = {
      {"the defaults: 8 of 16", 4, 50, 8},       {"n 4 at 100 %: all but the safe one", 4, 100, 15},
      {"n 3 at 100 %: all but the middle", 3, 100, 8}, {"n 3 at 50 %: 4.5 rounds to 5", 3, 50, 5},
      {"n 1: only the safe square", 1, 100, 0},  {"0 %: none", 4, 0, 0},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t seed : kSeeds) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      auto grid = kindWith<Grid>([&](Grid::Settings& s) {
        s.squares_per_side = c.squares;
        s.bad_percent = c.badPercent;
      });
      Flight flight(seed);
      flight.fire(grid);
      const Wave& wave = flight.waves.back();
      // The number of bad squares is settled when the wave starts, before any frame has placed
      // one.
      ASSERT_EQ(wave.count, static_cast<std::int32_t>(c.bad));
      // A wave with nothing to place has no last item to wait for, so it has to count as over
      // straight away.
      if (c.bad == 0) {
        EXPECT_TRUE(grid->isWaveOver(wave)) << "over as it starts";
      }
      flight.play(10.0f);
      ASSERT_EQ(wave.items.size(), c.bad);

      // The grid is 666 across, so with n 4 a cell is 166.5. The areas hold half sides, hence the
      // doubling below.
      const float cell = 666.0f / static_cast<float>(c.squares);
      std::set<int> bad;
      for (const Item& item : wave.items) {
        EXPECT_EQ(item.appearMs, 0.0f);
        EXPECT_FLOAT_EQ(2.0f * item.area.a, cell);
        EXPECT_FLOAT_EQ(2.0f * item.area.b, cell);
        // Turns a square's centre back into its column: shifted by half the grid, counted in
        // cells, less the half cell from edge to centre. With n 4, a centre 83.25 left of the
        // arena's gives 249.75 / 166.5 - 0.5 = 1. A result that is not nearly whole means the
        // square is off the grid.
        const float column = (item.area.position.x - kArenaCentre.x + 333.0f) / cell - 0.5f;
        const float row = (item.area.position.y - kArenaCentre.y + 333.0f) / cell - 0.5f;
        EXPECT_NEAR(column, std::round(column), 1e-3f);
        EXPECT_NEAR(row, std::round(row), 1e-3f);
        // One number for each square, row by row. The set swallows repeats, so a square placed
        // twice shows as a smaller size below.
        bad.insert(static_cast<int>(std::lround(row)) * c.squares + static_cast<int>(std::lround(column)));
      }
      EXPECT_EQ(bad.size(), c.bad) << "each square once";
      // Of the middle squares (the middle one, or the middle four), one at least stays good.
      int goodInTheMiddle = 0;
      // Integer division picks the middle for odd and even n alike: n 4 gives rows 1 to 2, n 3
      // gives only row 1, n 1 gives only row 0.
      for (int row = (c.squares - 1) / 2; row <= c.squares / 2; ++row) {
        for (int column = (c.squares - 1) / 2; column <= c.squares / 2; ++column) {
          goodInTheMiddle += bad.count(row * c.squares + column) == 0 ? 1 : 0;
        }
      }
      EXPECT_GE(goodInTheMiddle, 1);
      // When all squares but one are bad, the good one has to be the safe one, so exactly one is
      // left in the middle.
      if (c.bad + 1 == static_cast<std::size_t>(c.squares * c.squares)) {
        EXPECT_EQ(goodInTheMiddle, 1);
      }
    }
  }
}

TEST(KindPlacement, FannedKindsTurnTheirItemsAndCopyThemRoundTheGolem) {
  // 400 out at 30 degrees from the x axis, a bearing easy to recognise in the angles expected of
  // the beams.
  const glm::vec3 player = kArenaCentre + glm::vec3(std::cos(30 * kDegree), std::sin(30 * kDegree), 0.0f) * 400.0f;
  for (const std::uint32_t seed : kSeeds) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The default cones: one a 375 ms, each with a copy opposite, each turned 36 degrees on.
    Flight cones(seed, player);
    cones.fire(kindWith<Cones>());
    // Five steps of 375 ms put the last pair at 1500 ms, so the flight runs just past that.
    cones.play(1510.0f);
    const Wave& coneWave = cones.waves.back();
    ASSERT_EQ(coneWave.items.size(), 10u);
    // Items come in pairs, a cone followed by its copy, so even indices walk the steps of the fan.
    for (std::size_t i = 0; i < 10; i += 2) {
      EXPECT_FLOAT_EQ(coneWave.items[i].appearMs, 375.0f * static_cast<float>(i / 2));
      EXPECT_EQ(coneWave.items[i + 1].appearMs, coneWave.items[i].appearMs);
      EXPECT_NEAR(std::abs(turnBetween(coneWave.items[i].area.direction, coneWave.items[i + 1].area.direction)),
                  180.0f, 1e-2f);
      EXPECT_FLOAT_EQ(coneWave.items[i].area.a, 600.0f);
      // For a cone, extra is half the opening angle in radians: 25 degrees gives 12.5, about
      // 0.218.
      EXPECT_NEAR(coneWave.items[i].area.extra, 25.0f * kDegree / 2.0f, 1e-6f);
      if (i > 0) {
        // The sign counts here: each step must turn the same way, towards growing angles. Where
        // the first cone points is left open.
        EXPECT_NEAR(turnBetween(coneWave.items[i - 2].area.direction, coneWave.items[i].area.direction), 36.0f, 1e-2f);
      }
    }

    // Three beams facing the player, 45 degrees apart, each with a copy opposite.
    Flight beams(seed, player);
    beams.fire(kindWith<Beams>([](Beams::Settings& s) { s.fan.radial_count = 2; }));
    beams.play(10.0f);
    const Wave& beamWave = beams.waves.back();
    ASSERT_EQ(beamWave.items.size(), 6u);
    // The fan is centred on the player's 30 degrees, giving -15, 30 and 75, and each is followed
    // by its copy 180 degrees on. 30 + 180 = 210 is written as -150, and 75 + 180 = 255 as -105,
    // to fit the range of turnBetween.
    const float expected[] = {-15.0f, 165.0f, 30.0f, -150.0f, 75.0f, -105.0f};
    for (std::size_t i = 0; i < 6; ++i) {
      const Area& beam = beamWave.items[i].area;
      EXPECT_NEAR(turnBetween({1.0f, 0.0f}, beam.direction), expected[i], 1e-2f) << i;
      // From the centre out, 100000 long.
      EXPECT_FLOAT_EQ(beam.a, 50000.0f);
      // A beam's position is its middle and a its half length, so going back by a along the
      // direction must end at the golem.
      EXPECT_NEAR(flatDistance(beam.position - glm::vec3(beam.direction, 0.0f) * beam.a, kArenaCentre), 0.0f, 0.05f);
    }
  }
}

TEST(KindPlacement, OrbsStartFromTheGolemARingOrALine) {
  struct Case {
    const char* name;
    std::function<void(Orbs::Settings&)> set;
    std::size_t orbs;
    std::function<void(const Wave&, const OrbPlan&)> check;
  };
  const Case cases[] = {
      {"from the golem: quartets a quarter turn apart, each turned 10 degrees on", {}, 96,
       [](const Wave& wave, const OrbPlan&) {
         for (std::size_t i = 0; i < wave.items.size(); ++i) {
           const Item& orb = wave.items[i];
           EXPECT_NEAR(flatDistance(orb.area.position, kArenaCentre), 0.0f, 1e-2f);
           // The integer division gives the four orbs of a quartet one time. 96 orbs make 24
           // quartets with 23 steps between them over 5000 ms.
           EXPECT_FLOAT_EQ(orb.appearMs, 5000.0f * static_cast<float>(i / 4) / 23.0f);
           // The first orb of a quartet is skipped, as the one before it belongs to the previous
           // quartet.
           if (i % 4 != 0) {
             EXPECT_NEAR(turnBetween(wave.items[i - 1].area.direction, orb.area.direction), 90.0f, 1e-2f);
           }
           if (i >= 4) {
             EXPECT_NEAR(turnBetween(wave.items[i - 4].area.direction, orb.area.direction), 10.0f, 1e-2f);
           }
         }
       }},
      {"from a ring: on the ring, within 90 degrees of straight at the golem, flying across it",
       [](Orbs::Settings& s) {
         s.emitter = Orbs::FromRing;
         s.fan.direction = Fan::Random;
       },
       96,
       [](const Wave& wave, const OrbPlan& plan) {
         for (const Item& orb : wave.items) {
           EXPECT_NEAR(flatDistance(orb.area.position, kArenaCentre), 1200.0f, 0.05f);
           // From the orb to the golem. A direction more than 90 degrees off it would lead out of
           // the ring at once.
           const glm::vec2 inward{kArenaCentre.x - orb.area.position.x, kArenaCentre.y - orb.area.position.y};
           EXPECT_LE(std::abs(turnBetween(inward, orb.area.direction)), 90.01f);
           // The flight is a chord of the ring, so an orb must be back at 1200 from the centre
           // when its travel time ends. Half a unit of slack is little more than one millisecond
           // of flight at 400 a second.
           const float travel = tsn::kitty_golem::orbTravelTime(orb, plan);
           EXPECT_NEAR(flatDistance(tsn::kitty_golem::orbPosition(orb, plan, travel), kArenaCentre), 1200.0f, 0.5f);
         }
       }},
      {"from a line of no width: every orb at its middle, flying square to it",
       [](Orbs::Settings& s) {
         s.emitter = Orbs::FromLine;
         s.line_width = 0.0f;
         // Bearings are not counted like the directions here: a bearing of 90 lies along +x, where
         // turnBetween has its 0.
         s.line_bearing_degrees = 90.0f;  // east of the golem
         s.fan = {.count = 6, .direction = Fan::Sequence, .spread_degrees = 0.0f, .radial_count = 1};
       },
       6,
       [](const Wave& wave, const OrbPlan& plan) {
         for (const Item& orb : wave.items) {
           EXPECT_NEAR(orb.area.position.x, kArenaCentre.x + 1200.0f, 0.05f);
           EXPECT_NEAR(orb.area.position.y, kArenaCentre.y, 0.05f);
           // Straight at the golem is -x from there. With no spread all six orbs share one
           // direction, turned from it by the plan's start angle, which is in radians.
           EXPECT_NEAR(turnBetween({-1.0f, 0.0f}, orb.area.direction), plan.startAngle / kDegree, 1e-2f);
         }
       }},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t seed : kSeeds) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      auto orbs = kindWith<Orbs>(c.set);
      Flight flight(seed);
      flight.fire(orbs);
      flight.play(5010.0f);
      const Wave& wave = flight.waves.back();
      ASSERT_EQ(wave.items.size(), c.orbs);
      // The pointer form of any_cast gives null for a plan of another type instead of throwing, so
      // the assertion can report it before the plan is used.
      const OrbPlan* plan = std::any_cast<OrbPlan>(&wave.plan);
      ASSERT_NE(plan, nullptr);
      c.check(wave, *plan);
    }
  }
}

TEST(KindPlacement, AnOrbFliesUntilItLeavesItsCircle) {
  OrbPlan plan;
  plan.centre = kArenaCentre;
  plan.settings.speed = 400.0f;
  struct Case {
    const char* name;
    std::int32_t emitter;
    glm::vec3 start;
    glm::vec2 direction;
    float ms;
  };
  // The time is the path divided by the speed: 1500 at 400 a second is 3750 ms, and 2400 is 6000
  // ms. From a ring or a line the circle is the one through the orb's start, so from (1200, 1200)
  // it is about 1697 in radius and an orb flying along -x leaves it at (-1200, 1200), after 2400.
  const Case cases[] = {
      {"from the golem out to its range", Orbs::FromGolem, kArenaCentre, {0.0f, 1.0f}, 1500.0f * 1000.0f / 400.0f},
      {"from the ring through the centre", Orbs::FromRing, kArenaCentre + glm::vec3(1200, 0, 0), {-1.0f, 0.0f},
       2400.0f * 1000.0f / 400.0f},
      {"from the ring outwards: no flight at all", Orbs::FromRing, kArenaCentre + glm::vec3(1200, 0, 0),
       {1.0f, 0.0f}, 0.0f},
      {"from the end of a line, to the far side of its circle", Orbs::FromLine,
       kArenaCentre + glm::vec3(1200, 1200, 0), {-1.0f, 0.0f}, 2400.0f * 1000.0f / 400.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan.settings.emitter = c.emitter;
    Item orb{Area::circle(c.start, 20.0f), 0.0f, false};
    orb.area.direction = c.direction;
    EXPECT_NEAR(tsn::kitty_golem::orbTravelTime(orb, plan), c.ms, 0.5f);
  }
}

// ---------------------------------------------------------------------------
// Judging
// ---------------------------------------------------------------------------

class KindJudging : public tsn::testing::GolemTest {
 protected:
  const tsn::game::Character* own() { return static_cast<const tsn::game::Character*>(player_.address()); }
  // Only x and y of the offset are used. Being in the air is told to judge by a flag of its own,
  // not by the player's height.
  void standAt(const glm::vec3& offset) {
    player_.agent.position = {kArenaCentre.x + offset.x, kArenaCentre.y + offset.y, 0.0f};
  }
};

// An orbs wave started by the attack, its orbs from the centre in the directions given.
Wave orbWave(const std::shared_ptr<Orbs>& orbs, std::vector<glm::vec2> directions, float elapsedMs) {
  std::vector<Item> items;
  for (const glm::vec2& direction : directions) {
    Item orb{Area::circle(kArenaCentre, orbs->values.radius), 0.0f, false};
    orb.area.direction = direction;
    items.push_back(orb);
  }
  Wave wave = waveHolding(orbs, std::move(items), elapsedMs);
  wave.plan = OrbPlan{orbs->values, kArenaCentre, kArenaCentre, 0.0f};
  return wave;
}

// A shockwave has no items; what it needs is in what startWave writes, so that is called on the
// ready wave and has to leave elapsedMs alone.
Wave shockwaveAt(const std::shared_ptr<Shockwave>& shockwave, float elapsedMs) {
  Wave wave = waveHolding(shockwave, {}, elapsedMs);
  std::mt19937 engine(3);
  shockwave->startWave(wave, Placing{}, engine);
  return wave;
}

TEST_F(KindJudging, EachKindHitsThePlayerItsOwnWay) {
  auto beams = kindWith<Beams>();
  auto disc = kindWith<Cones>([](Cones::Settings& s) { s.angle_degrees = 360.0f; });
  auto fastOrbs = kindWith<Orbs>([](Orbs::Settings& s) { s.speed = 10000.0f; });
  const auto shockwave = [](std::int32_t type, float attackSpeed = 600.0f, float range = 1200.0f) {
    return kindWith<Shockwave>([=](Shockwave::Settings& s) {
      s.type = type;
      s.attack_speed = attackSpeed;
      s.range = range;
    });
  };
  // One item for several rows. Each row puts it into a wave of its own.
  const Item beam{beams->beamArea(kArenaCentre, {1.0f, 0.0f}), 0.0f, false};
  const Item cone{disc->coneArea(kArenaCentre, {1.0f, 0.0f}), 0.0f, false};
  struct Case {
    const char* name;
    // A function and not a ready wave, because judging may change the wave it is given.
    std::function<Wave()> wave;
    glm::vec3 player;  // from the centre
    // elapsedMs is the end of the frame and dtMs its length, so a judge has to cover all that
    // happened in between. An orb launched at 1000 ms and judged at 1050 with a frame of 50 has
    // swept from 0 to 500 out at 10000 a second.
    float dtMs;
    bool offGround;
    std::optional<std::string> reason;
  };
  // The player reaches 22 around his position, and the misses lie just past that. Beam: half width
  // 90 + 22 = 112, so 113 misses. Cone: 600 + 22 = 622, so 623 misses. Orb: 500 + 20 + 22 = 542,
  // so 545 misses. The fast ring, damaging from 1500 ms, sweeps from 1000 to 2000 out in its
  // frame: 1522 is inside, while 922 + 22 = 944 falls short of where it began.
  const Case cases[] = {
      {"3000 out along a beam going off", [&] { return waveHolding(beams, {beam}, 2500.0f); }, {3000, 100, 0}, 16, false,
       "hit by Beams"},
      {"beside the beam, past its reach", [&] { return waveHolding(beams, {beam}, 2500.0f); }, {3000, 113, 0}, 16, false,
       std::nullopt},
      {"a 360 degree cone behind the golem", [&] { return waveHolding(disc, {cone}, 2000.0f); }, {-400, 400, 0}, 16,
       false, "hit by Cones"},
      {"just outside the 360 degree cone", [&] { return waveHolding(disc, {cone}, 2000.0f); }, {0, -623, 0}, 16, false,
       std::nullopt},
      {"an orb at 10000 a second, 50 ms frame, halfway along its way",
       [&] { return orbWave(fastOrbs, {{1.0f, 0.0f}}, 1050.0f); }, {250, 40, 0}, 50, false, "hit by an orb"},
      {"the same orb, ahead of where it got", [&] { return orbWave(fastOrbs, {{1.0f, 0.0f}}, 1050.0f); },
       {545, 0, 0}, 50, false, std::nullopt},
      {"a shockwave's first frame, within 22 of the centre", [&] { return shockwaveAt(shockwave(2), 1505.0f); },
       {20, 0, 0}, 16, false, "hit by the Shockwave's wave, on the ground"},
      {"a ring at 10000 a second in a 100 ms frame, 1500 out",
       [&] { return shockwaveAt(shockwave(0, 10000.0f, 5000.0f), 1700.0f); }, {1522, 0, 0}, 100, false,
       "hit by the Shockwave, on the ground"},
      {"the same ring, already past 900 out", [&] { return shockwaveAt(shockwave(0, 10000.0f, 5000.0f), 1700.0f); },
       {922, 0, 0}, 100, false, std::nullopt},
      {"a wall passing a jumping player", [&] { return shockwaveAt(shockwave(1), 1505.0f); }, {0, 0, 0}, 16, true,
       "hit by the Shockwave's wall, in the air"},
      {"a wall passing a player on the ground", [&] { return shockwaveAt(shockwave(1), 1505.0f); }, {0, 0, 0}, 16,
       false, "hit by the Shockwave's wall"},
      {"a wave passing a jumping player", [&] { return shockwaveAt(shockwave(2), 1505.0f); }, {0, 0, 0}, 16, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standAt(c.player);
    Wave wave = c.wave();
    // No value means no hit. The reason is compared whole, as its wording also says whether the
    // player was on the ground or in the air.
    EXPECT_EQ(wave.attack->judge(wave, c.dtMs, own(), c.offGround, false, kArenaCentre), c.reason);
  }
}

TEST_F(KindJudging, AnOrbThatHitsIsGoneUnlessAvoidedWhenItFliesOnHarmless) {
  auto orbs = kindWith<Orbs>();
  // 16 ms after launch an orb is 6.4 out at 400 a second, so with the player 10 from the centre
  // every direction used here overlaps him.
  standAt({10, 0, 0});
  // Two orbs over the player in one frame: one reason, both gone.
  Wave both = orbWave(orbs, {{1.0f, 0.0f}, {0.0f, 1.0f}}, 1016.0f);
  EXPECT_EQ(orbs->judge(both, 16.0f, own(), false, false, kArenaCentre), "hit by an orb");
  EXPECT_THAT(both.items, IsEmpty());
  EXPECT_EQ(both.placed, 2) << "still the placement index";

  Wave avoided = orbWave(orbs, {{1.0f, 0.0f}, {0.0f, 1.0f}}, 1016.0f);
  // The fifth argument says that the hit is avoided. The reason is still returned, so the caller
  // learns of the hit, but the orbs stay and are only marked.
  EXPECT_EQ(orbs->judge(avoided, 16.0f, own(), false, true, kArenaCentre), "hit by an orb");
  ASSERT_EQ(avoided.items.size(), 2u);
  EXPECT_TRUE(avoided.items[0].harmless && avoided.items[1].harmless);
  // One more frame takes the orbs to 12.8 out, still over the player, so nothing but the harmless
  // mark can explain that there is no hit.
  avoided.elapsedMs += 16.0f;
  EXPECT_EQ(orbs->judge(avoided, 16.0f, own(), false, false, kArenaCentre), std::nullopt) << "harmless from then on";

  // The first of three hits and goes; the loop goes on with the one that took its place.
  Wave three = orbWave(orbs, {{1.0f, 0.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}}, 1016.0f);
  // It now launches at 1500 ms, so at 1016 it must neither hit nor be removed.
  three.items[1].appearMs = 500.0f;  // still telegraphing
  EXPECT_EQ(orbs->judge(three, 16.0f, own(), false, false, kArenaCentre), "hit by an orb");
  ASSERT_EQ(three.items.size(), 1u);
  // Its own appearMs shows that the survivor is the middle orb, so the one behind it was judged
  // and removed as well.
  EXPECT_EQ(three.items[0].appearMs, 500.0f);
}

TEST_F(KindJudging, AShockwavePastItsRangeNeverHits) {
  auto shockwave = kindWith<Shockwave>();
  standAt({1300, 0, 0});
  Wave wave = shockwaveAt(shockwave, 0.0f);
  // Counts the whole life of the wave: 1500 ms of telegraph, 1200 / 600 = 2 s of travel and the
  // fading make 4000 ms, which is 250 frames of 16. judge does not move the time on, so the loop
  // does.
  int frames = 0;
  while (!shockwave->isWaveOver(wave)) {
    wave.elapsedMs += 16.0f;
    ++frames;
    EXPECT_EQ(shockwave->judge(wave, 16.0f, own(), false, false, kArenaCentre), std::nullopt) << wave.elapsedMs;
  }
  // The defaults: the damaging wave reaches its range at 3500 ms and has faded at 4000.
  EXPECT_EQ(frames, 250);
}

// ---------------------------------------------------------------------------
// The combat log
// ---------------------------------------------------------------------------

class KindLog : public tsn::testing::GolemTest {
 protected:
  void SetUp() override {
    GolemTest::SetUp();
    // Out of every attack's reach: nothing is judged, only logged.
    player_.agent.position = {kArenaCentre.x + 3000.0f, kArenaCentre.y, 0.0f};
    // The fight has to be under way before a test fires anything, and it takes a frame for the
    // golem to notice the combat. The records made up to then are fetched and dropped, so each
    // test sees only its own.
    setInCombat(true);
    frame(16.0f);
    ASSERT_TRUE(golem_.fightUnderWay());
    arcdpsRecordsSince();
  }
  static std::uint32_t golemId() { return 12; }
  // Records are compared as their raw 64 bytes, so every field counts. The length is given because
  // the bytes may hold zeros, which would otherwise end the string early.
  static std::vector<std::string> bytesOf(const std::vector<tsn::arcdps::CombatEvent>& records) {
    std::vector<std::string> shown;
    for (const auto& record : records) shown.emplace_back(reinterpret_cast<const char*>(record.bytes), 64);
    return shown;
  }
};

TEST_F(KindLog, EveryPlacedAreaIsOneAreaEventAndABeamTheLongestTheEventHolds) {
  auto cones = kindWith<Cones>();
  golem_.fire(cones);
  frame(16.0f);
  ASSERT_EQ(golem_.waves.back().items.size(), 2u);
  std::vector<tsn::arcdps::CombatEvent> expected;
  for (const Item& item : golem_.waves.back().items) {
    // 2000 is the cones' telegraph, and the final 0 is the age: an area is logged in the frame
    // that places it and is not backdated.
    expected.push_back(tsn::arcdps::areaRecord(1619902, golemId(), item.area, 2000, 0, 0, 0.0f));
  }
  EXPECT_EQ(bytesOf(arcdpsRecordsSince()), bytesOf(expected));

  auto beams = kindWith<Beams>();
  golem_.fire(beams);
  frame(16.0f);
  const Wave& beamWave = golem_.waves.back();
  ASSERT_EQ(beamWave.items.size(), 3u);
  expected.clear();
  for (const Item& item : beamWave.items) {
    // The expected record is built from the shortened beam, not from the item, whose 100000 would
    // not fit. Its middle moves in with the length so that it still starts at the golem.
    const Area logged = tsn::kitty_golem::loggedBeam(item.area);
    // From the golem, the beam's way and width, 13107 long: its tenths fill the event's 16 bits.
    EXPECT_NEAR(flatDistance(logged.position - glm::vec3(logged.direction, 0.0f) * logged.a, kArenaCentre), 0.0f,
                0.01f);
    EXPECT_EQ(logged.direction, item.area.direction);
    // The half length is what is written: 6553.5 in tenths is 65535, the most 16 bits hold.
    EXPECT_FLOAT_EQ(logged.a * 10.0f, 65535.0f);
    EXPECT_FLOAT_EQ(logged.b, 90.0f);
    expected.push_back(tsn::arcdps::areaRecord(1619903, golemId(), logged, 2500, 0, 0, 0.0f));
  }
  EXPECT_EQ(bytesOf(arcdpsRecordsSince()), bytesOf(expected));
}

TEST_F(KindLog, OrbsAreLoggedAsTheyLaunchBackdatedByTheirAge) {
  auto orbs = kindWith<Orbs>([](Orbs::Settings& s) { s.fan.count = 1; });
  golem_.fire(orbs);
  std::vector<tsn::arcdps::CombatEvent> expected;
  std::vector<tsn::arcdps::CombatEvent> seen;
  // 70 frames of 16 ms are 1120 ms, enough to pass the launch at 1000 and some frames after it, in
  // which no second record may follow.
  for (int i = 0; i < 70; ++i) {
    frame(16.0f);
    const Wave& wave = golem_.waves.back();
    const OrbPlan& plan = std::any_cast<const OrbPlan&>(wave.plan);
    for (const Item& orb : wave.items) {
      const float t = wave.timeToGoOff(orb);
      // Picks the one frame in which an orb launches: 8 ms are left after frame 62, -8 after frame
      // 63 and -24 after frame 64.
      if (!(-16.0f < t && t <= 0.0f)) continue;
      // 16 does not divide 1000, so the launch falls inside a frame and the age is above zero.
      // Otherwise the backdating would go untested.
      EXPECT_GT(-t, 0.0f);
      // The logged path is moved by 20 along z at both ends, as much as the orb's radius, so it
      // stays level.
      const glm::vec3 lift{0.0f, 0.0f, -20.0f};
      // The end is where the orb will be once its travel time is over, so the whole flight is
      // logged at launch.
      expected.push_back(tsn::arcdps::segmentRecord(
          1619907, golemId(), orb.area.position + lift,
          tsn::kitty_golem::orbPosition(orb, plan, tsn::kitty_golem::orbTravelTime(orb, plan)) + lift, 400.0f, 20.0f,
          0, -t));
    }
    for (const auto& record : arcdpsRecordsSince()) seen.push_back(record);
  }
  // Nothing as they are placed; the quartet as it launches, in one frame.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(bytesOf(seen), bytesOf(expected));
}

TEST_F(KindLog, TheShockwaveIsOneEventBackdatedToTheDamagingRingsStart) {
  auto shockwave = kindWith<Shockwave>();
  golem_.fire(shockwave);
  std::vector<tsn::arcdps::CombatEvent> seen;
  // Stays negative if no frame matches below, which the assertion after the loop then catches.
  float ageAtStart = -1.0f;
  while (!golem_.waves.empty()) {
    frame(16.0f);
    // The frame may have removed the wave, and back() on an empty list is undefined.
    if (golem_.waves.empty()) break;
    const float age = golem_.waves.back().elapsedMs - 1500.0f;
    // True for one frame only: 94 * 16 = 1504 ms, an age of 4.
    if (age >= 0.0f && age < 16.0f) ageAtStart = age;
    for (const auto& record : arcdpsRecordsSince()) seen.push_back(record);
  }
  ASSERT_GT(ageAtStart, 0.0f);
  ASSERT_EQ(seen.size(), 1u);
  // 2000 ms is what the ring needs for its 1200 at 600 a second, counted from its start and not
  // from the telegraph's.
  EXPECT_EQ(bytesOf(seen), bytesOf({tsn::arcdps::areaRecord(1619906, golemId(), Area::circle(kArenaCentre, 1200.0f),
                                                            2000, 600, 0, ageAtStart)}));
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST(KindSettings, AFilesValuesAreHeldInEachKindsRanges) {
  struct Case {
    const char* name;
    const char* type;
    Json read;
    Json becomes;  // over the kind's defaults
  };
  // An empty object means that the value read changes nothing: true is not taken as the number 1.
  // Not every value out of range goes to the nearest limit: emitter 7 becomes 2, but shockwave
  // type 5 becomes 0.
  const Case cases[] = {
      {"a beam 10 wide", "beams", {{"width", 10}}, {{"width", 20.0}}},
      {"a cone of 400 degrees", "cones", {{"angle_degrees", 400}}, {{"angle_degrees", 360.0}}},
      {"a fan of 30 beams", "beams", {{"fan", {{"count", 30}}}}, {{"fan", {{"count", 20}}}}},
      {"500 orbs is the most", "orbs", {{"fan", {{"count", 900}}}}, {{"fan", {{"count", 500}}}}},
      {"greens with a stagger", "greens", {{"timing", {{"stagger_ms", 2000}}}}, {{"timing", {{"stagger_ms", 0}}}}},
      {"reds keep theirs", "reds", {{"timing", {{"stagger_ms", 2000}}}}, {{"timing", {{"stagger_ms", 2000}}}}},
      {"15 squares a side", "grid", {{"squares_per_side", 15}}, {{"squares_per_side", 12}}},
      {"the smallest radius over the largest", "reds", {{"radius_min", 500}, {"radius_max", 300}},
       {{"radius_min", 500.0}, {"radius_max", 500.0}}},
      {"an orb of radius 1", "orbs", {{"radius", 1}}, {{"radius", 5.0}}},
      {"emitter 7", "orbs", {{"emitter", 7}}, {{"emitter", 2}}},
      {"emitter true", "orbs", {{"emitter", true}}, Json::object()},
      {"type 5 and theme -1", "shockwave", {{"type", 5}, {"theme", -1}, {"speed", 2000}},
       {{"type", 0}, {"theme", 0}, {"speed", 2000.0}}},
      {"a shockwave's stagger", "shockwave", {{"timing", {{"stagger_ms", 800}}}}, Json::object()},
      {"a type of true", "shockwave", {{"type", true}}, Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto attack = tsn::kitty_golem::makeAttack(c.type);
    ASSERT_NE(attack, nullptr);
    // Taken before the file is read, while the attack still has its defaults. merge_patch replaces
    // only the keys it names, nested ones too, so the comparison also shows that no other setting
    // moved.
    Json expected = attack->settingsToJson();
    expected.merge_patch(c.becomes);
    attack->settingsFromJson(c.read);
    EXPECT_EQ(attack->settingsToJson(), expected);
  }
}

TEST(KindSettings, EveryKindWritesWhatItReadsBack) {
  for (const auto& attack : tsn::kitty_golem::defaultAttacks()) {
    SCOPED_TRACE(attack->typeKey());
    Json changed = attack->settingsToJson();
    // Two values changed from the defaults, so a kind that skips reading them would write its own
    // back and fail.
    changed["timing"]["telegraph_ms"] = 1234;
    changed["timing"]["enabled"] = false;
    const auto other = tsn::kitty_golem::makeAttack(attack->typeKey());
    other->settingsFromJson(changed);
    EXPECT_EQ(other->settingsToJson(), changed);
    // Checked on the live timing too, as this is what a wave takes its telegraph from when it is
    // fired.
    EXPECT_EQ(other->timing().telegraph_ms, 1234);
  }
}

}  // namespace

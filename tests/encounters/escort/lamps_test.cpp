// The lamps: how bright a lighting burns one, which lighting every copy keeps
// whatever order the relays come in, standing at one to light it, and which of
// another member's lamp relays are taken, left out, or logged as unreadable.
#include "encounters/escort/lamps.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using tsn::escort::Lamp;
using tsn::escort::lampBrightness;
using tsn::escort::lightLamp;

// Gives a copy of the first lamp of a kind: 0, 27 and 40 are where the three kinds begin in the
// table. Any kind other than 0 or 1 gives the last.
Lamp lampOfKind(int kind) {
  const std::vector<Lamp> lamps = tsn::escort::makeLamps();
  return lamps[kind == 0 ? 0 : (kind == 1 ? 27 : 40)];
}

// A lamp's place in the table is the number that relays carry, so moving an entry would make
// copies light different lamps. Kind 0 fills 0 to 26, kind 1 fills 27 to 39 and kind 2 fills 40 to
// 42.
TEST(EscortLamps, TheTableListsKindZeroThenOneThenTwo) {
  const std::vector<Lamp> lamps = tsn::escort::makeLamps();
  // This has to stop the test on failure, since the lines below index up to 42.
  ASSERT_EQ(lamps.size(), 43u);
  EXPECT_EQ(lamps[26].kind, 0);
  EXPECT_FLOAT_EQ(lamps[24].facing, -179.0f);
  EXPECT_EQ(lamps[27].kind, 1);
  EXPECT_FLOAT_EQ(lamps[27].facing, 90.0f);
  EXPECT_EQ(lamps[39].kind, 1);
  EXPECT_EQ(lamps[40].kind, 2);
  EXPECT_EQ(lamps[42].position, glm::vec3(-1944, 20000, -4251));
  for (const Lamp& lamp : lamps) EXPECT_FALSE(lamp.lit);
}

TEST(EscortLamps, ALightingRisesBurnsAndDiesAsItsKindDoes) {
  struct Row {
    std::string name;
    int kind;
    float at;  // the lighting runs from 0 to 20000
    bool steadied;
    float brightness;
  };
  // A lighting takes 200 ms to rise, so at 100 ms it is at 0.5. After its end kind 0 needs 200 ms
  // to go out and kind 2 needs 8 s, while kind 1 is at half after 4 s. A steadied kind 0 lamp dims
  // evenly instead of flickering, from 0.75 at 18000 to 0.5 at 20000.
  const Row rows[] = {
      {"half risen at 100 ms", 0, 100, false, 0.5f},
      {"fully risen at 200 ms", 0, 200, false, 1.0f},
      {"burning steadily before it dies", 0, 10000, false, 1.0f},
      {"kind 0 out 200 ms after its end", 0, 20200, false, 0.0f},
      {"kind 1 half faded 4 s after its end", 1, 24000, false, 0.5f},
      {"kind 2 out 8 s after its end", 2, 28000, false, 0.0f},
      {"steadied kind 0 at its end draws half", 0, 20000, true, 0.5f},
      {"steadied kind 0 2 s before its end", 0, 18000, true, 0.75f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lamp lamp = lampOfKind(row.kind);
    // Lighting and drawing are given the same lamp number, here 3, though the lamp itself comes
    // from elsewhere in the table.
    lightLamp(lamp, 3, 0, 20000);
    EXPECT_NEAR(lampBrightness(lamp, 3, row.at, row.steadied), row.brightness, 1e-6f);
  }
}

TEST(EscortLamps, ADyingKindZeroLampFlickersButNeverBrightensPastItsLighting) {
  Lamp lamp = lampOfKind(0);
  lightLamp(lamp, 5, 0, 20000);
  bool dimmed = false;
  // The last 4 s are sampled every 10 ms. These whole numbers are exact in a float, so the loop
  // does reach 20000.
  for (float at = 16000; at <= 20000; at += 10) {
    const float b = lampBrightness(lamp, 5, at, false);
    ASSERT_GE(b, 0.0f);
    ASSERT_LE(b, 1.0f);
    // One sample below 0.9 is enough to show the flicker; without this a lamp burning at a steady
    // 1 would pass the bounds above.
    dimmed = dimmed || b < 0.9f;
  }
  EXPECT_TRUE(dimmed);
}

// Each copy works out the flicker for itself, so the noise may depend only on its two arguments.
// The written values catch a change to the function that would make one copy flicker unlike
// another.
TEST(EscortLamps, TheFlickerNoiseIsTheSameBitsInEveryCopy) {
  EXPECT_NEAR(tsn::escort::hash(1, 0), 0.2746657f, 1e-7f);
  EXPECT_NEAR(tsn::escort::hash(5, 12), 0.6779675f, 1e-7f);
}

TEST(EscortLamps, EveryCopyKeepsTheSameLightingWhateverOrderTheyCameIn) {
  struct Lighting {
    float from, until;
  };
  struct Row {
    std::string name;
    Lighting first, second, kept;
  };
  // When two lightings overlap, the earlier start is kept, and with equal starts the earlier end.
  // One that starts at or after the current end replaces it, as 21000 does here, and one that ends
  // before the current start is ignored. The overlapping pairs come in both orders, because relays
  // may arrive either way round.
  const Row rows[] = {
      {"the earlier of two overlapping", {1000, 21000}, {500, 20500}, {500, 20500}},
      {"the earlier of two overlapping, the other way", {500, 20500}, {1000, 21000}, {500, 20500}},
      {"equal starts keep the earlier end", {1000, 25000}, {1000, 21000}, {1000, 21000}},
      {"equal starts keep the earlier end, the other way", {1000, 21000}, {1000, 25000}, {1000, 21000}},
      {"one from the current end replaces it", {1000, 21000}, {21000, 45000}, {21000, 45000}},
      {"one ending before the current starts is ignored", {30000, 50000}, {1000, 21000}, {30000, 50000}},
      {"the squad's crossing relays", {1500, 22500}, {1000, 26000}, {1000, 26000}},
      {"the squad's crossing relays, the other way", {1000, 26000}, {1500, 22500}, {1000, 26000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lamp lamp = lampOfKind(0);
    // The first lighting meets a lamp that is out; the second has to be settled against it.
    lightLamp(lamp, 3, row.first.from, row.first.until);
    lightLamp(lamp, 3, row.second.from, row.second.until);
    EXPECT_TRUE(lamp.lit);
    EXPECT_FLOAT_EQ(lamp.litFrom, row.kept.from);
    EXPECT_FLOAT_EQ(lamp.litUntil, row.kept.until);
  }
}

// The lamp is put out 100 ms into its rise, at brightness 0.5, and that value becomes the
// afterglow.
TEST(EscortLamps, AResetLeavesAnAfterglowThatFadesOver200Ms) {
  Lamp lamp = lampOfKind(0);
  lightLamp(lamp, 0, 0, 20000);
  // Half a second of standing is put in by hand to show that putting the lamp out clears it.
  lamp.standing = 500;
  tsn::escort::putOut(lamp, 0, 100);
  EXPECT_FALSE(lamp.lit);
  EXPECT_FLOAT_EQ(lamp.afterglow, 0.5f);
  EXPECT_FLOAT_EQ(lamp.standing, 0.0f);
  EXPECT_FLOAT_EQ(lampBrightness(lamp, 0, 100, false), 0.5f);
  // The fade follows afterglowAge and not the time passed in, so the test sets the age itself.
  lamp.afterglowAge = 200;
  EXPECT_FLOAT_EQ(lampBrightness(lamp, 0, 300, false), 0.0f);
  // A new lighting rises from what still glows.
  lamp.afterglowAge = 100;
  lightLamp(lamp, 0, 300, 20300);
  EXPECT_FLOAT_EQ(lamp.brightnessAtLighting, 0.25f);
}

TEST(EscortLamps, StandingASecondAtAFreeLampLightsIt) {
  // The point is 100 units to the side of lamp 0 and 300 above it, which is still within reach.
  const glm::vec3 atLampZero{7748 + 100, 21954, -2916 - 300};
  struct Row {
    std::string name;
    std::vector<float> framesIn;  // ms in reach, then one frame out when outAfter
    bool outAfter;
    bool litAtTheEnd;
    float standingAfter;
  };
  // Five frames of 200 ms reach the full second, light the lamp and set the standing time back to
  // 0. Three of 333 ms stop at 999, one short: staying keeps the 999, while stepping out loses it.
  const Row rows[] = {
      {"a second in five frames", {200, 200, 200, 200, 200}, false, true, 0},
      {"999 ms then a step out starts again from 0", {333, 333, 333}, true, false, 0},
      {"999 ms and still there", {333, 333, 333}, false, false, 999},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lamp lamp = lampOfKind(0);
    bool lit = false;
    // The call stands on the left of || so that it runs for every frame; the other way round it
    // would be skipped once the lamp was lit.
    for (const float dt : row.framesIn) lit = tsn::escort::standAt(lamp, true, atLampZero, 0, dt) || lit;
    // Another 200 units to the side is out of reach. The 16 ms would carry 999 past the second if
    // they counted, so an unlit lamp shows that they did not.
    if (row.outAfter) lit = tsn::escort::standAt(lamp, true, atLampZero + glm::vec3(200, 0, 0), 0, 16) || lit;
    EXPECT_EQ(lit, row.litAtTheEnd);
    EXPECT_FLOAT_EQ(lamp.standing, row.standingAfter);
  }
  struct Blocked {
    std::string name;
    bool canLight;
    glm::vec3 at;
    bool held;
  };
  // Each row breaks one condition and leaves the others met. The second cancels the 300 above the
  // lamp and goes 381 below it, which is too far.
  const Blocked blocked[] = {
      {"no own character or sanity lost", false, atLampZero, false},
      {"too far below", true, atLampZero + glm::vec3(0, 0, 300 + 381), false},
      {"a lighting still held", true, atLampZero, true},
  };
  for (const Blocked& row : blocked) {
    SCOPED_TRACE(row.name);
    Lamp lamp = lampOfKind(0);
    if (row.held) lightLamp(lamp, 0, 0, 20000);
    // Ten frames of 200 ms are twice the time needed. They are judged at 1000, inside the held
    // lighting of 0 to 20000.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(tsn::escort::standAt(lamp, row.canLight, row.at, 1000, 200));
    EXPECT_FLOAT_EQ(lamp.nearness, 0.0f);
  }
}

// The 32-bit number is spread evenly over 20 to 30 s, so half its range, 0x80000000, gives 25 s.
// The largest may round up to exactly 30000, so that is allowed.
TEST(EscortLamps, ALightingLastsTwentyToThirtySeconds) {
  EXPECT_FLOAT_EQ(tsn::escort::lightingLength(0), 20000.0f);
  EXPECT_FLOAT_EQ(tsn::escort::lightingLength(0x80000000u), 25000.0f);
  EXPECT_LE(tsn::escort::lightingLength(0xffffffffu), 30000.0f);
  EXPECT_GT(tsn::escort::lightingLength(0xffffffffu), 29999.0f);
}

TEST(EscortLampRelays, TakenOrLeftOutAsTheRulesSay) {
  struct Row {
    std::string name;
    json data;
    bool clockRunning;
    bool taken;
    int index;
    float from, until;
  };
  const float now = 10000;
  // The clock reads 10000, so a start of 15000 is just taken and 15001 is not. A lamp number is
  // cut to its whole part, 2.7 to 2, but -0.5 is refused although cutting it would give 0. Huge
  // numbers have to be caught before conversion, since an out-of-range double has no defined int
  // value. While stopped, any negative time counts as before the start, so even -1e300 begins at
  // our own clock, and a length of 1e300 is cut to 30000.
  const Row rows[] = {
      {"a lighting of this fight", {{"lamp", 3}, {"lit_ms", 9000}, {"lit_for_ms", 25000}}, true, true, 3, 9000, 34000},
      {"before the start, heard before ours", {{"lamp", 42}, {"lit_ms", -1}, {"lit_for_ms", 25000}}, false, true, 42,
       now, now + 25000},
      {"too short a lighting is lengthened", {{"lamp", 1}, {"lit_ms", 0}, {"lit_for_ms", 10000}}, true, true, 1, 0,
       20000},
      {"too long a lighting is shortened", {{"lamp", 1}, {"lit_ms", 0}, {"lit_for_ms", 45000}}, true, true, 1, 0, 30000},
      {"a fractional lamp is its whole part", {{"lamp", 2.7}, {"lit_ms", 0}, {"lit_for_ms", 20000}}, true, true, 2, 0,
       20000},
      {"just 5 s ahead", {{"lamp", 0}, {"lit_ms", 15000}, {"lit_for_ms", 20000}}, true, true, 0, 15000, 35000},
      {"more than 5 s ahead", {{"lamp", 0}, {"lit_ms", 15001}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"before the start while ours runs", {{"lamp", 0}, {"lit_ms", -1}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"of a fight while ours is stopped", {{"lamp", 0}, {"lit_ms", 0}, {"lit_for_ms", 20000}}, false, false, 0, 0, 0},
      {"lamp 43", {{"lamp", 43}, {"lit_ms", 0}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"lamp -1", {{"lamp", -1}, {"lit_ms", 0}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"lamp -0.5", {{"lamp", -0.5}, {"lit_ms", 0}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"a huge lamp", {{"lamp", 1e300}, {"lit_ms", 0}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"a huge lighting time", {{"lamp", 0}, {"lit_ms", 1e300}, {"lit_for_ms", 20000}}, true, false, 0, 0, 0},
      {"a hugely negative one while stopped", {{"lamp", 0}, {"lit_ms", -1e300}, {"lit_for_ms", 1e300}}, false, true, 0,
       now, now + 30000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The name says lamp 7 in every row and no row expects 7, so an index taken from the name
    // would show up.
    const tsn::escort::LampRelayRead read = tsn::escort::readLampRelay("lamp 7", row.data, row.clockRunning, now);
    // A relay left out by the rules is dropped in silence; an error is only for data that does not
    // read.
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(read.lighting.has_value(), row.taken);
    if (!row.taken) continue;
    EXPECT_EQ(read.lighting->index, row.index);
    EXPECT_FLOAT_EQ(read.lighting->from, row.from);
    EXPECT_FLOAT_EQ(read.lighting->until, row.until);
  }
}

TEST(EscortLampRelays, DataThatDoesNotReadIsLoggedOnceWithItsNameMadeSafe) {
  struct Row {
    std::string name;
    std::string relayName;
    json data;
    std::string line;
  };
  // The line names what is wrong with the data: a missing key, a value of the wrong type, or data
  // that is no object. A newline in the relay's name is written as a backslash and an n, so the
  // name cannot begin a line of its own in the log.
  const Row rows[] = {
      {"a lamp as text", "lamp 3", {{"lamp", "3"}, {"lit_ms", 0}, {"lit_for_ms", 20000}},
       "Escort left out a relayed 'lamp 3' that did not read: its \"lamp\" is a string, not a number"},
      {"a key dropped", "lamp 3", {{"lamp", 3}, {"lit_for_ms", 20000}},
       "Escort left out a relayed 'lamp 3' that did not read: it has no \"lit_ms\""},
      {"a boolean for a number", "lamp 3", {{"lamp", 3}, {"lit_ms", 0}, {"lit_for_ms", true}},
       "Escort left out a relayed 'lamp 3' that did not read: its \"lit_for_ms\" is a boolean, not a number"},
      {"not an object", "lamp 3", json::array({3, 0, 20000}),
       "Escort left out a relayed 'lamp 3' that did not read: it is a array, not an object"},
      {"a name that would forge a line", "lamp 3\nNOTE  forged", json(nullptr),
       "Escort left out a relayed 'lamp 3\\nNOTE  forged' that did not read: it is a null, not an object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const tsn::escort::LampRelayRead read = tsn::escort::readLampRelay(row.relayName, row.data, true, 0);
    EXPECT_FALSE(read.lighting.has_value());
    EXPECT_EQ(read.error, row.line);
  }
  // The name alone is over 5000 characters, so the line stays under the limit only if the name is
  // cut.
  const tsn::escort::LampRelayRead long_ =
      tsn::escort::readLampRelay("lamp " + std::string(5000, 'x'), json(nullptr), true, 0);
  EXPECT_LT(long_.error.size(), 1200u);
}

TEST(EscortLampRelays, TheLampComesFromTheDataNotTheName) {
  // The space belongs to the prefix: "lamp " counts even with no number after it, and "lamp" does
  // not.
  EXPECT_TRUE(tsn::escort::isLampRelay("lamp 1"));
  EXPECT_TRUE(tsn::escort::isLampRelay("lamp "));
  EXPECT_FALSE(tsn::escort::isLampRelay("lamp"));
  EXPECT_FALSE(tsn::escort::isLampRelay("escort start"));
  EXPECT_EQ(tsn::escort::lampRelayName(12), "lamp 12");
  // The time of -1 goes with the stopped clock in the next call; with a running clock the relay
  // would be left out.
  const json data = tsn::escort::lampRelayData(12, -1, 25000);
  const tsn::escort::LampRelayRead read = tsn::escort::readLampRelay("lamp 40", data, false, 700);
  ASSERT_TRUE(read.lighting.has_value());
  EXPECT_EQ(read.lighting->index, 12);
}

}  // namespace

namespace {

// Two copies of the squad, each with its own lamps and clock: what one lights by
// standing, the other takes from its relay, whichever lighting came first.
TEST(EscortLampRelays, TwoCopiesAgreeOnALampOneOfThemLit) {
  struct Row {
    std::string name;
    bool clockRunning;
    float ourNow, theirNow;
    float theirFrom;  // where the other copy holds the lighting
  };
  // During the fight the relay carries our time, 12000. The other clock is 200 ms behind, so the
  // start lies a little ahead of it and is held at 12000 all the same. Before the start the copies
  // share no clock, so each counts from its own: 5000 here and 70000 there.
  const Row rows[] = {
      {"during the fight", true, 12000, 11800, 12000},
      {"before the start, each from its own clock", false, 5000, 70000, 70000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Lamp> ours = tsn::escort::makeLamps();
    std::vector<Lamp> theirs = tsn::escort::makeLamps();
    std::mt19937 engine(7);
    std::vector<tsn::escort::OurLighting> lit;
    const glm::vec3 atLampFive = ours[5].position;
    // Five frames of 200 ms make the second needed, so the first four, 800 ms in all, must light
    // nothing. Our clock is given as the same value throughout, so the lighting starts at exactly
    // that time.
    for (int frame = 0; frame < 5; ++frame) {
      tsn::escort::standAtLamps(ours, true, atLampFive, row.ourNow, 200, engine, lit);
      if (frame < 4) {
        EXPECT_TRUE(lit.empty());
      }
    }
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0].index, 5);
    EXPECT_GE(lit[0].lengthMs, 20000.0f);
    EXPECT_LE(lit[0].lengthMs, 30000.0f);
    EXPECT_EQ(tsn::escort::lightingMessage(lit[0]), fmt::format("we lit lamp 5 for {:.1f} s", lit[0].lengthMs / 1000));
    EXPECT_FLOAT_EQ(ours[5].litFrom, row.ourNow);
    EXPECT_FLOAT_EQ(ours[5].litUntil, row.ourNow + lit[0].lengthMs);

    // Before the start -1 is sent instead of our time, which would mean nothing to the other
    // copy's clock.
    const json data = tsn::escort::lampRelayData(5, row.clockRunning ? row.ourNow : -1, lit[0].lengthMs);
    // The data goes through text and back, as it would on its way to another copy, so a number
    // that lost its value in writing would fail the checks below.
    const tsn::escort::LampRelayRead read =
        tsn::escort::readLampRelay(tsn::escort::lampRelayName(5), json::parse(data.dump()), row.clockRunning, row.theirNow);
    ASSERT_TRUE(read.lighting.has_value());
    lightLamp(theirs[read.lighting->index], read.lighting->index, read.lighting->from, read.lighting->until);
    EXPECT_FLOAT_EQ(theirs[5].litFrom, row.theirFrom);
    // The starts may differ between the copies, but the length must be the one that was sent.
    EXPECT_FLOAT_EQ(theirs[5].litUntil - theirs[5].litFrom, lit[0].lengthMs);
  }
}

TEST(EscortLamps, BurningCountsWhileALampGlowsAndStartsAgainOnceOut) {
  std::vector<Lamp> lamps = tsn::escort::makeLamps();
  lightLamp(lamps[0], 0, 0, 20000);
  // Each call adds its 100 ms if the lamp glows at the given time, so two calls make 200. At 20200
  // a kind 0 lamp has been out since its end plus 200 ms, and the count goes back to 0.
  tsn::escort::updateBurning(lamps, 100, 100);
  tsn::escort::updateBurning(lamps, 200, 100);
  EXPECT_FLOAT_EQ(lamps[0].burning, 200.0f);
  EXPECT_FLOAT_EQ(lamps[1].burning, 0.0f);
  tsn::escort::updateBurning(lamps, 20200, 100);
  EXPECT_FLOAT_EQ(lamps[0].burning, 0.0f);
}

}  // namespace

namespace {

// What a peer might send in place of a lamp relay: each of the keys' values
// swapped for another type, dropped, huge, negative, fractional, a long text or
// nested deep. Every relay is taken whole within its clamps or left out with one
// bounded line, and nothing faults under the sanitizers.
json mutatedValue(std::mt19937& engine) {
  // Twelve cases, equally likely; 11 falls to the default.
  std::uniform_int_distribution<int> pick(0, 11);
  switch (pick(engine)) {
    case 0: return json(-1);
    case 1: return json(1e300);
    case 2: return json(-1e300);
    case 3: return json(std::uniform_real_distribution<double>(-100, 100)(engine));
    case 4: return json(std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(engine));
    // Half of these are too large for a signed 64-bit number, and the library keeps them as a type
    // of their own.
    case 5: return json(std::uniform_int_distribution<std::uint64_t>()(engine));
    case 6: return json(std::string(4000, 'n'));
    case 7: return json(true);
    case 8: return json(nullptr);
    case 9: {
      json deep = json::array();
      // Spelling out json::array adds a level on every turn; plain braces around one value can be
      // taken as a copy of it.
      for (int i = 0; i < 40; ++i) deep = json::array({deep});
      return deep;
    }
    // In place of the whole data this is an object that has "lamp" but lacks the two times.
    case 10: return json::object({{"lamp", 1}});
    // Reaches past the last lamp, 42. As a length it is far below the shortest and has to be
    // raised to 20000.
    default: return json(std::uniform_int_distribution<int>(0, 60)(engine));
  }
}

TEST(EscortLampRelays, MutatedRelaysAreTakenWholeOrLeftOutWithOneBoundedLine) {
  std::mt19937 engine(20261228);
  int taken = 0;
  int unreadable = 0;
  for (int round = 0; round < 5000; ++round) {
    // The relay begins well formed and is then damaged, so that many rounds get past the first
    // check and reach the later ones.
    json data = {{"lamp", 3}, {"lit_ms", 1000}, {"lit_for_ms", 25000}};
    for (const char* key : {"lamp", "lit_ms", "lit_for_ms"}) {
      // A quarter of the draws drop the key, a quarter swap its value and half leave it, so one
      // relay in eight keeps all three.
      const int what = std::uniform_int_distribution<int>(0, 3)(engine);
      if (what == 0) data.erase(key);
      if (what == 1) data[key] = mutatedValue(engine);
    }
    // The whole data is replaced after the loop, because erasing by key works only while it is
    // still an object.
    if (std::uniform_int_distribution<int>(0, 20)(engine) == 0) data = mutatedValue(engine);
    const std::string name = std::uniform_int_distribution<int>(0, 10)(engine) == 0 ? "lamp " + std::string(3000, 'q')
                                                                                     : "lamp 3";
    // The clock is drawn apart from the data, so a sound relay with a time of 1000 also meets a
    // stopped clock and is left out by the rules.
    const bool running = std::uniform_int_distribution<int>(0, 1)(engine) == 1;
    const float now = std::uniform_real_distribution<float>(0, 1e6f)(engine);
    const tsn::escort::LampRelayRead read = tsn::escort::readLampRelay(name, data, running, now);
    // A lighting and an error together are not allowed, but neither is: that is a relay the rules
    // left out.
    ASSERT_FALSE(read.lighting.has_value() && !read.error.empty()) << data.dump();
    if (!read.error.empty()) {
      ++unreadable;
      ASSERT_EQ(read.error.find('\n'), std::string::npos);
      ASSERT_LT(read.error.size(), 1300u);
    }
    if (!read.lighting) continue;
    ++taken;
    ASSERT_GE(read.lighting->index, 0) << data.dump();
    ASSERT_LT(read.lighting->index, 43) << data.dump();
    ASSERT_GE(read.lighting->from, 0.0f) << data.dump();
    ASSERT_LE(read.lighting->from, now + 5000.0f) << data.dump();
    const float length = read.lighting->until - read.lighting->from;
    // Near 1e6 neighbouring floats are 0.0625 apart, so the end is rounded and the length can be
    // off by a little; 0.1 covers that.
    ASSERT_GE(length, 20000.0f - 0.1f) << data.dump();
    ASSERT_LE(length, 30000.0f + 0.1f) << data.dump();
    Lamp lamp = lampOfKind(0);
    lightLamp(lamp, read.lighting->index, read.lighting->from, read.lighting->until);
    // The lighting may start up to 5 s after now, so this also draws a lamp whose time has not
    // come yet.
    const float b = lampBrightness(lamp, read.lighting->index, now, false);
    ASSERT_TRUE(b >= 0.0f && b <= 1.0f);
  }
  // Both ways out were walked, not only one.
  EXPECT_GT(taken, 0);
  EXPECT_GT(unreadable, 0);
}

}  // namespace

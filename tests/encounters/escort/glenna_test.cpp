// Glenna's flags and place, and McLeod's health, as the escort reads them: why
// she resets the escort, and how far the fight has come.
#include "encounters/escort/glenna.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscortGlenna, HerFlagsSayWhyTheEscortResets) {
  struct Row {
    std::string name;
    bool dead;
    std::uint64_t flags;
    std::string reason;  // empty: none
    bool waiting;
  };
  // Death is named before waiting, as the dead row has the waiting bit too. Waiting is the bit
  // 0x2000 whatever else is set, but walking back needs the flags to be exactly 0x10: 0x11 gives
  // no reason.
  const Row rows[] = {
      {"walking on", false, 0x1, "", false},
      {"dead", true, 0x2000, "Glenna died", true},
      {"waiting", false, 0x2000 | 0x10, "Glenna is waiting again", true},
      {"waiting among the top bits", false, 0xffff'0000'0000'2000ull, "Glenna is waiting again", true},
      {"walking back", false, 0x10, "Glenna is walking back", false},
      {"walking back's bit among others", false, 0x11, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* reason = tsn::escort::resetReason(row.dead, row.flags);
    // A null pointer means no reason, and a std::string must not be built from one.
    EXPECT_EQ(reason == nullptr ? std::string() : std::string(reason), row.reason);
    EXPECT_EQ(tsn::escort::isWaiting(row.flags), row.waiting);
  }
  // The two points lie 499 and 501 units from the same place, one on each side of the 500 within
  // which a character is not taken for Glenna.
  EXPECT_FALSE(tsn::escort::couldBeGlenna({-4327 + 499, 13687, -5000}));
  EXPECT_TRUE(tsn::escort::couldBeGlenna({-4327 + 501, 13687, -5000}));
}

TEST(EscortGlenna, ProgressReadsMcLeodsHealthOnceHurtElseGlennasWay) {
  using tsn::escort::McLeodReading;
  struct Row {
    std::string name;
    std::optional<McLeodReading> mcLeod;
    std::optional<glm::vec3> glenna;
    bool reads;
    int phase;
    float remaining;
    std::string text;
  };
  // McLeod counts once hurt, even with Glenna present; at full health the road decides. Health of
  // 0 without being dead gives no reading, while dead gives 0. The road's text runs against the
  // remaining share: 1 left reads "Road 0%", whereas McLeod's text shows what is left.
  const Row rows[] = {
      {"McLeod at 40 %", McLeodReading{false, 0.4f}, glm::vec3(0, 0, 0), true, 1, 0.4f, "McLeod 40%"},
      {"McLeod dead", McLeodReading{true, 0}, std::nullopt, true, 1, 0, "McLeod 0%"},
      {"McLeod unhurt, Glenna at her start", McLeodReading{false, 1}, glm::vec3(9218, 22237, -2896), true, 0, 1,
       "Road 0%"},
      {"Glenna at the road's end", std::nullopt, glm::vec3(-1262, 17193, -4675), true, 0, 0, "Road 100%"},
      {"nobody", McLeodReading{false, 0}, std::nullopt, false, 0, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<tsn::Reading> reading = tsn::escort::escortProgress(row.mcLeod, row.glenna);
    ASSERT_EQ(reading.has_value(), row.reads);
    if (!reading) continue;
    EXPECT_EQ(reading->phase, row.phase);
    EXPECT_NEAR(reading->remaining, row.remaining, 1e-5f);
    EXPECT_EQ(reading->text, row.text);
  }
}

}  // namespace

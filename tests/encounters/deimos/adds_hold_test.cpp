// The adds' hold: an add takes from us once, from 90% health down, only while
// we stand alive in the realm; its death lets go of what it held and is told to
// the squad once; a relay of a death already seen changes nothing more; the
// Thief's and the Drunkard's holds reach our input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deimos_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

// The adds stand on the arena side, 600 units from the boss spot, in every test here. Where we
// stand decides a hold, so only our own position is moved.
constexpr glm::vec3 kAddsAt = kArena + glm::vec3{-600.0f, 0.0f, 0.0f};

class DeimosAddsTest : public DeimosTest {
 public:
  // Brings the fight to its first frame after the pull, then drains the log, so that a test's
  // later linesSince() returns only what its own steps wrote.
  void pulled() {
    view().npc(900, kBossSpecies, kArena);
    view().publish();
    pull();
    frame();
    linesSince();
  }
  // The add's index picks both its species and its id (910 + add). Health is a fraction of 1000,
  // so 0.9 becomes 900 of 1000. The reference stays usable after publishing, which lets a test
  // change the add's state between frames.
  FakeCharacter& addOf(int add, float health) {
    FakeCharacter& npc = view().npc(910 + static_cast<std::uint32_t>(add), kAddSpecies[static_cast<std::size_t>(add)], kAddsAt);
    npc.setHealth(health * 1000.0f, 1000.0f);
    view().publish();
    return npc;
  }
  // Moves our own character 1500 units off the realm's centre at the realm's height, and publishes
  // again so the next frame reads the new place.
  void toRealm() {
    view().player().agent.position = {kRealm.x + 1500.0f, kRealm.y, kRealm.z};
    view().publish();
  }
};

TEST_F(DeimosAddsTest, AnAddTakesFromNinetyPercentWhileWeAreInTheRealm) {
  struct Case {
    const char* name;
    float health;  // below 0: no health record
    bool inRealm;
    bool takes;
  };
  // The limit is inclusive: 900 of 1000 takes, 901 does not. The arena row must stay last, because
  // the steps after the loop carry on in the world it leaves behind, with the Gambler at 85% and
  // still untaken.
  const Case cases[] = {
      {"at 90% exactly", 0.9f, true, true},
      {"at 90.1%", 0.901f, true, false},
      {"no health record: as at 0", -1.0f, true, true},
      {"at 85% on the arena", 0.85f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    pulled();
    if (c.inRealm) toRealm();
    FakeCharacter& gambler = addOf(GamblerAdd, c.health);
    // Has to follow addOf, which writes the health first; the null pointer then leaves the add
    // with no record to read.
    if (c.health < 0.0f) gambler.put<void*>(0x3E8, nullptr);
    frame();
    EXPECT_EQ(deimos().addsHold.state[GamblerAdd], c.takes ? AddsHold::Holding : AddsHold::Untaken);
    const std::vector<std::string> lines = linesSince();
    EXPECT_EQ(has(lines, "Deimos: the Gambler takes from us"), c.takes);
    EXPECT_EQ(has(lines, "NOTE  The Gambler shuffled your skills!"), c.takes);
  }
  // Taken up to the realm at last, the Gambler takes at once, and only once.
  toRealm();
  frame();
  EXPECT_EQ(deimos().addsHold.state[GamblerAdd], AddsHold::Holding);
  EXPECT_THAT(linesSince(), Contains("Deimos: the Gambler takes from us"));
  // The check above drained the log, so a line found after this frame could only be a second
  // taking.
  frame();
  EXPECT_THAT(linesSince(), Not(Contains("Deimos: the Gambler takes from us")));
}

TEST_F(DeimosAddsTest, TheThiefDyingWhileHoldingUsGivesBackAndLetsGoOfSlot13) {
  pulled();
  toRealm();
  FakeCharacter& thief = addOf(ThiefAdd, 0.5f);
  frame();
  ASSERT_TRUE(deimos().addsHold.holds(ThiefAdd));
  std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("NOTE  The Thief stole your interface!"));
  EXPECT_THAT(lines, Contains("Input held: 0 blocked, 0 swapped, 0 held, 0 remapped, 1 toggled."));
  thief.setState(1);
  frame();
  lines = linesSince();
  EXPECT_THAT(lines, Contains("Deimos Thief seen dying"));
  EXPECT_THAT(lines, Contains("Deimos: the Thief gives back what it took"));
  EXPECT_THAT(lines, Contains("Input released."));
  EXPECT_EQ(deimos().addsHold.state[ThiefAdd], AddsHold::GivenBack);
  ASSERT_EQ(inbox_.relaysSent.size(), 1u);
  EXPECT_EQ(inbox_.relaysSent[0], (server::Relayed{"add death", {{"add", 0}}}));

  // The win sets the holds back but the dead stay dead: the Thief never takes again.
  deimos().onWon();
  // Untaken alone would allow a new hold. The dead flag, which outlives the win, is what makes
  // take() refuse.
  EXPECT_EQ(deimos().addsHold.state[ThiefAdd], AddsHold::Untaken);
  EXPECT_TRUE(deimos().addsHold.dead[ThiefAdd]);
  EXPECT_FALSE(deimos().addsHold.take(ThiefAdd));
}

TEST_F(DeimosAddsTest, AnAddDyingUntakenNeverTakes) {
  pulled();
  FakeCharacter& drunkard = addOf(DrunkardAdd, 0.5f);
  drunkard.setState(1);
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos Drunkard seen dying"));
  toRealm();
  // Standing up again at 50% health with us in the realm, the Drunkard meets the conditions for
  // taking; only the remembered death holds it back.
  drunkard.setState(0);
  frames(3);
  EXPECT_EQ(deimos().addsHold.state[DrunkardAdd], AddsHold::Untaken);
  EXPECT_THAT(linesSince(), Not(Contains("Deimos: the Drunkard takes from us")));
}

TEST_F(DeimosAddsTest, TwoCopiesSeeingADeathEachTellItOnce) {
  struct Case {
    const char* name;
    json data;
    bool dies;
  };
  // Valid adds are 0 to 2, so 3 and -1 fall just outside either end, while 2 repeats a death this
  // copy has already seen.
  const Case cases[] = {
      {"the other copy's relay, after our own sight", {{"add", 2}}, false},
      {"an add that is not one", {{"add", 3}}, false},
      {"negative", {{"add", -1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    pulled();
    addOf(DrunkardAdd, 0.5f).setState(1);
    frame();
    // Exactly one in each row, so freshWorld() must also clear the relays sent by the row before.
    ASSERT_EQ(inbox_.relaysSent.size(), 1u);
    EXPECT_EQ(inbox_.relaysSent[0], (server::Relayed{"add death", {{"add", 2}}}));
    linesSince();
    inbox_.relays.push_back({"add death", c.data});
    frame();
    const std::vector<std::string> lines = linesSince();
    EXPECT_THAT(lines, Not(Contains("Deimos Drunkard heard dying")));
    EXPECT_EQ(inbox_.relaysSent.size(), 1u) << "a heard death is not told again";
  }
  // Heard before seen: the relay kills it here, and our own sight then tells nobody.
  freshWorld();
  pulled();
  FakeCharacter& drunkard = addOf(DrunkardAdd, 0.5f);
  inbox_.relays.push_back({"add death", {{"add", 2}}});
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos Drunkard heard dying"));
  // The relay has already marked the add dead, so seeing the same death afterwards must send
  // nothing.
  drunkard.setState(1);
  frame();
  EXPECT_THAT(inbox_.relaysSent, IsEmpty());
}

TEST_F(DeimosAddsTest, TheDrunkardHoldingUsSwapsThreePairs) {
  pulled();
  toRealm();
  addOf(DrunkardAdd, 0.5f);
  frame();
  const std::vector<std::string> lines = linesSince();
  EXPECT_THAT(lines, Contains("NOTE  Deliver the cursed drink."));
  // No green was taken before this hold, so the maze is poured for our own player only: one
  // player, and our id 7 alone within.
  EXPECT_THAT(lines, Contains("WARN  Deimos: the Drunkard pours with nothing prepared, for us alone"));
  EXPECT_THAT(lines, Contains("Deimos: the Drunkard's maze stands, for 1 players"));
  EXPECT_THAT(lines, Contains("Input held: 0 blocked, 3 swapped, 0 held, 0 remapped, 0 toggled."));
  EXPECT_THAT(deimos().drunkard.within, ElementsAre(7u));
}

}  // namespace

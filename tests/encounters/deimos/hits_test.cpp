// A star against our own character: a hit written into the combat log and a
// life with its stun, or the floating text of a block or an evade; a second hit
// while protected is written as protected and costs nothing; another level is
// untouched. The stun holds most keys and both buttons for a second and then
// lets go once; a hazard character toggles slot 7; a paired star strikes 2000 ms
// after it left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deimos_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kHeldByStun[] =
    "Input held: 12 blocked, 0 swapped, 0 held, 0 remapped, 0 toggled, both buttons withheld.";

class DeimosHitsTest : public DeimosTest {
 public:
  void pulledWithDeimos() {
    view().npc(900, deimos::kBossSpecies, kArena);
    view().publish();
    pull();
    frame();
    linesSince();
    hitsSince();
  }
  // A star about to strike where the player stands (or at another height).
  void starAtPlayer(float z = 0.0f) {
    glm::vec3 at{view().player().agent.position.x, view().player().agent.position.y, view().player().agent.position.z};
    if (z != 0.0f) at.z = z;
    deimos().stars.add(at, {1.0f, 0.0f}, -deimos::kStarStrikesMs);
  }
};

TEST_F(DeimosHitsTest, AStarHitsUnlessAvoided) {
  struct Case {
    const char* name;
    std::uint32_t blockEffect;  // 0 none
    bool dodging;
    std::vector<std::string> hits;
    const char* floating;
    bool lifeLost;
  };
  const Case cases[] = {
      {"nothing avoided", 0, false, {"1715408 900 7 result 0"}, "Stunned!", true},
      {"a block", 29288, false, {}, "Blocked!", false},
      {"a dodge", 0, true, {}, "Evaded!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    if (c.blockEffect != 0) view().ownEffects.add(c.blockEffect, 0, 1);
    if (c.dodging) view().ownActions.use(0, 108);
    view().publish();
    pulledWithDeimos();
    starAtPlayer();
    frame();
    EXPECT_EQ(hitsSince(), c.hits);
    EXPECT_EQ(deimos().lives.floatingText, c.floating);
    EXPECT_EQ(deimos().lives.current, c.lifeLost ? 2.0f : 3.0f);
    const std::vector<std::string> lines = linesSince();
    if (c.lifeLost) {
      EXPECT_THAT(lines, Contains("MISS  Hit by a star."));
      EXPECT_THAT(lines, Contains(kHeldByStun));
      EXPECT_EQ(deimos().stunLeft, 1000.0f);
    } else {
      EXPECT_THAT(lines, Contains(fmt::format("Deimos: a star {}", c.blockEffect != 0 ? "blocked" : "evaded")));
      EXPECT_TRUE(deimos().inputHeld == false);
    }
  }
}

TEST_F(DeimosHitsTest, ASecondHitWhileProtectedIsWrittenAsSuchAndTheStunLetsGoOnce) {
  pulledWithDeimos();
  starAtPlayer();
  frame();
  ASSERT_EQ(hitsSince(), (std::vector<std::string>{"1715408 900 7 result 0"}));
  ASSERT_TRUE(deimos().inputHeld);

  frames(31);  // ~500 ms on
  linesSince();
  starAtPlayer();
  frame();
  EXPECT_EQ(hitsSince(), (std::vector<std::string>{"1715408 900 7 result 6"}));
  EXPECT_EQ(deimos().lives.current, 2.0f);

  // A star on another level passes us by.
  starAtPlayer(deimos::kRealmFloorZ);
  frame();
  EXPECT_THAT(hitsSince(), IsEmpty());

  // A second after the loss the keys come back, with one line.
  frames(40);
  std::vector<std::string> lines = linesSince();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Input released."), 1);
  EXPECT_FALSE(deimos().inputHeld);
  frames(5);
  EXPECT_THAT(linesSince(), Not(Contains("Input released.")));
}

TEST_F(DeimosHitsTest, ALifeIsRefusedBeforeThePullAndAfterTheWin) {
  EXPECT_FALSE(deimos().loseLife("Hit by a test."));
  EXPECT_EQ(deimos().stunLeft, 0.0f);
  EXPECT_TRUE(deimos().lives.floatingText.empty());
  pulledWithDeimos();
  deimos().win();
  EXPECT_FALSE(deimos().loseLife("Hit by a test."));
  EXPECT_EQ(deimos().stunLeft, 0.0f);
  EXPECT_EQ(deimos().lives.current, 3.0f);
}

TEST_F(DeimosHitsTest, OnceTheLivesRunOutHitsAreNoLongerWritten) {
  pulledWithDeimos();
  deimos().failed = true;
  starAtPlayer();
  frame();
  EXPECT_THAT(hitsSince(), IsEmpty());
}

TEST_F(DeimosHitsTest, AHazardCharacterTogglesSlotSeven) {
  pulledWithDeimos();
  FakeCharacter& add = view().npc(950, deimos::kWideHazardSpecies, kArena + glm::vec3{400.0f, 0.0f, 0.0f});
  view().publish();
  frame();
  EXPECT_THAT(linesSince(), Contains("Input held: 0 blocked, 0 swapped, 0 held, 0 remapped, 1 toggled."));
  ASSERT_EQ(deimos().hazardZones.zones.size(), 1u);
  // Dead, it holds nothing.
  add.setState(1);
  frames(2);
  EXPECT_THAT(linesSince(), Contains("Input released."));
}

TEST_F(DeimosHitsTest, APairedStarStrikesTwoSecondsAfterItLeft) {
  pulledWithDeimos();
  FakeCharacter& player = view().player();
  playEffect(kStarLeaves, effectOn(&player));
  frame();
  clockBack(80.0f);
  FakeCharacter landing(60);
  landing.agent.position = {player.agent.position.x + 300.0f, player.agent.position.y, player.agent.position.z};
  playEffect(kStarLands, effectOn(&landing));
  frame(0.0f);
  ASSERT_EQ(deimos().stars.stars.size(), 1u);
  const float age = deimos().stars.stars[0].age;
  EXPECT_GE(age, 80.0f);
  // 1920 ms later it strikes, not before.
  deimos().stars.stars[0].age = 80.0f;
  frame(1919.0f);
  frame(1.0f);
  EXPECT_THAT(hitsSince(), IsEmpty());
  frame(0.0f);
  EXPECT_THAT(hitsSince(), ElementsAre("1715408 900 7 result 0"));
}

TEST_F(DeimosHitsTest, TheWinAndAResetLetGoOfTheKeysAndTheStars) {
  struct Case {
    const char* name;
    bool win;  // else a reset
  };
  const Case cases[] = {{"the win", true}, {"a reset", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    pulledWithDeimos();
    starAtPlayer();
    frame();
    ASSERT_TRUE(deimos().inputHeld);
    deimos().stars.add(kArena, {1.0f, 0.0f}, 0.0f);
    deimos().starStarts.push_back({kArena.x, kArena.y, kArena.z, 0.0f});
    linesSince();
    if (c.win) {
      deimos().win();
    } else {
      deimos().reset();
    }
    EXPECT_FALSE(deimos().inputHeld);
    EXPECT_EQ(deimos().stunLeft, 0.0f);
    EXPECT_TRUE(deimos().stars.stars.empty());
    EXPECT_TRUE(deimos().starStarts.empty());
    EXPECT_THAT(linesSince(), Contains("Input released."));
    // After the win the lives stay as they fell; a reset fills them again.
    EXPECT_EQ(deimos().lives.current, c.win ? 2.0f : 3.0f);
    frame();
    EXPECT_THAT(linesSince(), Not(Contains("Input released."))) << "released once";
  }
}

TEST_F(DeimosHitsTest, WhileLeavingTheGadgetsAreStillPlaced) {
  gadgets::GadgetSnapshot eye;
  eye.agentId = 77;
  eye.stateSum = 33047;
  eye.stateValue = 12;
  eye.position = deimos::kEyeRestPoint;
  gadgetsShown().push_back(eye);
  deimos().leaving = true;
  frame();
  ASSERT_EQ(movesAsked().size(), 1u);
  EXPECT_EQ(movesAsked()[0].position, deimos::kEyeRestPoint);
  EXPECT_FALSE(deimos().clock.start.has_value()) << "no update while leaving";
}

}  // namespace

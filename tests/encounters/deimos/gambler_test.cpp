// The Gambler: the shuffles every copy deals from the green's engine, the take
// with and without a prepared green, the dice picked up in the fake game, the
// keys' staggered remaps, and the throw that comes back from the pool, from a
// failed job, or from a stopped pool.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/thread_pool.h"
#include "encounters/deimos/eye_greens.h"
#include "encounters/deimos/gambler.h"
#include "encounters/deimos/deimos_fixture.h"
#include "fixtures/counted_allocations.h"
#include "fixtures/deimos_dice_check.h"
#include "framework/shared_engine.h"
#include "game/input_hold.h"
#include "physics/bullet.h"

namespace tsn::testing::deimos_test {
namespace {

using deimos::Gambler;
using deimos::Shuffle;
using deimos::ThrownDie;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// How many outputs took the engine from one state to the other; 0 past the limit.
int outputsBetween(std::mt19937 from, const std::mt19937& to, int limit) {
  // The state is compared before each step, so equal engines give 0, the same answer as a state
  // not found. A caller that expects draws must therefore insist on more than 0.
  for (int n = 0; n <= limit; ++n) {
    if (from == to) return n;
    from();
  }
  return 0;
}

// Looks only for a key in its own slot, not for a proper permutation: {1, 0, 3, 2, 0} passes
// although 0 stands twice, while {0, 0, 1, 4, 2} fails at slot 0.
bool deranged(const Shuffle& s) {
  for (int i = 0; i < 5; ++i) {
    if (s[static_cast<std::size_t>(i)] == i) return false;
  }
  return true;
}

// Equality is exact over every recorded position and rotation, with no tolerance, because a throw
// must come out the same wherever it is computed. The rest time is compared by its bits, so 0 and
// -0 would differ.
bool sameDice(const std::vector<ThrownDie>& a, const std::vector<ThrownDie>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].face != b[k].face || a[k].restBasis != b[k].restBasis || a[k].positions != b[k].positions ||
        a[k].rotations != b[k].rotations || std::bit_cast<std::uint32_t>(a[k].restMs) != std::bit_cast<std::uint32_t>(b[k].restMs)) {
      return false;
    }
  }
  return true;
}

TEST(DeimosDerange, NoKeyKeepsItsOwnSlotAndEachAttemptDrawsFour) {
  for (std::uint32_t seed = 0; seed < 10'000; ++seed) {
    std::mt19937 engine(seed);
    const std::mt19937 before = engine;
    const Shuffle s = deimos::derange(engine);
    ASSERT_TRUE(deranged(s)) << seed;
    // 44 of the 120 orders of five keys leave none in place, so a fair deal needs under three
    // attempts on average. The limit of 400 outputs leaves room for a hundred attempts, and a
    // count not divisible by 4 would mean an attempt of another length.
    const int drawn = outputsBetween(before, engine, 400);
    ASSERT_GT(drawn, 0) << seed;
    ASSERT_EQ(drawn % 4, 0) << seed;
    // Dealing again from the saved state must give the same shuffle: it may depend on nothing but
    // the engine, or the copies would disagree.
    std::mt19937 again = before;
    ASSERT_EQ(deimos::derange(again), s) << seed;
  }
}

TEST(DeimosGamblersGreen, DealtAndDrawnAsPythonDealsThem) {
  for (const DiceVector& v : kDiceThrows) {
    Gambler gambler;
    // A new Gambler for each vector, so no deal leans on the one before. Only the first v.players
    // of the ids take part, and the roll picks the shared engine.
    gambler.takeGreen({v.ids.begin(), v.ids.begin() + v.players}, sharedEngine(deimos::kGamblerUse, v.roll));
    expectDealtAsPython(gambler, v);
  }
}

class GamblerTest : public DeimosTest {
 public:
  void SetUp() override {
    DeimosTest::SetUp();
    bullet::start();
  }
  // Undoes the set-up in reverse. The fixture's gambler is destroyed only after this method, so it
  // is reset here while the physics still runs.
  void TearDown() override {
    gambler.reset();
    bullet::stop();
    DeimosTest::TearDown();
  }
  // Dice laid by hand, each face at its place round the centre, still from the start.
  void layDice(std::vector<std::pair<int, glm::vec3>> laid, float restMs) {
    // Dropping the job keeps a later update from replacing the laid dice with a finished throw.
    // Each die gets a single position and rotation, so it lies still. With throwShown false, the
    // next update shows the dice and starts their clock, from which restMs counts.
    gambler.throwJob = {};
    std::vector<ThrownDie> dice;
    for (const auto& [face, at] : laid) {
      ThrownDie& die = dice.emplace_back();
      die.face = face;
      die.positions = {at};
      die.rotations = {{0.0f, 0.0f, 0.0f, 1.0f}};
      die.restMs = restMs;
    }
    gambler.thrown = std::move(dice);
    // Sized from the stored throw, since dice has been moved from by now. There must be one flag
    // for each die.
    gambler.pickedUp.assign(gambler.thrown->size(), false);
    gambler.throwShown = false;
  }
  void standAt(FakeCharacter& character, const glm::vec3& at) { character.agent.position = {at.x, at.y, at.z}; }

  Gambler gambler;
};

TEST_F(GamblerTest, TheGreenDealsEachPlayerInTurnFromOneEngine) {
  const std::mt19937 engine = sharedEngine(deimos::kGamblerUse, 1);
  gambler.takeGreen({3, 9}, engine);
  ASSERT_TRUE(gambler.prepared.has_value());
  EXPECT_THAT(gambler.prepared->players, ElementsAre(3u, 9u));
  EXPECT_EQ(gambler.prepared->shuffles.at(3), (Shuffle{3, 0, 1, 4, 2}));
  EXPECT_EQ(gambler.prepared->shuffles.at(9), (Shuffle{3, 2, 4, 1, 0}));
  EXPECT_THAT(gambler.dice, ElementsAre(1, 2, 3, 4, 5, 1, 2, 3, 4, 5));
  // At four outputs an attempt, player 3 was dealt at the first attempt and player 9 at the sixth.
  // The second deal carries on from where the first left the engine.
  EXPECT_EQ(outputsBetween(engine, gambler.engine, 100), 28) << "4 draws, then 24 more";
  EXPECT_THAT(linesSince(), Contains("Deimos: the Gambler's green takes 2 players, 10 dice to throw"));

  // A twice-listed player is dealt again, the later shuffle standing, and throws five more dice.
  gambler.takeGreen({3, 3}, engine);
  EXPECT_EQ(gambler.prepared->shuffles.size(), 1u);
  // This is the shuffle player 9 got above: a deal follows from the place in the list and the
  // engine's state, not from the player's id.
  EXPECT_EQ(gambler.prepared->shuffles.at(3), (Shuffle{3, 2, 4, 1, 0}));
  EXPECT_EQ(gambler.dice.size(), 10u);
}

TEST_F(GamblerTest, TheTakeUsesWhatTheGreenDealtAndOursFromTheDeviceOtherwise) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> green;  // none dealt when empty
    bool dealt;
    std::uint32_t us;
    std::vector<std::uint32_t> shuffled;
    std::size_t dice;
    bool warned;
  };
  // Whoever takes is shuffled even if the green did not hold them, but the dice stay those of the
  // green: 3 and 9 with us as 7 make three shuffles and still ten dice. With nothing prepared
  // there are five dice, even when our id is 0 and nobody is shuffled.
  const Case cases[] = {
      {"we were in the green", {3, 7}, true, 7, {3, 7}, 10, false},
      {"we were not in the green", {3, 9}, true, 7, {3, 7, 9}, 10, false},
      {"nothing prepared", {}, false, 7, {7}, 5, true},
      {"nothing prepared and no id of ours", {}, false, 0, {}, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gambler.reset();
    if (c.dealt) gambler.takeGreen(c.green, sharedEngine(deimos::kGamblerUse, 1));
    // Reads away the green's lines, so that the checks below see only those of the take.
    linesSince();
    gambler.take(kArena, c.us, 1000.0f);
    EXPECT_TRUE(gambler.active);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, shuffle] : gambler.shuffles) {
      ids.push_back(id);
      EXPECT_TRUE(deranged(shuffle)) << id;
      if (c.dealt && gambler.prepared->shuffles.count(id) != 0) {
        EXPECT_EQ(shuffle, gambler.prepared->shuffles.at(id));
      }
    }
    // Compared in the order the shuffles are walked, which must be by rising id: 7, added by the
    // take, comes between 3 and 9.
    EXPECT_EQ(ids, c.shuffled);
    EXPECT_EQ(gambler.dice.size(), c.dice);
    const std::vector<std::string> lines = linesSince();
    EXPECT_EQ(has(lines, "WARN  Deimos: the Gambler takes with nothing prepared, from us alone"), c.warned);
    EXPECT_TRUE(has(lines, fmt::format("Deimos: the Gambler shuffles {} players' skills", c.shuffled.size())));
    // One update must be enough to have the dice and show them, since no pool was started to throw
    // them elsewhere.
    gambler.update(1016.0f);
    ASSERT_TRUE(gambler.thrown.has_value()) << "the pool is stopped: thrown here";
    EXPECT_EQ(gambler.thrown->size(), c.dice);
    EXPECT_TRUE(gambler.throwShown);
    EXPECT_THAT(linesSince(), Contains(fmt::format("Deimos: the Gambler throws {} dice", c.dice)));
  }
}

TEST_F(GamblerTest, DiceArePickedUpOnceRestingByTheFirstPlayerWhoseSlotTheyBringHome) {
  FakeCharacter& other = view().add(9, kArena);
  FakeCharacter& dead = view().add(4, kArena);
  dead.setState(1);
  view().publish();
  FakeCharacter& us = view().player();
  gambler.take(kArena, 7, 0.0f);
  // Set by hand so that every pick-up is known. A die of face f brings home slot f - 1: for player
  // 7 a 1 turns {3, 0, 1, 4, 2} into {0, 0, 1, 4, 2}. The 3 it replaces is not swapped elsewhere,
  // so a value may stand twice until the rest are home.
  gambler.shuffles = {{4, {1, 0, 3, 2, 0}}, {7, {3, 0, 1, 4, 2}}, {9, {1, 0, 4, 2, 3}}};
  // The dice lie 200 apart, and each stop must reach one die only: if the fourth stop reached the
  // fifth die too, pickUp would return true a stop early.
  auto place = [](int k) { return glm::vec3{200.0f * static_cast<float>(k), 500.0f, -20.0f}; };
  layDice({{1, place(0)}, {2, place(1)}, {3, place(2)}, {4, place(3)}, {5, place(4)}, {4, place(5)}}, 100.0f);
  auto at = [&](int k) { return kArena + place(k); };

  standAt(us, at(0));
  EXPECT_FALSE(gambler.pickUp(7, 500.0f)) << "not shown yet";
  EXPECT_FALSE(gambler.pickedUp[0]);
  // This update shows the throw and starts its clock at 500. With a rest time of 100 the dice can
  // be taken from 600 on, so 599 is still too early.
  gambler.update(500.0f);
  EXPECT_FALSE(gambler.pickUp(7, 599.0f)) << "still rolling";
  EXPECT_FALSE(gambler.pickedUp[0]);
  EXPECT_FALSE(gambler.pickUp(7, 600.0f));
  EXPECT_TRUE(gambler.pickedUp[0]);
  EXPECT_EQ(gambler.shuffles.at(7), (Shuffle{0, 0, 1, 4, 2}));
  EXPECT_THAT(linesSince(), Contains("Deimos: 7 picked up a 1"));
  for (int k = 1; k < 4; ++k) {
    standAt(us, at(k));
    EXPECT_FALSE(gambler.pickUp(7, 700.0f)) << k;
    EXPECT_TRUE(gambler.pickedUp[static_cast<std::size_t>(k)]) << k;
  }
  standAt(us, at(4));
  // True is returned only by the call that brings our last displaced slot home, not for each die
  // taken.
  EXPECT_TRUE(gambler.pickUp(7, 700.0f)) << "the fifth slot home";
  EXPECT_EQ(gambler.shuffles.at(7), deimos::kUnshuffled);
  EXPECT_FALSE(gambler.pickUp(7, 716.0f)) << "only once";

  // Our slot 3 is home: the last die waits for another whose slot it brings home,
  // never for the dead, nor one on the other level.
  standAt(us, at(5));
  standAt(dead, at(5));
  // Right above or below the die in x and y but 6000 away in height, so a test of flat distance
  // alone would wrongly let player 9 take it. Player 4 also has slot 3 displaced and is passed
  // over only for being dead.
  standAt(other, at(5) + glm::vec3{0.0f, 0.0f, -6000.0f});
  EXPECT_FALSE(gambler.pickUp(7, 800.0f));
  EXPECT_FALSE(gambler.pickedUp[5]);
  standAt(other, at(5) + glm::vec3{10.0f, 0.0f, 0.0f});
  // Player 9 takes the die, 10 away from it, yet the answer is false, as it speaks only of our own
  // slots. The 4 sets slot 3 of {1, 0, 4, 2, 3} to 3.
  EXPECT_FALSE(gambler.pickUp(7, 816.0f));
  EXPECT_TRUE(gambler.pickedUp[5]);
  EXPECT_EQ(gambler.shuffles.at(9), (Shuffle{1, 0, 4, 3, 3}));
  EXPECT_EQ(gambler.shuffles.at(4), (Shuffle{1, 0, 3, 2, 0}));
}

TEST_F(GamblerTest, EachKeyIsRemappedOnceItsRowHasSettled) {
  gambler.take(kArena, 7, 1000.0f);
  gambler.shuffles[7] = {3, 0, 1, 4, 2};
  struct Case {
    float sinceTake;
    std::vector<input_binds::SlotPair> remapped;
  };
  // Each pair is 8 plus the key's slot and 8 plus the value it holds: slot 0 holding 3 gives {8,
  // 11}. The order of settling follows the value, not the slot: 0 at 550 ms, 1 by 700, 2 and 3 by
  // 909, and 4 at 910. A key not yet settled counts as in its own slot and gets no pair.
  const Case cases[] = {
      {0.0f, {}},
      {549.0f, {}},
      {550.0f, {{9, 8}}},
      {700.0f, {{9, 8}, {10, 9}}},
      {909.0f, {{8, 11}, {9, 8}, {10, 9}, {12, 10}}},
      {910.0f, {{8, 11}, {9, 8}, {10, 9}, {11, 12}, {12, 10}}},
  };
  for (const Case& c : cases) {
    const std::optional<Shuffle> now = gambler.shuffleNow(7, 1000.0f + c.sinceTake);
    ASSERT_TRUE(now.has_value());
    // A new request for each case, as the pairs are added to what it already holds.
    input_hold::HoldRequest request;
    Gambler::addRemaps(*now, request);
    EXPECT_EQ(request.remapped, c.remapped) << c.sinceTake;
  }
  EXPECT_FALSE(gambler.shuffleNow(9, 5000.0f).has_value()) << "not taken";
  gambler.reset();
  EXPECT_FALSE(gambler.shuffleNow(7, 5000.0f).has_value()) << "not active";
}

TEST_F(GamblerTest, TheThrowIsTheSameFromThePoolFromAFailedJobAndInPlace) {
  const std::mt19937 engine = sharedEngine(deimos::kGamblerUse, 1);
  // The throw takes the engine as the two players' derangements left it.
  std::mt19937 here = engine;
  // The results are thrown away: the two calls only move the engine on past both deals, as
  // takeGreen does for its two players.
  deimos::derange(here);
  deimos::derange(here);
  const std::vector<ThrownDie> expected = Gambler::simulateThrow({1, 2, 3, 4, 5, 1, 2, 3, 4, 5}, here);

  thread_pool::start();
  gambler.takeGreen({3, 9}, engine);
  // Polls, because a finished job is collected only in update. It gives up after 2000 waits of 10
  // ms, about 20 seconds.
  for (int i = 0; i < 2000 && !gambler.thrown; ++i) {
    gambler.update(0.0f);
    if (!gambler.thrown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stopped before the assertion, which returns from the test when it fails and would otherwise
  // leave the pool running. The cases below need it stopped as well.
  thread_pool::stop();
  ASSERT_TRUE(gambler.thrown.has_value());
  EXPECT_TRUE(sameDice(*gambler.thrown, expected)) << "from the pool";

  // The new green must also drop the throw already held, or the checks would pass on the old dice.
  // The job goes to a stopped pool, so update has to throw here, from the engine as the deals left
  // it, and without a warning of failure.
  gambler.takeGreen({3, 9}, engine);
  gambler.update(0.0f);
  ASSERT_TRUE(gambler.thrown.has_value());
  EXPECT_TRUE(sameDice(*gambler.thrown, expected)) << "the stopped pool dropped it";
  EXPECT_THAT(linesSince(), Not(Contains(HasSubstr("failed"))));

  gambler.takeGreen({3, 9}, engine);
  // A promise that holds an exception takes the place of the job: get on its future rethrows it,
  // and update must catch that, give its text in the warning and still produce the same dice.
  std::promise<std::vector<ThrownDie>> failing;
  failing.set_exception(std::make_exception_ptr(std::runtime_error("out of room")));
  gambler.throwJob = failing.get_future();
  gambler.update(0.0f);
  ASSERT_TRUE(gambler.thrown.has_value());
  EXPECT_TRUE(sameDice(*gambler.thrown, expected)) << "the job threw";
  EXPECT_THAT(linesSince(), Contains("WARN  Deimos: the Gambler's throw failed (out of room); it is thrown here instead"));
}

// The dice at rest in the realm, a squad member's slots still displaced: each
// frame looks for pick-ups and lays the instances again, in the room kept.
TEST_F(GamblerTest, AnIdleFrameWithTheDiceAtRestAllocatesNothing) {
  view().add(9, kRealm + glm::vec3{2000.0f, 0.0f, 0.0f});
  view().publish();
  pull();
  Gambler& g = deimos().gambler;
  g.takeGreen({7, 9}, sharedEngine(deimos::kGamblerUse, 1));
  g.take(kRealm, 7, deimos().fightMs());
  // Three frames for the throw to be made and shown, as the start time moved below is set only
  // once it is shown.
  frames(3);
  ASSERT_TRUE(g.throwShown);
  // Puts the start of the throw ten seconds back, so the dice are already at rest in the next
  // frame.
  g.throwStartMs -= 10'000.0f;
  // One round of drawing and a few frames before the count starts, so that storage which grows on
  // first use has its size by then.
  for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  frames(3);
  const long before = testing::allocationsSoFar();
  for (int i = 0; i < 30; ++i) {
    frame();
    for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  }
  EXPECT_EQ(testing::allocationsSoFar(), before);
  // Had a die been taken, the later frames would have had less to search and the count would not
  // be that of an idle frame.
  EXPECT_EQ(std::count(g.pickedUp.begin(), g.pickedUp.end(), true), 0);
}

}  // namespace
}  // namespace tsn::testing::deimos_test

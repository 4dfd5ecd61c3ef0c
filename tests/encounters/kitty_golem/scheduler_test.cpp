// The golem's scheduler with a seeded engine: which entries are picked when, by
// channel, priority, cooldown, picks and the golem's health; how a wave places
// its items over its stagger and into the combat log; and when waves go.
#include "encounters/kitty_golem/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "encounters/kitty_golem/golem_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::IsEmpty;
using ::testing::Pair;
using tsn::Area;
using tsn::kitty_golem::AttackEntry;
using tsn::kitty_golem::ChannelWaits;
using tsn::kitty_golem::pickAttacks;
using tsn::testing::FakeAttack;

class SchedulerTest : public tsn::testing::GolemTest {
 protected:
  // An attack whose circles land far from the player, so the waves cost nothing.
  std::shared_ptr<FakeAttack> harmlessAttack(std::int32_t channel = 1, std::int32_t priority = 0) {
    auto attack = addAttack();
    attack->values.timing.channel = channel;
    attack->values.timing.priority = priority;
    attack->place = [](const tsn::kitty_golem::Wave&, std::int32_t, const tsn::kitty_golem::Placing& placing) {
      return std::vector<Area>{Area::circle(placing.centre - glm::vec3(3000.0f, 0.0f, 0.0f), 50.0f)};
    };
    return attack;
  }
  // One scheduling round over the list.
  const std::vector<AttackEntry*>& pick(float healthPercent = 100.0f) {
    pickAttacks(golem_.attacks, waits_, healthPercent, golem_.engine, picked_);
    return picked_;
  }
  // One with every channel free.
  const std::vector<AttackEntry*>& pickWithChannelsFree(float healthPercent = 100.0f) {
    for (auto& [channel, wait] : waits_) wait = 0.0f;
    for (AttackEntry& entry : golem_.attacks) entry.cooldownMs = 0.0f;
    return pick(healthPercent);
  }

  ChannelWaits waits_;
  std::vector<AttackEntry*> picked_;
};

// ---------------------------------------------------------------------------
// Picks
// ---------------------------------------------------------------------------

TEST_F(SchedulerTest, AChannelsFirstPickComesASecondIntoTheFight) {
  harmlessAttack();
  setInCombat(true);
  frames(10, 100);
  EXPECT_THAT(golem_.waves, IsEmpty());
  EXPECT_FLOAT_EQ(golem_.channelWaits.at(1), 100.0f);
  frame(100);
  ASSERT_EQ(golem_.waves.size(), 1u);
  EXPECT_EQ(golem_.attacks[0].picks, 1);
  // Picked waves advance in their own frame: the first item is down at once.
  EXPECT_FLOAT_EQ(golem_.waves[0].elapsedMs, 100.0f);
  EXPECT_EQ(golem_.waves[0].items.size(), 1u);
}

TEST_F(SchedulerTest, ReadyChannelsPickInAscendingOrder) {
  auto second = harmlessAttack(2);
  auto first = harmlessAttack(1);
  setInCombat(true);
  frames(11, 100);
  ASSERT_EQ(golem_.waves.size(), 2u);
  EXPECT_EQ(golem_.waves[0].attack, first);
  EXPECT_EQ(golem_.waves[1].attack, second);
}

TEST_F(SchedulerTest, TheHighestPriorityOfAChannelGoesAndATieIsPickedAtRandom) {
  harmlessAttack(1, 0);
  harmlessAttack(1, 1);
  harmlessAttack(1, 0);
  harmlessAttack(1, 1);
  pick();  // enters the channel
  std::map<int, int> picked;
  for (int round = 0; round < 2000; ++round) {
    const auto picks = pickWithChannelsFree();
    ASSERT_EQ(picks.size(), 1u);
    ++picked[static_cast<int>(picks[0] - golem_.attacks.data())];
  }
  EXPECT_EQ(picked.count(0), 0u);
  EXPECT_EQ(picked.count(2), 0u);
  EXPECT_NEAR(picked[1], 1000, 100);
  EXPECT_NEAR(picked[3], 1000, 100);
}

TEST_F(SchedulerTest, ChannelsMixedInTheListEachPickTheirHighestPriorityInChannelOrder) {
  const int channels[] = {3, 1, 2, 1, 3, 2, 1};
  const int priorities[] = {0, 0, 5, 2, 1, 0, 2};
  for (int i = 0; i < 7; ++i) harmlessAttack(channels[i], priorities[i]);
  pick();  // enters the channels
  AttackEntry* list = golem_.attacks.data();
  // Channel 1 ties between its two of priority 2, the others pick their one.
  std::map<std::vector<AttackEntry*>, int> seen;
  for (int round = 0; round < 200; ++round) ++seen[pickWithChannelsFree()];
  EXPECT_THAT(seen, ElementsAre(Pair(ElementsAre(list + 3, list + 2, list + 4), Gt(50)),
                                Pair(ElementsAre(list + 6, list + 2, list + 4), Gt(50))));
}

TEST_F(SchedulerTest, WhatKeepsAnEntryFromBeingPicked) {
  struct Case {
    const char* name;
    std::function<void(FakeAttack&)> set;
    float healthPercent;
    int rounds;
    int picks;
  };
  const Case cases[] = {
      {"max_times 2", [](FakeAttack& a) { a.values.timing.max_times = 2; }, 100.0f, 10, 2},
      {"max_times 0, no limit", [](FakeAttack& a) { a.values.timing.max_times = 0; }, 100.0f, 10, 10},
      {"disabled", [](FakeAttack& a) { a.values.timing.enabled = false; }, 100.0f, 10, 0},
      {"health window 50 to 50 at 50 %",
       [](FakeAttack& a) { a.values.timing.hp_start_percent = a.values.timing.hp_end_percent = 50; }, 50.0f, 1, 1},
      {"health window 50 to 50 at 50.1 %",
       [](FakeAttack& a) { a.values.timing.hp_start_percent = a.values.timing.hp_end_percent = 50; }, 50.1f, 1, 0},
      {"health window 50 to 50 at 49.9 %",
       [](FakeAttack& a) { a.values.timing.hp_start_percent = a.values.timing.hp_end_percent = 50; }, 49.9f, 1, 0},
      {"below 100 % without a golem's health", [](FakeAttack& a) { a.values.timing.hp_start_percent = 99; }, 100.0f,
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    golem_.attacks.clear();
    waits_.clear();
    auto attack = harmlessAttack();
    c.set(*attack);
    pick(c.healthPercent);
    for (int round = 0; round < c.rounds; ++round) pickWithChannelsFree(c.healthPercent);
    EXPECT_EQ(golem_.attacks[0].picks, c.picks);
  }
}

TEST_F(SchedulerTest, TheGolemsHealthInTheFightOpensAndClosesAnAttacksWindow) {
  struct Case {
    const char* name;
    float golemHealth;  // of 1000; no golem at all when negative
    std::int32_t hpStart, hpEnd;
    bool picked;
  };
  const Case cases[] = {
      {"at 50 %, window 60 to 40", 500.0f, 60, 40, true},
      {"at full health, window 60 to 40", 1000.0f, 60, 40, false},
      {"at 50 %, window 100 to 61", 500.0f, 100, 61, false},
      {"without a golem, window 100 to 100", -1.0f, 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    if (c.golemHealth < 0.0f) {
      list_.characters.pop_back();
      list_.publish();
    } else {
      golemCharacter_.setHealth(c.golemHealth, 1000.0f);
    }
    auto attack = harmlessAttack();
    attack->values.timing.hp_start_percent = c.hpStart;
    attack->values.timing.hp_end_percent = c.hpEnd;
    setInCombat(true);
    frames(11, 100);  // the channel's first pick
    EXPECT_EQ(golem_.attacks[0].picks, c.picked ? 1 : 0);
    EXPECT_EQ(golem_.waves.size(), c.picked ? 1u : 0u);
  }
}

TEST_F(SchedulerTest, AnAttackWaitsOutItsStartCooldownAndItsOwnCooldownThoughItsChannelIsFree) {
  auto attack = harmlessAttack();
  // The channel is free again the frame after each pick: only the attack's own
  // cooldowns space its waves.
  attack->values.timing.telegraph_ms = 100;
  attack->values.timing.stagger_ms = 0;
  attack->values.timing.aftercast_ms = -100;
  attack->values.timing.cooldown_ms = 400;
  attack->values.timing.start_cooldown_ms = 2000;
  setInCombat(true);
  std::vector<int> pickedInFrame;
  for (int i = 1; i <= 31; ++i) {
    const int before = golem_.attacks[0].picks;
    frame(100);
    if (golem_.attacks[0].picks > before) pickedInFrame.push_back(i);
  }
  // The start cooldown runs out 2000 ms into the fight, in its 20th frame; then
  // each pick waits telegraph + cooldown (500 ms).
  EXPECT_THAT(pickedInFrame, ElementsAre(20, 25, 30));
}

TEST_F(SchedulerTest, EveryEntrysChannelIsEnteredWithItsFirstWait) {
  auto attack = harmlessAttack(3);
  attack->values.timing.enabled = false;
  EXPECT_THAT(pick(), IsEmpty());
  EXPECT_THAT(waits_, ElementsAre(std::pair<const std::int32_t, float>{3, 1000.0f}));
}

TEST_F(SchedulerTest, APickSetsItsChannelsWaitAndItsOwnCooldown) {
  auto attack = harmlessAttack();
  attack->values.timing = {.telegraph_ms = 2000, .stagger_ms = 500, .aftercast_ms = 300, .cooldown_ms = 4000};
  pick();
  ASSERT_EQ(pickWithChannelsFree().size(), 1u);
  EXPECT_FLOAT_EQ(waits_.at(1), 2800.0f);
  EXPECT_FLOAT_EQ(golem_.attacks[0].cooldownMs, 6500.0f);
  tsn::kitty_golem::tickTimers(golem_.attacks, waits_, 3000.0f);
  EXPECT_FLOAT_EQ(waits_.at(1), 0.0f);
  EXPECT_FLOAT_EQ(golem_.attacks[0].cooldownMs, 3500.0f);
}

TEST_F(SchedulerTest, AnAftercastOfMinusTheTelegraphAndStaggerPicksAgainNextFrame) {
  auto attack = harmlessAttack();
  // Its own cooldown (telegraph + stagger) passes within the frame as well.
  attack->values.timing.telegraph_ms = 100;
  attack->values.timing.stagger_ms = 0;
  attack->values.timing.aftercast_ms = -100;
  attack->values.timing.cooldown_ms = 0;
  setInCombat(true);
  frames(11, 100);
  ASSERT_EQ(golem_.waves.size(), 1u);
  frame(100);
  EXPECT_EQ(golem_.attacks[0].picks, 2);
}

TEST_F(SchedulerTest, NothingIsPickedOutsideAFightWhileThePlayerIsDeadOrOnceItHasFailed) {
  harmlessAttack();
  frames(30, 100);
  EXPECT_THAT(golem_.waves, IsEmpty());
  setInCombat(true);
  player_.setState(1);  // dead, still in combat
  frames(30, 100);
  EXPECT_THAT(golem_.waves, IsEmpty());
  player_.setState(0);
  golem_.failed = true;
  frames(30, 100);
  EXPECT_THAT(golem_.waves, IsEmpty());
}

// ---------------------------------------------------------------------------
// Waves
// ---------------------------------------------------------------------------

TEST_F(SchedulerTest, AWavePlacesItsItemsEvenlyOverItsStagger) {
  auto attack = harmlessAttack();
  attack->count = 5;
  attack->values.timing.stagger_ms = 1000;
  golem_.fire(attack);
  ASSERT_EQ(golem_.waves.size(), 1u);
  EXPECT_THAT(golem_.waves[0].items, IsEmpty());  // a Test advances first in the next frame
  std::vector<float> placedAt;
  for (float elapsed = 50.0f; elapsed <= 1100.0f; elapsed += 50.0f) {
    const std::size_t before = golem_.waves[0].items.size();
    frame(50);
    if (golem_.waves[0].items.size() > before) placedAt.push_back(elapsed);
  }
  std::vector<float> appear;
  for (const auto& item : golem_.waves[0].items) appear.push_back(item.appearMs);
  EXPECT_THAT(appear, ElementsAre(0.0f, 250.0f, 500.0f, 750.0f, 1000.0f));
  EXPECT_THAT(placedAt, ElementsAre(50.0f, 250.0f, 500.0f, 750.0f, 1000.0f));
}

// Two waves due at once, past one frame's placements together: the rest wait,
// in order, and each held-back item shows its whole telegraph from when it is
// placed.
TEST_F(SchedulerTest, PlacementsPastAFramesBudgetWaitForTheNextFramesInOrder) {
  constexpr int kBudget = tsn::kitty_golem::kPlacementsPerFrame;
  auto first = addAttack();  // harmful: its items are judged on the player
  first->count = kBudget + 10;
  first->values.timing.stagger_ms = 0;
  first->values.timing.telegraph_ms = 1000;
  auto second = harmlessAttack();
  second->count = kBudget;
  second->values.timing.stagger_ms = 0;
  golem_.fire(first);
  golem_.fire(second);
  ASSERT_EQ(golem_.waves.size(), 2u);

  frame(16);
  EXPECT_EQ(golem_.waves[0].items.size(), static_cast<std::size_t>(kBudget));
  EXPECT_TRUE(golem_.waves[1].items.empty());
  frame(16);
  EXPECT_EQ(golem_.waves[0].items.size(), static_cast<std::size_t>(kBudget + 10));
  EXPECT_EQ(golem_.waves[1].items.size(), static_cast<std::size_t>(kBudget - 10));
  frame(16);
  EXPECT_EQ(golem_.waves[1].items.size(), static_cast<std::size_t>(kBudget));
  // Due at 0: the first frame's items at 0, the held-back ones from their frame.
  EXPECT_FLOAT_EQ(golem_.waves[0].items.front().appearMs, 0.0f);
  EXPECT_FLOAT_EQ(golem_.waves[0].items.back().appearMs, 16.0f);
  EXPECT_FLOAT_EQ(golem_.waves[1].items.back().appearMs, 32.0f);
}

TEST_F(SchedulerTest, AnItemHeldBackByTheBudgetIsStillJudged) {
  constexpr int kBudget = tsn::kitty_golem::kPlacementsPerFrame;
  auto attack = addAttack();
  attack->count = kBudget + 1;
  attack->values.timing.stagger_ms = 0;
  attack->values.timing.telegraph_ms = 500;
  // Only the item past the first frame's budget lies on the player.
  attack->place = [](const tsn::kitty_golem::Wave&, std::int32_t index, const tsn::kitty_golem::Placing& placing) {
    const glm::vec3 at = index == kBudget ? placing.player : placing.centre - glm::vec3(3000.0f, 0.0f, 0.0f);
    return std::vector<Area>{Area::circle(at, 50.0f)};
  };
  setInCombat(true);
  frame(16);
  const float before = golem_.lives.current;
  golem_.fire(attack);
  frames(40, 16);
  EXPECT_FLOAT_EQ(golem_.lives.current, before - 1.0f);
}

TEST_F(SchedulerTest, AnItemWithNoRoomIsLeftOutAndTheNextGoesOnItsOwnTime) {
  auto attack = harmlessAttack();
  attack->count = 3;
  attack->values.timing.stagger_ms = 200;
  attack->place = [](const tsn::kitty_golem::Wave&, std::int32_t index, const tsn::kitty_golem::Placing& placing) {
    if (index == 1) return std::vector<Area>{};
    return std::vector<Area>{Area::circle(placing.centre, 50.0f)};
  };
  golem_.fire(attack);
  frames(3, 100);
  ASSERT_EQ(golem_.waves.size(), 1u);
  EXPECT_EQ(golem_.waves[0].placed, 3);
  ASSERT_EQ(golem_.waves[0].items.size(), 2u);
  EXPECT_FLOAT_EQ(golem_.waves[0].items[1].appearMs, 200.0f);
  EXPECT_THAT(debugLines(), ElementsAre("Kitty Golem: one of the Red circles left out, with no room for it"));
}

TEST_F(SchedulerTest, PlacementsGoIntoTheCombatLogOnlyWhileAFightIsUnderWay) {
  auto attack = harmlessAttack();
  attack->count = 2;
  golem_.fire(attack);
  frame(16);
  EXPECT_THAT(arcdpsSince(), IsEmpty());
  setInCombat(true);
  frame(16);
  arcdpsSince();  // the fight's header
  golem_.fire(attack);
  frame(16);
  EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901", "area 1619901"));
}

TEST_F(SchedulerTest, WavesGoOnceOverOrFadedAndTheListsHighlightFollowsThem) {
  auto attack = harmlessAttack();
  attack->values.timing.telegraph_ms = 1000;
  golem_.fire(attack);
  frames(5, 50);
  EXPECT_FLOAT_EQ(golem_.attacks[0].highlight, 1.0f);
  // Over 500 ms after its last item went off.
  frames(24, 50);  // 1450 ms
  ASSERT_EQ(golem_.waves.size(), 1u);
  frame(50);
  EXPECT_THAT(golem_.waves, IsEmpty());
  frame(50);
  EXPECT_FLOAT_EQ(golem_.attacks[0].highlight, 0.6f);

  // An ended wave fades out over 500 ms and goes.
  golem_.fire(attack);
  frame(50);
  golem_.waves[0].ended = true;
  frames(9, 50);
  ASSERT_EQ(golem_.waves.size(), 1u);
  EXPECT_NEAR(golem_.waves[0].alpha, 0.1f, 1e-5f);
  frame(60);
  EXPECT_THAT(golem_.waves, IsEmpty());
}

}  // namespace

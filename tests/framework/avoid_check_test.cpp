// The avoid check: the table of known skills and effects, the pure rule, and one
// answer read from a character as the game shows it.
#include "framework/avoid_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "game/game_records.h"

namespace {

using tsn::AvoidKind;
using tsn::avoidedKinds;
using tsn::agents::SkillInUse;

// The table grouped by kinds and window, as the game's skills are known; the
// rows themselves are in lookup order.
TEST(AvoidCheckTest, TheTableHoldsEveryKnownSkillAndEffectOnce) {
  // A key pairs the kind bits with the window in milliseconds, and a window of 0 means the skill
  // counts for the whole of its use. Bits add up: the row {24, 0} is 8 + 16, which is why skill
  // 40408 answers both as a SkillEvade and as a Dodge in the cases further down.
  const std::map<std::pair<std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> known = {
      {{1, 0}, {29288, 28262, 62921, 14507, 14400, 14362, 14441, 9086, 77197, 9102, 29906, 6054, 29840, 5998,
                77358, 12522, 12561, 13122, 72991, 30661, 62992, 21647, 62826, 77247, 10280, 10276, 30769, 29649}},
      {{1, 1500}, {44165}},
      {{2, 0}, {10243}},
      {{4, 0}, {10335}},
      {{8, 0}, {28232, 72938, 29209, 62702, 14447, 14516, 62521, 62603, 42521, 76908, 12478, 12494, 45142, 76619,
                13035, 13085, 5559, 5644, 5687, 71857, 46018, 42330, 71960, 42181, 40709, 44405, 5717, 5697, 45746,
                43064, 12409}},
      {{8, 500}, {62960, 41243, 6005, 12482, 12521, 12517, 77012, 71864, 71965, 13006, 13016, 13083, 72904, 30246,
                  30597, 29516, 10281, 62539}},
      {{8, 750}, {34297, 73009, 14467, 12523, 73150, 73020, 13069, 13021, 76702, 72967, 69385, 43761, 12339}},
      {{8, 1000}, {28978, 72974, 30665, 5680}},
      {{8, 1250}, {27976, 76895, 10251}},
      {{8, 1500}, {10317}},
      {{8, 2000}, {13068}},
      {{24, 0}, {40408}},
      {{32, 0}, {743, 9123, 5640, 78624}},
  };
  // Regrouping the rows makes the comparison independent of their order. A set swallows a repeated
  // id, so a duplicate inside one group would go unseen in that comparison; ids is there to catch
  // it.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> table;
  std::set<std::uint32_t> ids;
  for (const tsn::AvoidRule& rule : tsn::avoidRules) {
    table[{rule.kinds, rule.ms}].insert(rule.id);
    EXPECT_TRUE(ids.insert(rule.id).second) << rule.id << " is in the table twice";
  }
  EXPECT_EQ(table, known);
  // The grouped comparison loses the order of the rows, so both ends are pinned here. The order is
  // not plainly numeric: 12409 comes last although the table also holds 78624.
  EXPECT_EQ(tsn::avoidRules.front().id, 743u);
  EXPECT_EQ(tsn::avoidRules.back().id, 12409u);
}

TEST(AvoidCheckTest, WhatACharacterAvoidsBy) {
  // dodging, effects and skill are what avoidedKinds is given; its answer is then masked with
  // kinds, and avoids says whether a bit is left. A mask of 63 covers the six bits from 1 to 32.
  struct Case {
    const char* name;
    bool dodging;
    std::vector<std::uint32_t> effects;
    std::optional<SkillInUse> skill;
    std::uint32_t kinds;  // asked
    bool avoids;
  };
  // The end of a window is exclusive: 13068 has 2000 ms, so 1999 avoids and 2000 does not. A time
  // of -1 is below 2000 too, yet must not count, while a skill with window 0 avoids whatever its
  // time, be it -1 or 60 000. For effects the window plays no part.
  const Case cases[] = {
      {"a dodge is no evade", true, {}, std::nullopt, AvoidKind::Evade, false},
      {"a dodge is a dodge", true, {}, std::nullopt, AvoidKind::Dodge, true},
      {"nothing at all", false, {}, std::nullopt, 63, false},
      {"a block effect blocks", false, {29288}, std::nullopt, AvoidKind::Block, true},
      {"an aegis-like effect is asked apart", false, {743}, std::nullopt, AvoidKind::AnyButAegis, false},
      {"an aegis-like effect", false, {743}, std::nullopt, AvoidKind::AegisLike, true},
      {"evade effects", false, {10243}, std::nullopt, AvoidKind::Evade, true},
      {"an unknown effect", false, {1, 2, 3}, std::nullopt, 63, false},
      {"an effect with a window counts whatever the window", false, {44165}, std::nullopt, AvoidKind::Block, true},
      {"skill 40408 evades and dodges", false, {}, SkillInUse{40408, 60'000}, AvoidKind::Dodge, true},
      {"skill 40408 as an evade", false, {}, SkillInUse{40408, 60'000}, AvoidKind::SkillEvade, true},
      {"skill 13068 in its window", false, {}, SkillInUse{13068, 1999}, AvoidKind::Evade, true},
      {"skill 13068 at its window's end", false, {}, SkillInUse{13068, 2000}, AvoidKind::Evade, false},
      {"a negative time is outside every window", false, {}, SkillInUse{13068, -1}, AvoidKind::Evade, false},
      {"a negative time and a whole-use skill", false, {}, SkillInUse{28232, -1}, AvoidKind::Evade, true},
      {"skill 44165 blocks in its window", false, {}, SkillInUse{44165, 1499}, AvoidKind::Block, true},
      {"skill 44165 past its window", false, {}, SkillInUse{44165, 1500}, AvoidKind::Block, false},
      {"an unknown skill", false, {}, SkillInUse{1, 0}, 63, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ((avoidedKinds(row.dodging, row.effects, row.skill) & row.kinds) != 0, row.avoids);
  }
}

// Once through the game's readers: the dodge, the effects and the skill as the
// game's character records hold them.
TEST(AvoidCheckTest, AvoidsNowReadsThePlayersCharacter) {
  tsn::testing::FakeGame game;
  tsn::testing::FakeCharacterList list;
  tsn::testing::Bytes<0x208> clock;
  // The time of use is reckoned from this 50 000. The timerMs below differs on purpose of the
  // check: reckoned from 100 000, skill 13068 would seem 51 500 ms in use and fall out of its
  // window.
  clock.put<std::uint32_t>(0x204, 50'000);
  game.characterList = list.address();
  game.clock = clock.address();
  game.timerMs = 100'000;
  list.publish();
  EXPECT_FALSE(tsn::avoidsNow(63));  // no character

  tsn::testing::FakeCharacter own(7);
  tsn::testing::FakeActions actions;
  tsn::testing::FakeEffects effects;
  own.actionObject = actions.object.address();
  own.setEffects(effects.table.address());
  effects.publish(0);
  list.own = &own;
  // A character is there now, but with neither an action nor an effect it avoids by none of the
  // six kinds.
  EXPECT_FALSE(tsn::avoidsNow(63));

  actions.use(0, 108);  // the dodge roll
  EXPECT_TRUE(tsn::avoidsNow(AvoidKind::Dodge));
  EXPECT_FALSE(tsn::avoidsNow(AvoidKind::Block));

  // 1500 ms lies inside the 2000 ms window of 13068.
  actions.use(0, 120, 13068, 48'600, 100);  // in use for 50 000 + 100 - 48 600 = 1500 ms
  effects.add(9123, 0, 1);
  effects.publish(1);
  EXPECT_TRUE(tsn::avoidsNow(AvoidKind::SkillEvade));
  EXPECT_TRUE(tsn::avoidsNow(AvoidKind::AegisLike));
  // Action 120 has replaced the dodge roll in the same slot, so the earlier dodge must not linger.
  EXPECT_FALSE(tsn::avoidsNow(AvoidKind::Dodge | AvoidKind::Block));
}

}  // namespace

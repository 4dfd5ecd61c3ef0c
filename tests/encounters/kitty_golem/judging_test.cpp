// The golem's hits judged against what the player does (its dodge roll, evades,
// blocks and Aegis over the fake game's actions and effects): the banner, the
// log line, the combat log's codes, the lives left, and the fight failing.
#include "encounters/kitty_golem/judging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "encounters/kitty_golem/golem_fixture.h"
#include "framework/avoid_check.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::Area;
using tsn::kitty_golem::Attack;
using tsn::kitty_golem::Timing;
using tsn::testing::FakeActions;
using tsn::testing::FakeAttack;
using tsn::testing::FakeEffects;
using tsn::testing::noticesSeen;

// The dodge roll is looked for among the player's actions and the other three among the effects on
// them, so playerDoes() feeds two separate fake lists.
constexpr std::uint32_t kDodgeRoll = 108;
constexpr std::uint32_t kEvadeEffect = 10243;
constexpr std::uint32_t kBlockEffect = 29288;
constexpr std::uint32_t kAegisEffect = 743;

// A test usually sets the attack's timing, starts the fight, says what the player does, lets the
// attack hit, and then reads the golem and the logs. The fake actions and effects are members
// because the player is given their addresses and the golem reads through them in later frames.
class JudgingTest : public tsn::testing::GolemTest {
 protected:
  // An attack fired by the test alone: it is on no list the scheduler picks from.
  static std::shared_ptr<FakeAttack> looseAttack(int kind = Attack::Harmful, std::string type = "reds",
                                                 std::string name = "Red circles") {
    return std::make_shared<FakeAttack>(kind, std::move(type), std::move(name));
  }
  // One frame in combat starts the fight. Both logs are emptied afterwards, so the exact lists
  // compared later hold only what the attack caused.
  void startFight() {
    setInCombat(true);
    frame(16);
    arcdpsSince();  // the fight's header
    debugLines();
  }
  // What the player does this frame: a dodge roll, and effects on them.
  void playerDoes(bool dodging, std::vector<std::uint32_t> effects) {
    // Both lists are rebuilt on each call, so nothing from an earlier call remains, and what is
    // set here lasts until the next call, not for one frame only.
    actions_ = FakeActions{};
    if (dodging) actions_.use(0, kDodgeRoll);
    player_.actionObject = actions_.object.address();
    effects_ = FakeEffects{};
    for (const std::uint32_t id : effects) effects_.add(id, 0, 0);
    // The effects are published after the last one is added, and only then does the player get the
    // table's address.
    effects_.publish(static_cast<std::uint32_t>(effects.size()));
    player_.setEffects(effects_.table.address());
  }
  // Frames of 100 ms until the attack's one circle, on the player, has gone off.
  void hitBy(const std::shared_ptr<FakeAttack>& attack, int waves = 1) {
    // Waves fired together, with no frame between them, also go off in the same frame, which is
    // how the tests get two hits at once.
    for (int i = 0; i < waves; ++i) golem_.fire(attack);
    // The division gives the frames that fill the telegraph, and one more carries the clock past
    // its end: 1000 ms makes 11 frames, 1100 ms in all.
    frames(attack->values.timing.telegraph_ms / 100 + 1, 100);
  }

  FakeActions actions_;
  FakeEffects effects_;
};

TEST_F(JudgingTest, AHitIsAvoidedAsTheAttackAllowsOrCostsALife) {
  struct Case {
    const char* name;
    Timing timing;
    bool dodging;
    std::vector<std::uint32_t> effects;
    const char* floating;  // "" for none
    const char* event;
    float livesLeft;
    const char* line;
  };
  // Each defence counts only through its own flag: a dodge roll through dodgeable, the evade
  // effect through evadable, a block through blockable and Aegis through aegis_blockable. Evading
  // is looked at before blocking, so a player who does both is reported as evading. The event ends
  // in 4 for an evade, 3 for a block and 0 for a lost life.
  const Case cases[] = {
      {"a dodge, dodgeable", {.dodgeable = true, .evadable = false}, true, {}, "Evaded!", "event 1619901 4", 3,
       "Kitty Golem: hit by Red circles, evaded"},
      {"a dodge, not dodgeable", {.dodgeable = false, .evadable = true}, true, {}, "", "event 1619901 0", 2,
       "Kitty Golem: hit by Red circles, 2.000000 lives left"},
      {"an evade, evadable", {.dodgeable = false, .evadable = true}, false, {kEvadeEffect}, "Evaded!",
       "event 1619901 4", 3, "Kitty Golem: hit by Red circles, evaded"},
      {"evading and blocking, both allowed", {.evadable = true, .blockable = true}, false,
       {kEvadeEffect, kBlockEffect}, "Evaded!", "event 1619901 4", 3, "Kitty Golem: hit by Red circles, evaded"},
      {"a block, blockable", {.blockable = true}, false, {kBlockEffect}, "Blocked!", "event 1619901 3", 3,
       "Kitty Golem: hit by Red circles, blocked"},
      {"a block, not blockable", {.blockable = false}, false, {kBlockEffect}, "", "event 1619901 0", 2,
       "Kitty Golem: hit by Red circles, 2.000000 lives left"},
      {"Aegis, Aegis allowed", {.aegis_blockable = true}, false, {kAegisEffect}, "Blocked!", "event 1619901 3", 3,
       "Kitty Golem: hit by Red circles, blocked"},
      {"Aegis, only blocks allowed", {.blockable = true}, false, {kAegisEffect}, "", "event 1619901 0", 2,
       "Kitty Golem: hit by Red circles, 2.000000 lives left"},
      {"nothing done", {}, false, {}, "", "event 1619901 0", 2,
       "Kitty Golem: hit by Red circles, 2.000000 lives left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a new world the life lost in one case would be missing in the next, and the expected
    // 3 and 2 would no longer hold.
    freshWorld();
    auto attack = looseAttack();
    attack->values.timing = c.timing;
    // The telegraph is set after the case's timing is copied in, because the copy overwrites the
    // whole struct.
    attack->values.timing.telegraph_ms = 1000;
    startFight();
    playerDoes(c.dodging, c.effects);
    hitBy(attack);
    EXPECT_EQ(golem_.lives.floatingText, c.floating);
    if (c.floating[0] != '\0') {
      EXPECT_EQ(golem_.lives.floatingColour, 0xFFFFDC96u);
    }
    // The area line is there whatever the outcome; the result follows it as a single event.
    EXPECT_THAT(arcdpsSince(), ElementsAre(std::string("area 1619901"), c.event));
    EXPECT_FLOAT_EQ(golem_.lives.current, c.livesLeft);
    EXPECT_THAT(debugLines(), ElementsAre(c.line));
  }
}

TEST_F(JudgingTest, EveryResultGoesFromTheGolemToThePlayer) {
  struct Case {
    const char* name;
    Timing timing;
    std::vector<std::uint32_t> effects;
    int lives;
    int waves;
    bool golem;
    std::vector<std::string> results;  // "mechanic code", each from the golem (0 without one) to the player
  };
  // In the third case the second wave meets the protection started by the first and gets code 6.
  // When the last life goes, a second event with the mechanic 1619908 follows the hit's own.
  const Case cases[] = {
      {"evaded", {.evadable = true}, {kEvadeEffect}, 3, 1, true, {"1619901 4"}},
      {"blocked", {.blockable = true}, {kBlockEffect}, 3, 1, true, {"1619901 3"}},
      {"a life, then still invulnerable", {}, {}, 3, 2, true, {"1619901 0", "1619901 6"}},
      {"the last life", {}, {}, 1, 1, true, {"1619901 0", "1619908 0"}},
      {"a life, no golem", {}, {}, 3, 1, false, {"1619901 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    if (!c.golem) {
      // The golem is the last character in the list, and the change counts only once the list is
      // published again.
      list_.characters.pop_back();
      list_.publish();
    }
    golem_.header.lives = c.lives;
    auto attack = looseAttack();
    attack->values.timing = c.timing;
    attack->values.timing.telegraph_ms = 1000;
    startFight();
    playerDoes(false, c.effects);
    hitBy(attack, c.waves);
    // Without a golem the result is still sent, with 0 as its source.
    const std::uint32_t golemId = c.golem ? golemCharacter_.slotAgentId : 0;
    std::vector<std::string> expected;
    for (const std::string& result : c.results) {
      expected.push_back(fmt::format("{} from {} to {}", result, golemId, player_.slotAgentId));
    }
    std::vector<std::string> results;
    for (const tsn::arcdps::CombatEvent& record : arcdpsRecordsSince()) {
      std::uint64_t kind = 0;
      std::uint32_t mechanic = 0;
      std::uint16_t source = 0, target = 0;
      std::memcpy(&kind, record.bytes + 0x08, sizeof kind);
      // Records with a non-zero value in this field are not results of a hit, so they are left out
      // of the comparison.
      if (kind != 0) continue;
      // The fields are copied out of the raw record by their byte offsets; memcpy avoids reading
      // them through a pointer of the wrong type or alignment.
      std::memcpy(&mechanic, record.bytes + 0x24, sizeof mechanic);
      std::memcpy(&source, record.bytes + 0x28, sizeof source);
      std::memcpy(&target, record.bytes + 0x2A, sizeof target);
      results.push_back(fmt::format("{} {} from {} to {}", mechanic, record.bytes[0x32], source, target));
    }
    EXPECT_EQ(results, expected);
  }
}

TEST_F(JudgingTest, TheSecondHitOfAFrameFindsTheProtectionRunning) {
  auto attack = looseAttack();
  startFight();
  // Both waves go off in one frame and are judged one after the other. The first takes a life and
  // starts the protection, which already covers the second, so only one of three lives is lost.
  hitBy(attack, 2);
  EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901", "area 1619901", "event 1619901 0", "event 1619901 6"));
  EXPECT_THAT(debugLines(), ElementsAre("Kitty Golem: hit by Red circles, 2.000000 lives left",
                                        "Kitty Golem: hit by Red circles, still invulnerable"));
  EXPECT_FLOAT_EQ(golem_.lives.current, 2.0f);
}

TEST_F(JudgingTest, RunningOutOfLivesFailsTheFight) {
  struct Case {
    const char* name;
    int lives;
    float perMinute;
    float before;  // lives just before the hit
    float after;
  };
  // A fight fails when less than one whole life is left, not only at zero. In the second case 1.5
  // - 1 leaves 0.5. In the third, 60 a minute adds 0.1 during the 100 ms frame of the hit, so 1.1
  // - 1 leaves 0.1.
  const Case cases[] = {{"one life", 1, 0.0f, 1.0f, 0.0f},
                        {"1.5 of 3, regenerating", 3, 1.0f, 1.5f, 0.5f},
                        {"1 of 3, regenerating a life a second", 3, 60.0f, 1.0f, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    golemCharacter_.setHealth(600.0f, 1000.0f);
    golem_.header.lives = c.lives;
    golem_.header.lives_per_minute = c.perMinute;
    auto attack = looseAttack();
    startFight();
    // Moving the start 61 seconds back gives the fight a length worth checking without waiting for
    // it.
    fightStartedAgo(61000.0f);
    golem_.fire(attack);
    // The hit falls in the tenth frame. Setting the lives only after nine keeps regeneration out
    // of the value: at a life a second, those frames alone would add 0.9.
    frames(9, 100);
    golem_.lives.current = c.before;
    frame(100);
    EXPECT_TRUE(golem_.failed);
    EXPECT_NEAR(golem_.lives.current, c.after, 0.01f);
    // The golem's share of health is kept at the moment of failing, here 600 of 1000.
    EXPECT_EQ(golem_.healthAtFailure, 0.6f);
    ASSERT_TRUE(golem_.frozenFightMs.has_value());
    EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901", "event 1619901 0", "event 1619908 0"));
    // "miss You ran out of lives after 1:01.0.", on the fight's real clock.
    const std::vector<std::string> notices = noticesSeen();
    const std::string ranOut = "miss You ran out of lives after ";
    ASSERT_THAT(notices, ElementsAre(::testing::AllOf(::testing::StartsWith(ranOut), ::testing::EndsWith("."))));
    // The prefix and the final dot are cut off, which leaves only the time. It comes from the real
    // clock, so it is checked against the 61 seconds as a starting point and not as a fixed text.
    EXPECT_TRUE(isFightTimeFrom(notices[0].substr(ranOut.size(), notices[0].size() - ranOut.size() - 1), 61000.0f));
    // The failure runs once: nothing more is judged in this fight, and no "/gg" goes out.
    // The lives stay where the failure left them.
    const float livesAtFailure = golem_.lives.current;
    // The new wave still appears, which explains its area line, but its end is not judged. Eleven
    // frames would also bring back 1.1 lives in the third case if regeneration went on after the
    // failure.
    golem_.fire(attack);
    frames(11, 100);
    EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901"));
    EXPECT_EQ(noticesSeen().size(), 1u);
    EXPECT_FLOAT_EQ(golem_.lives.current, livesAtFailure);
  }
}

TEST_F(JudgingTest, AHitThatFailsTheFightEndsTheJudgingInItsOwnFrame) {
  // With a single life the first of the two hits fails the fight, so the second gets neither a log
  // line nor the event with code 6 that it would get while the fight goes on.
  golem_.header.lives = 1;
  auto attack = looseAttack();
  startFight();
  hitBy(attack, 2);
  EXPECT_TRUE(golem_.failed);
  EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901", "area 1619901", "event 1619901 0", "event 1619908 0"));
  EXPECT_THAT(debugLines(), ElementsAre("Kitty Golem: hit by Red circles, 0.000000 lives left"));
}

TEST_F(JudgingTest, ATestOutOfAFightOnlySaysSoAndRefills) {
  golem_.header.lives = 1;
  auto attack = looseAttack();
  // The attack is fired without startFight(), so there is no fight to fail. Running out only
  // brings a notice marked as a test, the lives go back to the header's number, and the combat log
  // receives nothing, not even the area.
  hitBy(attack);
  EXPECT_FALSE(golem_.failed);
  EXPECT_THAT(noticesSeen(), ElementsAre("miss You ran out of lives. (test)"));
  EXPECT_FLOAT_EQ(golem_.lives.current, 1.0f);
  EXPECT_THAT(arcdpsSince(), IsEmpty());
}

TEST_F(JudgingTest, NothingIsJudgedAfterAWinThoughTheWavesFadeOut) {
  golem_.header.lives_per_minute = 60.0f;
  auto attack = looseAttack();
  startFight();
  golem_.fire(attack);
  frame(100);
  // With the golem gone from the list, the next frame counts the fight as won while the wave is
  // still in its telegraph.
  list_.characters.pop_back();
  list_.publish();
  frame(100);
  ASSERT_TRUE(golem_.clock.won);
  arcdpsSince();
  // A life lost earlier in the fight does not come back once it is won.
  golem_.lives.current = 2.0f;
  // Ten frames are one second, enough to regenerate a whole life at 60 a minute and for the wave
  // to run out. The lives staying at 2 shows that neither regeneration nor a hit touches them
  // after the win.
  frames(10, 100);
  EXPECT_FLOAT_EQ(golem_.lives.current, 2.0f);
  EXPECT_THAT(golem_.waves, IsEmpty());
  EXPECT_THAT(arcdpsSince(), IsEmpty());
}

TEST_F(JudgingTest, ADeadPlayerIsNotJudgedUntilRevived) {
  auto attack = looseAttack();
  startFight();
  // Combat is left on, so the fight goes on and the wave is still drawn; only the judging is left
  // out.
  player_.setState(1);  // dead, still in combat
  hitBy(attack);
  EXPECT_FLOAT_EQ(golem_.lives.current, 3.0f);
  EXPECT_FALSE(golem_.failed);
  EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901"));
  EXPECT_THAT(debugLines(), IsEmpty());

  // The same attack costs a life once the player is alive again, so the first one was passed over
  // because of the player's state. The log was emptied by the check above and holds only this
  // second hit.
  player_.setState(0);
  hitBy(attack);
  EXPECT_FLOAT_EQ(golem_.lives.current, 2.0f);
  EXPECT_THAT(arcdpsSince(), ElementsAre("area 1619901", "event 1619901 0"));
}

TEST_F(JudgingTest, StandingInAnyGreenOfTheWaveIsEnough) {
  // Two greens: the first far away goes off first, the second is on the player.
  auto greens = looseAttack(Attack::Green, "greens", "Greens");
  greens->count = 2;
  // The second green goes off half a second after the first, and the five extra frames below cover
  // that delay. A green costs a life when the player stands outside it, so judging each circle on
  // its own would take one for the first, 2000 units away. The wave is judged as a whole.
  greens->values.timing.stagger_ms = 500;
  greens->place = [](const tsn::kitty_golem::Wave&, std::int32_t index, const tsn::kitty_golem::Placing& placing) {
    const glm::vec3 at = index == 0 ? placing.centre - glm::vec3(2000.0f, 0.0f, 0.0f) : placing.player;
    return std::vector<Area>{Area::circle(at, 150.0f)};
  };
  startFight();
  hitBy(greens);
  frames(5, 100);
  EXPECT_FLOAT_EQ(golem_.lives.current, 3.0f);

  // Without an agent the player stands in no green.
  auto lone = looseAttack(Attack::Green, "greens", "Greens");
  golem_.fire(lone);
  frames(5, 100);
  // The player's agent stops answering partway through the telegraph and stays away until the
  // green goes off. An unknown position counts as outside, so a life is lost.
  player_.agentAnswers = false;
  frames(6, 100);
  EXPECT_FLOAT_EQ(golem_.lives.current, 2.0f);
  EXPECT_THAT(debugLines(), Contains("Kitty Golem: not in one of the Greens, 2.000000 lives left"));
  EXPECT_THAT(arcdpsSince(), Contains("event 1619904 0"));
}

TEST_F(JudgingTest, TheAttackSeesWhetherThePlayerIsInTheAirAndAvoids) {
  auto attack = looseAttack();
  attack->values.timing = {.evadable = true};
  startFight();
  playerDoes(false, {kEvadeEffect});
  // The golem takes this movement value as being in the air, which is the first of the two flags
  // expected below. The second comes from the evade effect, which this attack allows.
  player_.agent.setMovementByte(5);
  golem_.fire(attack);
  frame(100);
  ASSERT_FALSE(attack->judgedWith.empty());
  // A single frame after firing is enough for the attack to have been asked, and it received both
  // flags.
  EXPECT_EQ(attack->judgedWith.back(), (FakeAttack::Judged{true, true}));
}

TEST_F(JudgingTest, IdleLivesStandFullAtTheHeadersAndRegenerateOnlyInPlay) {
  golem_.header.lives = 5;
  golem_.header.lives_per_minute = 60.0f;
  // No fight and no wave is running, so one frame puts the maximum and the current lives at the
  // header's 5, whatever was there before.
  golem_.lives.current = 1.0f;
  frame(16);
  EXPECT_EQ(golem_.lives.maxLives, 5);
  EXPECT_FLOAT_EQ(golem_.lives.current, 5.0f);

  // A Test's wave in flight: the lives regenerate (a life a second here).
  auto attack = looseAttack();
  // The circle lies 3000 units from the centre, so the wave keeps the golem in play without
  // hitting the player.
  attack->place = [](const tsn::kitty_golem::Wave&, std::int32_t, const tsn::kitty_golem::Placing& placing) {
    return std::vector<Area>{Area::circle(placing.centre - glm::vec3(3000.0f, 0.0f, 0.0f), 50.0f)};
  };
  golem_.fire(attack);
  // The lives are lowered after the wave is fired, since an idle frame would fill them up again.
  // Half a second at a life a second then adds 0.5.
  golem_.lives.current = 1.0f;
  frame(500);
  EXPECT_FLOAT_EQ(golem_.lives.current, 1.5f);
}

TEST_F(JudgingTest, MechanicIdsFollowTheTypeKey) {
  struct Case {
    const char* type;
    std::uint32_t id;
  };
  // An attack type outside the table, such as lasers, falls back to 1619900. The number after
  // orbs, 1619908, is already used for running out of lives, so it is not free for a new type.
  for (const Case c : {Case{"reds", 1619901}, Case{"cones", 1619902}, Case{"beams", 1619903}, Case{"greens", 1619904},
                       Case{"grid", 1619905}, Case{"shockwave", 1619906}, Case{"orbs", 1619907},
                       Case{"lasers", 1619900}}) {
    EXPECT_EQ(tsn::kitty_golem::skillIdOf(FakeAttack(Attack::Harmful, c.type)), c.id) << c.type;
  }
}

}  // namespace

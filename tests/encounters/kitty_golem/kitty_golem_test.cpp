// The training golem's fight over the fake game: when a fight starts and ends,
// what the ended fight leaves as its text, when the golem's vanishing wins it,
// which golem is the golem, and what the encounter answers the frame.
#include "encounters/kitty_golem/kitty_golem.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include "drawing/world_drawing.h"
#include "encounters/kitty_golem/golem_fixture.h"
#include "game/game_image.h"
#include "ui/headless_imgui.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::kitty_golem::formatFightTime;
using tsn::kitty_golem::kArenaCentre;
using tsn::testing::FakeCharacter;

// Runs the encounter golem_ against a fake game and checks the state it leaves behind. A test sets
// up the fake world (combat flag, character list, health, positions), advances it with frame(ms)
// or frames(count, ms), then reads golem_'s fields or its log. Nothing is noticed until a frame
// runs, so a change needs at least one frame before its check. debugLines() hands back what was
// logged since its previous call, so where it is called matters. Out-of-combat time and waves
// count the frames' milliseconds, while the fight's own duration follows real time, which is why
// tests move its start with fightStartedAgo().
class KittyGolemTest : public tsn::testing::GolemTest {};

// ---------------------------------------------------------------------------
// Fight frames
// ---------------------------------------------------------------------------

TEST_F(KittyGolemTest, LeavingCombatForLessThanASecondKeepsTheFightAndItsClock) {
  setInCombat(true);
  frame(16);
  ASSERT_TRUE(golem_.fightUnderWay());
  // Copied by value, so the later comparison shows that the clock was not restarted on re-entering
  // combat.
  const auto started = *golem_.clock.start;
  EXPECT_THAT(debugLines(), ElementsAre("Kitty Golem fight started"));

  setInCombat(false);
  // Nine frames of 111 ms stop 1 ms short of the second that would end the fight.
  frames(9, 111);  // 999 ms
  EXPECT_TRUE(golem_.fightUnderWay());
  setInCombat(true);
  frame(16);
  // Re-entering combat clears the count, so several short absences do not add up to an end.
  EXPECT_EQ(golem_.outOfCombatMs, 0.0f);
  EXPECT_EQ(*golem_.clock.start, started);
  // The start line was taken by the earlier call, so an empty result means neither an end nor a
  // second start was logged.
  EXPECT_THAT(debugLines(), IsEmpty());
}

TEST_F(KittyGolemTest, ASecondOutOfCombatEndsTheFightWithoutThatSecond) {
  setInCombat(true);
  frame(16);
  setInCombat(false);
  frames(9, 111);
  // Just before the last frame, so that however long the frames above took on
  // a loaded machine, the fight lasted 5050 ms when that frame ends it.
  fightStartedAgo(5050.0f);
  // 999 ms have passed out of combat, so this 1 ms reaches the limit exactly: the limit itself
  // already ends the fight.
  frame(1);  // 1000 ms out
  EXPECT_FALSE(golem_.fightUnderWay());
  ASSERT_TRUE(golem_.lastFightText.has_value());
  // The time runs to the moment combat was left: 5050 ms less the 1000 ms waited out gives 4050
  // ms, cut to tenths.
  EXPECT_TRUE(isFightTimeFrom(*golem_.lastFightText, 4050.0f)) << "0:04.0, the second out left out";
  EXPECT_THAT(debugLines(),
              ElementsAre("Kitty Golem fight started", "Kitty Golem fight over after " + *golem_.lastFightText));
}

// Under Wine every guarded read of the game's memory was a round trip to another
// process: a judged frame reads each object the game may free exactly once.
std::vector<std::pair<const void*, std::size_t>>& readsSeen() {
  // Static because the observer installed below captures nothing and so cannot reach a local of
  // the test. It outlives each call, hence the clear() before observing.
  static std::vector<std::pair<const void*, std::size_t>> reads;
  return reads;
}

TEST_F(KittyGolemTest, AJudgedFightFrameReadsEachObjectTheGameMayFreeOnce) {
  tsn::testing::Bytes<0x208> clock;
  // The four bytes at 0x204 end exactly at the block's size of 0x208.
  clock.put<std::uint32_t>(0x204, 5000);
  game_.clock = clock.address();
  tsn::testing::FakeActions actions;
  actions.use(0, 108);                 // a dodge in the first record
  actions.use(1, 120, 77, 4000, 4100);  // a skill in the second
  player_.actionObject = actions.object.address();
  auto attack = addAttack();
  attack->values.timing.telegraph_ms = 60000;  // in flight throughout, judged every frame
  setInCombat(true);
  frame(16);
  golem_.fire(attack);
  // These frames get the wave going before the observer is installed, so what they read is not
  // counted.
  frames(5, 16);
  ASSERT_FALSE(golem_.waves.empty());

  struct Object {
    const char* name;
    const void* at;
    std::size_t size;
    int reads = 0;
  };
  // Each entry is an address range. A read is credited to the object it falls in, whichever field
  // it was after, so two fields fetched separately count as two reads.
  std::vector<Object> objects = {
      {"the golem", golemCharacter_.address(), golemCharacter_.bytes.size()},
      {"the golem's health", golemCharacter_.healthRecord.address(), golemCharacter_.healthRecord.bytes.size()},
      {"the player", player_.address(), player_.bytes.size()},
      {"the player's actions", actions.object.address(), actions.object.bytes.size()},
      {"the first action record", actions.records[0].address(), actions.records[0].bytes.size()},
      {"the second action record", actions.records[1].address(), actions.records[1].bytes.size()},
      {"the first skill", actions.skills[0].address(), actions.skills[0].bytes.size()},
      {"the second skill", actions.skills[1].address(), actions.skills[1].bytes.size()},
  };
  // Cleared right before observing, so the list holds the reads of the single frame below.
  readsSeen().clear();
  tsn::gamelib::detail::observeReads([](const void* at, std::size_t count) { readsSeen().emplace_back(at, count); });
  frame(16);
  // Removed before the checks, since a failing ASSERT returns from the test at once and would
  // leave the observer installed for later tests.
  tsn::gamelib::detail::observeReads(nullptr);

  for (const auto& [at, count] : readsSeen()) {
    const auto* begin = static_cast<const unsigned char*>(at);
    const auto object = std::find_if(objects.begin(), objects.end(), [&](const Object& o) {
      const auto* first = static_cast<const unsigned char*>(o.at);
      // The whole read must fit: one that starts inside an object but runs past its end matches
      // nothing and fails below.
      return begin >= first && begin + count <= first + o.size;
    });
    // Must be an ASSERT: going on would dereference objects.end().
    ASSERT_NE(object, objects.end()) << "a read of " << count << " bytes outside every object of the fake game";
    ++object->reads;
  }
  // At most one, so an object the frame has no need of may go unread. The three checks at the end
  // demand exactly one.
  for (const Object& object : objects) EXPECT_LE(object.reads, 1) << object.name;
  const auto readsOf = [&](std::string_view name) {
    // The name must match an entry of the list exactly, because the result is dereferenced without
    // a check for end().
    return std::find_if(objects.begin(), objects.end(), [&](const Object& o) { return o.name == name; })->reads;
  };
  // What the frame must read at all: the golem's health for the scheduler, and
  // what the player does for the judging.
  EXPECT_EQ(readsOf("the golem's health"), 1);
  EXPECT_EQ(readsOf("the player's actions"), 1);
  EXPECT_EQ(readsOf("the second skill"), 1);
}

TEST_F(KittyGolemTest, ATestWaveFiredBeforeThePullSurvivesItsStartButNotTheCoresEnd) {
  auto attack = addAttack();
  attack->values.timing.telegraph_ms = 5000;
  golem_.fire(attack);
  frame(16);
  setInCombat(true);
  frame(16);
  ASSERT_TRUE(golem_.fightUnderWay());
  ASSERT_EQ(golem_.waves.size(), 1u);
  // Both 16 ms frames count, the one before the pull and the one that starts the fight, so the
  // start neither drops the wave nor restarts it.
  EXPECT_FLOAT_EQ(golem_.waves[0].elapsedMs, 32.0f);

  // The core's own end of a fight (3000 ms out of combat) resets, dropping the waves.
  golem_.reset();
  EXPECT_FALSE(golem_.fightUnderWay());
  EXPECT_THAT(golem_.waves, IsEmpty());
}

TEST_F(KittyGolemTest, TheEndedFightsTextSaysHowItEnded) {
  struct Case {
    const char* name;
    bool fails;  // else the golem vanishes
    const char* suffix;
  };
  // The percentage comes from the health set below: 375 of 1000 is 37.5 %.
  const Case cases[] = {{"failed with the golem at 37.5 %", true, " - 37.5 %"},
                        {"won", false, " - kill"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own world, or the failure of the first would carry over into the win of
    // the second.
    freshWorld();
    golemCharacter_.setHealth(375.0f, 1000.0f);
    // With a single life, the one attack fired below is enough to fail the fight.
    golem_.header.lives = 1;
    auto attack = addAttack();
    setInCombat(true);
    frame(16);
    fightStartedAgo(12000.0f);
    if (c.fails) {
      golem_.fire(attack);
      // 1100 ms is enough for the attack to go off on the player and take that life, which the
      // ASSERT confirms.
      frames(11, 100);
      ASSERT_TRUE(golem_.failed);
    } else {
      // The golem is the last character in the fixture's list, so pop_back() removes it and leaves
      // the player.
      list_.characters.pop_back();
      list_.publish();
      frame(16);
      ASSERT_TRUE(golem_.clock.won);
    }
    setInCombat(false);
    // Ten frames of 100 ms make up the second out of combat that ends the fight and writes its
    // text.
    frames(10, 100);
    ASSERT_TRUE(golem_.lastFightText.has_value());
    // 0:12 and not 0:11: after a win or a failure the second out of combat is not taken off. The
    // tenths are left open because real time passes while the frames run.
    EXPECT_THAT(*golem_.lastFightText, ::testing::StartsWith("0:12."));
    EXPECT_THAT(*golem_.lastFightText, ::testing::EndsWith(c.suffix));
  }
}

TEST_F(KittyGolemTest, FightTimesAreMinutesSecondsAndTenths) {
  struct Case {
    float ms;
    const char* text;
  };
  // Tenths are cut, not rounded: 59999 ms stays 0:59.9 instead of becoming 1:00.0. 65432 ms is one
  // minute and 5.432 s, so 1:05.4 with the seconds padded to two digits. Negative times show as
  // zero.
  for (const Case c : {Case{-5, "0:00.0"}, Case{0, "0:00.0"}, Case{59999, "0:59.9"}, Case{65432, "1:05.4"},
                       Case{600000, "10:00.0"}}) {
    EXPECT_EQ(formatFightTime(c.ms), c.text) << c.ms;
  }
}

TEST_F(KittyGolemTest, AFightStartHandsTheCombatLogItsDescription) {
  setInCombat(true);
  frame(16);
  // One frame in combat writes the header once and nothing else.
  EXPECT_THAT(arcdpsSince(), ElementsAre("header"));
}

// ---------------------------------------------------------------------------
// Wins and the golem
// ---------------------------------------------------------------------------

TEST_F(KittyGolemTest, TheGolemVanishingWinsUnlessThePlayerStandsAtTheReset) {
  struct Case {
    const char* name;
    float x, y;
    bool withAgent;
    bool dies;  // else it leaves the list
    bool won;
  };
  // The reset point is (21011, -11624). An offset of 100 on both axes is about 141 away, inside
  // the 160, and 161 along one axis is just outside. In the last case the position is on the
  // point, but without an agent it does not count, so the vanishing wins.
  const Case cases[] = {
      {"far from the reset", kArenaCentre.x, kArenaCentre.y, true, false, true},
      {"dead, so no longer found", kArenaCentre.x, kArenaCentre.y, true, true, true},
      {"within 160 of the reset", 21011.0f + 100.0f, -11624.0f - 100.0f, true, false, false},
      {"just past 160 of the reset", 21011.0f + 161.0f, -11624.0f, true, false, true},
      {"the player without an agent", 21011.0f, -11624.0f, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    setInCombat(true);
    frame(16);
    player_.agent.position = {c.x, c.y, 0.0f};
    player_.agentAnswers = c.withAgent;
    frame(16);
    // A win needs the golem to have been seen earlier in the fight, so this must hold before it is
    // taken away.
    ASSERT_TRUE(golem_.golemSeen);
    if (c.dies) {
      // The dead golem stays in the list; the search skips it, which the encounter treats like its
      // leaving.
      golemCharacter_.setState(1);
    } else {
      list_.characters.pop_back();
      list_.publish();
    }
    frame(16);
    EXPECT_EQ(golem_.clock.won, c.won);
    // The win also freezes the fight's time. When the vanishing is taken for a reset, the time
    // stays unfrozen.
    EXPECT_EQ(golem_.frozenFightMs.has_value(), c.won);
    if (c.won) {
      // Contains, because the fight's start line is in the same batch.
      EXPECT_THAT(debugLines(), Contains("Kitty Golem: the fight is won"));
    }
  }
}

TEST_F(KittyGolemTest, AFightWithoutAGolemSeenCannotBeWon) {
  // Removed before the first frame, so the golem is missing throughout and its absence is never a
  // vanishing.
  list_.characters.pop_back();
  list_.publish();
  setInCombat(true);
  frames(5, 16);
  EXPECT_FALSE(golem_.clock.won);
  EXPECT_FALSE(golem_.golemSeen);
}

TEST_F(KittyGolemTest, TheGolemIsTheLiveTrainingGolemNearestTheCentre) {
  FakeCharacter other{13}, nearer{14}, dead{15}, stranger{16};
  other.setSpecies(19645);
  other.agent.position = {kArenaCentre.x, kArenaCentre.y + 500.0f, 0.0f};
  nearer.setSpecies(19676);
  nearer.agent.position = {kArenaCentre.x - 500.0f, kArenaCentre.y, 0.0f};  // as near as `other`
  dead.setSpecies(16199);
  dead.setState(1);
  // The dead golem and the stranger stand on the centre itself, at distance 0, so either would be
  // chosen if state or species were not checked first.
  dead.agent.position = {kArenaCentre.x, kArenaCentre.y, 0.0f};
  stranger.setSpecies(12345);
  stranger.agent.position = {kArenaCentre.x, kArenaCentre.y, 0.0f};
  // The order decides the tie: both live golems are 500 from the centre, and `other` comes before
  // `nearer`.
  list_.characters = {player_.address(), dead.address(), stranger.address(), other.address(), nearer.address()};
  list_.publish();
  // Of two at one distance, the first found.
  EXPECT_EQ(tsn::kitty_golem::findGolem(), static_cast<const tsn::game::Character*>(other.address()));

  list_.characters = {player_.address(), dead.address(), stranger.address()};
  list_.publish();
  EXPECT_EQ(tsn::kitty_golem::findGolem(), nullptr);
  // Without a golem the health reads as full, a fraction of 1.0, so attacks whose health window
  // includes 100 % can still be picked.
  EXPECT_EQ(tsn::kitty_golem::golemHealth(), 1.0f);
}

// ---------------------------------------------------------------------------
// What the encounter answers
// ---------------------------------------------------------------------------

TEST_F(KittyGolemTest, ItIsASoloReleasedFightStagedAtTheTrainingGolems) {
  EXPECT_STREQ(golem_.name(), "Kitty Golem");
  EXPECT_EQ(golem_.bossSpecies(), 0u);
  EXPECT_EQ(golem_.availability(), 3);
  EXPECT_TRUE(golem_.isSolo());
  EXPECT_FALSE(golem_.keepsCombat());
  EXPECT_FALSE(golem_.hasLeaderboard());
  EXPECT_EQ(golem_.dataPack(), nullptr);
  EXPECT_EQ(golem_.lingerTime(), 0.0f);
  EXPECT_STREQ(golem_.settingsKey(), "kitty_golem");
  EXPECT_STREQ(golem_.fallText(), "");
  const tsn::StagingArea* area = golem_.stagingArea();
  EXPECT_EQ(area->mapId, 1154u);
  EXPECT_FLOAT_EQ(area->radius, 3000.0f);
  EXPECT_FLOAT_EQ(area->markerRange, 1000.0f);
  EXPECT_FLOAT_EQ(area->markerX, 20667.29f);
  EXPECT_STREQ(area->hint, "");
  EXPECT_STREQ(area->description,
               "Practice your rotation while performing mechanics.\nCustomize this in its editor, in the options.\n");

  golem_.load();
  EXPECT_THAT(debugLines(), ElementsAre("loaded Kitty Golem."));
  // Every kind, in the list's order, each a fresh object with its defaults.
  std::vector<std::string> kinds;
  for (const auto& attack : tsn::kitty_golem::defaultAttacks()) kinds.push_back(attack->typeKey());
  EXPECT_THAT(kinds, ElementsAre("reds", "cones", "beams", "greens", "grid", "shockwave", "orbs"));
  const auto greens = tsn::kitty_golem::makeAttack("greens");
  // An ASSERT, since makeAttack() returns null for a key it does not know, as the last check
  // shows.
  ASSERT_NE(greens, nullptr);
  EXPECT_STREQ(greens->name(), "Greens");
  EXPECT_EQ(greens->kind(), tsn::kitty_golem::Attack::Green);
  // Two calls give two objects, so changing the settings of one attack leaves another of its kind
  // alone.
  EXPECT_NE(greens, tsn::kitty_golem::makeAttack("greens"));
  EXPECT_EQ(tsn::kitty_golem::makeAttack("lasers"), nullptr);
}

TEST_F(KittyGolemTest, EntriesGetIdsThatOnlyGrowAndLabelsOfAtMost255Bytes) {
  // Taken from the counter instead of assumed, because entries made earlier have already used up
  // ids.
  const int first = golem_.nextEntryId;
  auto attack = std::make_shared<tsn::testing::FakeAttack>();
  const auto a = golem_.makeEntry(attack, std::string(300, 'x'));
  golem_.resetAttacks();
  const auto b = golem_.makeEntry(attack, "note");
  EXPECT_EQ(a.id, first);
  // `a` takes first, the seven defaults take first + 1 to first + 7, and `b` gets first + 8.
  // Rebuilding the list does not rewind the counter, so an old id is not handed out again.
  EXPECT_EQ(b.id, first + 1 + 7) << "after the seven entries of the fresh default list";
  EXPECT_EQ(a.label.size(), 255u);
  EXPECT_FALSE(a.open);
  EXPECT_EQ(a.cooldownMs, 0.0f);
}

TEST_F(KittyGolemTest, AResetStartsEveryEntryOnItsStartCooldownWithTheHeadersLives) {
  auto attack = addAttack();
  attack->values.timing.start_cooldown_ms = 4000;
  // A used pick count, a new header and a running channel wait are set up so that the reset has
  // something to undo.
  golem_.attacks[0].picks = 3;
  golem_.header = {5, 2.0f, 250, "", ""};
  golem_.channelWaits[1] = 100.0f;
  golem_.reset();
  EXPECT_EQ(golem_.attacks[0].cooldownMs, 4000.0f);
  EXPECT_EQ(golem_.attacks[0].picks, 0);
  // The waits are removed, not set to zero: a channel that is entered anew gets its first wait
  // again, while a zero would make it ready at once.
  EXPECT_THAT(golem_.channelWaits, IsEmpty());
  EXPECT_EQ(golem_.lives.maxLives, 5);
  EXPECT_EQ(golem_.lives.current, 5.0f);
  EXPECT_EQ(golem_.lives.perMinute, 2.0f);
  // The header's protection is the lives' field, not a protection running now.
  EXPECT_EQ(golem_.lives.protectionMs, 250.0f);
  EXPECT_EQ(golem_.lives.protectionLeft, 0.0f);
}

TEST_F(KittyGolemTest, TheWorldMomentDrawsEachEntrysExtraAndEachWavesTelegraphs) {
  auto attack = addAttack();
  golem_.attacks[0].highlight = 0.25f;
  golem_.fire(attack);
  golem_.fire(attack);
  // At these other moments neither the extras nor the telegraphs may be drawn, or they would
  // appear more than once a frame.
  for (const int moment : {0, 2, 3, 4, 5}) golem_.draw(moment);
  EXPECT_THAT(attack->extrasDrawn, IsEmpty());
  EXPECT_EQ(attack->telegraphsDrawn, 0);
  golem_.draw(tsn::world_drawing::AfterDecals);
  EXPECT_THAT(attack->extrasDrawn, ElementsAre(0.25f));
  // Telegraphs are drawn per wave and extras per entry: two waves of one attack give two
  // telegraphs but a single extra.
  EXPECT_EQ(attack->telegraphsDrawn, 2);
}

TEST_F(KittyGolemTest, TheGameplaySettingsButtonOpensTheEditor) {
  tsn::testing::HeadlessImGui imgui;
  const auto drawSettings = [this] {
    // The pushed id must match the one given to idIn() below, since ImGui hashes a widget's label
    // together with the id stack.
    ImGui::PushID("gameplay");
    golem_.drawGameplaySettings();
    ImGui::PopID();
  };
  imgui.frame(drawSettings);
  EXPECT_FALSE(golem_.editorOpen);
  // The activation is queued for a later frame, so the button has to be drawn again before it
  // counts as pressed. The label must match the button's byte for byte, icon included, or the id
  // differs.
  ImGui::ActivateItemByID(tsn::testing::HeadlessImGui::idIn("gameplay", "\xEF\x80\xBA Open editor"));
  imgui.frame(drawSettings);
  imgui.frame(drawSettings);
  EXPECT_TRUE(golem_.editorOpen);
}

}  // namespace

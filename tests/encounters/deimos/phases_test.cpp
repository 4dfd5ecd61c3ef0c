// Deimos's phases from the game's gadgets and characters: the pull only on a
// change into its state, the main fight once Deimos shows after the pull, its
// clock from his spawn protection going (or from finding him when it never
// shows), the final phase and the win from the final gadget; the immunity on a
// change of level; the green callback's answer to the game; nothing of a step
// after the win.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "deimos_fixture.h"
#include "fixtures/counted_allocations.h"

namespace {

using namespace tsn;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using ::testing::Contains;
using ::testing::Not;

// Plays the Deimos fight frame by frame against fake characters, gadgets, effects and server
// steps, and checks what it leaves behind. A test arranges what the game shows, runs frame() or
// fires an effect, then reads the state in deimos(), the log, the messages in inbox_ or the moves
// asked of the game. Order matters: a change of state needs a frame with the old state before the
// one with the new, and effects open their steps only after pull(). Two tests also count
// allocations, so the per-frame paths stay free of them.
class DeimosPhasesTest : public DeimosTest {};

TEST_F(DeimosPhasesTest, GadgetsAndDeimosMoveTheFightThroughItsPhases) {
  struct Case {
    const char* name;
    // The fixture comes in as a parameter, so one table can drive the running test. The lambdas
    // that capture by reference do so only to reach deimosShows, which outlives the loop below.
    std::function<void(DeimosPhasesTest&)> play;
    // Read from the clock having a start, because the phase can't tell: PreEvent holds both before
    // the pull and after it until Deimos is found.
    bool pulled;
    int phase;
    bool won;
    std::vector<std::string> lines;    // among the lines logged
    std::vector<std::string> absent;   // none of these
  };
  const auto deimosShows = [](DeimosPhasesTest& t) {
    t.view().npc(900, deimos::kBossSpecies, kArena);
    t.view().publish();
  };
  const Case cases[] = {
      {"a pull gadget first seen pulled does not pull",
       [](DeimosPhasesTest& t) {
         // The gadget's first sighting is already in the pulled state, as for a player who arrives
         // late. Three frames also show that looking again at an unchanged state does not count as
         // a change.
         showGadget(kPullPoint, deimos::kPulled);
         t.frames(3);
       },
       false, deimos::PreEvent, false, {}, {"Deimos: pulled"}},
      {"a change into the pull state pulls", [](DeimosPhasesTest& t) { t.pull(); }, true, deimos::PreEvent, false,
       {"Deimos: pulled"}, {"Deimos: the main fight"}},
      {"Deimos before the pull is no main fight",
       [&](DeimosPhasesTest& t) {
         deimosShows(t);
         t.frames(3);
       },
       false, deimos::PreEvent, false, {}, {"Deimos: the main fight"}},
      {"Deimos after the pull starts the main fight",
       [&](DeimosPhasesTest& t) {
         // He is in view before the pull here, so a single frame after it is enough to enter the
         // main fight.
         deimosShows(t);
         t.pull();
         t.frame();
       },
       true, deimos::MainFight, false, {"Deimos: pulled", "Deimos: the main fight"}, {}},
      {"the final gadget turns: the final phase, then the win",
       [&](DeimosPhasesTest& t) {
         deimosShows(t);
         // Shown at 0 first, so that the later states reach the fight as changes and not as a
         // first sighting.
         showGadget(kFinalPoint, 0);
         t.pull();
         t.frame();
         // Each state gets its own frame, because the fight reads the gadget once a frame. Setting
         // both states before one frame would show it only the fall.
         showGadget(kFinalPoint, deimos::kFinalPhase);
         t.frame();
         showGadget(kFinalPoint, deimos::kFalls);
         t.frame();
       },
       true, deimos::FinalPhase, true,
       {"Deimos: the final phase", "Deimos: the fight is won", "NOTE  Deimos falls"}, {}},
      {"the fall's state without the final phase wins nothing",
       [&](DeimosPhasesTest& t) {
         deimosShows(t);
         showGadget(kFinalPoint, 0);
         t.pull();
         t.frame();
         // The gadget goes straight from 0 to the fall. The phase stays MainFight and the win is
         // withheld, so a fall counts only once the final phase has been entered.
         showGadget(kFinalPoint, deimos::kFalls);
         t.frame();
       },
       true, deimos::MainFight, false, {}, {"Deimos: the fight is won"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts again from a new world. Otherwise a pull or a win from the case before
    // would satisfy the checks of the next.
    freshWorld();
    c.play(*this);
    EXPECT_EQ(deimos().clock.start.has_value(), c.pulled);
    // A win does not move the phase on: the winning case still ends in FinalPhase, and clock.won
    // alone tells the two apart.
    EXPECT_EQ(deimos().phase, c.phase);
    EXPECT_EQ(deimos().clock.won, c.won);
    const std::vector<std::string> lines = linesSince();
    for (const std::string& line : c.lines) EXPECT_THAT(lines, Contains(line));
    for (const std::string& line : c.absent) EXPECT_THAT(lines, Not(Contains(line)));
  }
}

// The phase and the main clock are separate: MainFight begins on finding Deimos, while
// mainClockStarted waits for the protection to be seen and then to go.
TEST_F(DeimosPhasesTest, TheMainFightsClockStartsWhenHisSpawnProtectionGoes) {
  FakeEffects shield;
  FakeCharacter& boss = view().npc(900, deimos::kBossSpecies, kArena);
  boss.setEffects(shield.table.address());
  // The number passed matches the effects in the table: 0 while empty, 1 once the protection is
  // added, and 0 again after both lists are cleared.
  shield.publish(0);
  view().publish();
  pull();
  frame();
  ASSERT_EQ(deimos().phase, deimos::MainFight);

  clockBack(100.0f);
  shield.add(deimos::kSpawnProtection, 0, 0);
  shield.publish(1);
  frame();
  EXPECT_THAT(linesSince(), Contains("Deimos: he is under spawn protection"));
  EXPECT_FALSE(deimos().mainClockStarted);

  // With the 100 before, this puts the fight about 1800 ms in. That is short of the 2500 ms after
  // which the clock starts by itself, so only the protection's going can have started it.
  clockBack(1700.0f);
  shield.slots.clear();
  shield.effects.clear();
  shield.publish(0);
  frame();
  EXPECT_TRUE(deimos().mainClockStarted);
  // The start is the moment the protection went, about 100 + 1700 = 1800, and not the moment
  // Deimos was found. The 250 is slack around that sum.
  EXPECT_NEAR(deimos().mainClockStartMs, 1800.0f, 250.0f);
  EXPECT_THAT(linesSince(), Contains("Deimos: his spawn protection goes, and the main fight's clock starts"));
}

TEST_F(DeimosPhasesTest, WithoutSpawnProtectionTheClockStartsFromFindingHim) {
  view().npc(900, deimos::kBossSpecies, kArena);
  view().publish();
  pull();
  frame();
  // The main fight's phase starts on the frame that finds him, so this is the moment the fallback
  // counts from.
  const float found = deimos().phaseStartMs;
  // 2000 ms stays under the wait of 2500 and must start nothing; the 600 below brings it to 2600,
  // past the wait.
  clockBack(2000.0f);
  frame();
  EXPECT_FALSE(deimos().mainClockStarted);
  clockBack(600.0f);
  frame();
  ASSERT_TRUE(deimos().mainClockStarted);
  // Only a lower bound is checked: the start must not fall inside the wait, and it may come later
  // because the clock is looked at once a frame.
  EXPECT_GE(deimos().mainClockStartMs, found + 2500.0f);
  EXPECT_THAT(linesSince(),
              Contains("Deimos: his spawn protection not seen, the main fight's clock starts from finding him"));
}

TEST_F(DeimosPhasesTest, ChangingLevelProtectsTheLivesEachWayButNotAfterAReset) {
  pull();
  // This frame gives the fight a level to compare with. Being the first, it is no change and
  // grants no immunity.
  frame();
  EXPECT_EQ(deimos().lives.protectionLeft, 0.0f);
  view().player().agent.position = {kRealm.x, kRealm.y, kRealm.z};
  frame();
  // A bound and not an exact value, so the check does not depend on how much of the immunity the
  // frame itself uses up.
  EXPECT_GT(deimos().lives.protectionLeft, 2900.0f);
  EXPECT_THAT(linesSince(), Contains("Deimos: taken to the realm, immune a while"));

  // Cleared by hand, or what is left from the way up would satisfy the check for the way back.
  deimos().lives.protectionLeft = 0.0f;
  view().player().agent.position = {kArena.x, kArena.y, kArena.z};
  frame();
  EXPECT_GT(deimos().lives.protectionLeft, 2900.0f);
  EXPECT_THAT(linesSince(), Contains("Deimos: back on the arena, immune a while"));

  // A reset forgets the level: the first frame after it is no change.
  deimos().reset();
  // The same move from arena to realm that gave immunity above. Only the reset before it makes the
  // difference.
  view().player().agent.position = {kRealm.x, kRealm.y, kRealm.z};
  frame();
  EXPECT_EQ(deimos().lives.protectionLeft, 0.0f);
}

// The callback's return value is the answer: true lets the game play its own green, false holds it
// back because the fight takes it over. Whenever the fight can't handle the green, the answer must
// be true, or the players would see none at all.
TEST_F(DeimosPhasesTest, TheGreenCallbackTellsTheGameWhetherToPlayItsGreen) {
  const auto green = [&](FakeCharacter* on) {
    // Only the agent is filled in, and it may be null to stand for a green whose player can't be
    // read.
    AgentEffectEvent event{nullptr, nullptr, on == nullptr ? nullptr : static_cast<game::Agent*>(on->agent.address())};
    return registered().agentEffects[kGreen].front()(event);
  };
  FakeCharacter& player = view().player();
  // Not yet listening: the game plays it.
  EXPECT_TRUE(green(&player));
  pull();
  ASSERT_TRUE(deimos().listening.load());
  EXPECT_FALSE(green(&player));
  // A null agent goes back to the game at once, while its error is looked for only after the next
  // frame.
  EXPECT_TRUE(green(nullptr));
  linesSince();
  frame();
  EXPECT_THAT(linesSince(), Contains("ERROR  Deimos green whose player could not be read, left to the game"));
  // The green on the player and the unreadable one. The call made before the pull was not listened
  // to and is not counted.
  EXPECT_EQ(deimos().greensSeen, 2);

  // A full queue lets the game play its green.
  for (std::size_t i = 0; i < decltype(deimos().events)::capacity(); ++i) deimos().events.push(GameEvent{});
  // Pushing as many events as the queue can hold fills it whatever was in it before, so this green
  // finds no room.
  EXPECT_TRUE(green(&player));
  // No frame has run since the call, so this error comes from the callback itself.
  EXPECT_THAT(linesSince(), Contains("ERROR  Deimos: an event of the game's dropped, its queue full"));
  frame();
}

// A step's answer can arrive after the fight is over. win() must forget the open steps, so that a
// late close finds no callback to run.
TEST_F(DeimosPhasesTest, AfterTheWinNoOpenStepCallsBack) {
  pull();
  bool called = false;
  deimos().openStep("oil", nlohmann::json::object(), [&](const server::ClosedStep&) { called = true; });
  // Checked before the win, or the last check would also pass for a step that never opened.
  ASSERT_TRUE(deimos().steps.isPending("oil"));
  deimos().win();
  inbox_.closed.push_back(closedStep("oil", {reportOf(7, {0.0f, 0.0f})}));
  frame();
  EXPECT_FALSE(called);
  EXPECT_FALSE(deimos().steps.isPending("oil"));
}

// A star's start waits in starStarts until a landing on the same level takes it out and turns it
// into a star. A landing on the other level leaves it waiting.
TEST_F(DeimosPhasesTest, EffectsBecomeEventsAndStarsPairOnTheirLevel) {
  pull();
  FakeCharacter& player = view().player();
  playEffect(kStarLeaves, effectOn(&player));
  frame();
  ASSERT_EQ(deimos().starStarts.size(), 1u);
  // A landing in the realm pairs no start on the arena.
  FakeCharacter high(50);
  high.agent.position = {kRealm.x, kRealm.y, kRealm.z};
  playEffect(kStarLands, effectOn(&high));
  frame();
  EXPECT_EQ(deimos().starStarts.size(), 1u);
  EXPECT_TRUE(deimos().stars.stars.empty());
  // Its own level's landing makes the star, on the arena's floor.
  FakeCharacter low(51);
  // The landing is 100 further along x with the same y, so the way from start to landing is (100,
  // 0) and the star's direction is (1, 0).
  low.agent.position = {player.agent.position.x + 100.0f, player.agent.position.y, -4200.0f};
  playEffect(kStarLands, effectOn(&low));
  frame();
  ASSERT_EQ(deimos().stars.stars.size(), 1u);
  EXPECT_TRUE(deimos().starStarts.empty());
  EXPECT_EQ(deimos().stars.stars[0].position.z, deimos::kArenaFloorZ);
  EXPECT_EQ(deimos().stars.stars[0].direction, glm::vec2(1.0f, 0.0f));

  // An oil with nowhere to stand is an error only while listening.
  linesSince();
  playEffect(kDespairOil, effectOn(nullptr));
  // No frame runs between the effect and this check: the callback reports the error itself.
  EXPECT_THAT(linesSince(), Contains("ERROR  Deimos oil with nowhere to stand"));
}

TEST_F(DeimosPhasesTest, AnIdlePulledFrameAllocatesNothing) {
  view().npc(900, deimos::kBossSpecies, kArena);
  view().publish();
  showGadget(kFinalPoint, 0);
  pull();
  // The first frames may allocate, for buffers growing to their size and for the lines logged on
  // finding Deimos. Counting begins only after them.
  frames(5);
  ASSERT_EQ(deimos().phase, deimos::MainFight);
  const long before = allocationsSoFar();
  frames(50);
  // Drawing is counted too, through each moment from 0 to 5.
  for (int moment = 0; moment < 6; ++moment) deimos().draw(moment);
  EXPECT_EQ(allocationsSoFar(), before);

  // A pair pending and the Eye picking among the squad for seconds.
  view().add(8, kArena + glm::vec3{-200.0f, 100.0f, 0.0f});
  view().publish();
  deimos().takeGreen(8, kArena);
  frames(5);
  // Without a pending pair, the count below would only measure the idle path a second time.
  ASSERT_TRUE(deimos().pendingPair.has_value());
  const long pending = allocationsSoFar();
  frames(250);
  EXPECT_EQ(allocationsSoFar(), pending);
}

// The Eye's gadget follows the computed pose, and its turn is the rest turn with the heading
// added. The two cases put it 3 and 30 from the rest point: the first counts as at rest, the
// second earns a warning and takes the turn it has as its rest turn.
TEST_F(DeimosPhasesTest, TheEyeGadgetIsMovedToTheEyesPoseOnceUntilItIsLost) {
  struct Case {
    const char* name;
    glm::vec3 at;
    const char* line;
  };
  const Case cases[] = {
      {"at rest", deimos::kEyeRestPoint + glm::vec3{3.0f, 0.0f, 0.0f},
       "Deimos: the Eye found at rest, turned 0.00000 0.00000 0.70711 0.70711"},
      {"away from rest", deimos::kEyeRestPoint + glm::vec3{30.0f, 0.0f, 0.0f},
       "WARN  Deimos: the Eye found away from rest, so it will rest turned as it stands now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshWorld();
    gadgets::GadgetSnapshot eye;
    eye.agentId = 77;
    eye.stateSum = 33047;
    eye.stateValue = 12;
    eye.position = c.at;
    // A quarter turn about the vertical, as x, y, z, w: the sine and cosine of half of 90 degrees
    // are both 0.70711, which is what the log line prints.
    eye.rotation = {0.0f, 0.0f, 0.70710678f, 0.70710678f};
    gadgetsShown().push_back(eye);
    frames(3);
    EXPECT_THAT(linesSince(), Contains(c.line));
    // The Eye wanders, so each frame's new pose is sent.
    ASSERT_FALSE(movesAsked().empty());
    EXPECT_EQ(movesAsked()[0].agentId, 77u);
    // The last move is compared, since the pose changes every frame and only the latest still
    // matches the Eye.
    EXPECT_EQ(movesAsked().back().position, deimos().eye.worldPose().position);
    EXPECT_EQ(movesAsked()[0].durationMs, 100);
    ASSERT_TRUE(movesAsked().back().rotation.has_value());
    const glm::vec4 expected = deimos::turnAboutVertical({0.0f, 0.0f, 0.70710678f, 0.70710678f},
                                                         deimos().eye.worldPose().headingDegrees);
    EXPECT_NEAR(movesAsked().back().rotation->z, expected.z, 1e-6f);
    EXPECT_NEAR(movesAsked().back().rotation->w, expected.w, 1e-6f);
    // Lost from view, nothing is sent; found again, it is sent at once.
    gadgetsShown().clear();
    // Counted after the gadget is gone but before the frame, so anything sent for a lost gadget
    // would show.
    const std::size_t sent = movesAsked().size();
    frame();
    EXPECT_EQ(movesAsked().size(), sent);
    gadgetsShown().push_back(eye);
    frame();
    EXPECT_EQ(movesAsked().size(), sent + 1);
  }
}

TEST_F(DeimosPhasesTest, TurningAboutTheVerticalAddsTheHeading) {
  // No turn at all plus 90 degrees gives z = sin 45 and w = cos 45, both 0.70711. Turning back by
  // 90 must return to w = 1.
  const glm::vec4 turned = deimos::turnAboutVertical({0.0f, 0.0f, 0.0f, 1.0f}, 90.0f);
  EXPECT_NEAR(turned.z, 0.70710678f, 1e-6f);
  EXPECT_NEAR(turned.w, 0.70710678f, 1e-6f);
  const glm::vec4 back = deimos::turnAboutVertical(turned, -90.0f);
  EXPECT_NEAR(back.z, 0.0f, 1e-6f);
  EXPECT_NEAR(back.w, 1.0f, 1e-6f);
}

TEST_F(DeimosPhasesTest, TheChainedStatuesAreKnownOnceAllFourAreSeen) {
  const glm::vec3 statues[] = {{-9036.0f, 4439.0f, -14081.0f},
                               {-7842.0f, 5123.0f, -14084.0f},
                               {-7141.0f, 3929.0f, -14082.0f},
                               {-8344.0f, 3231.0f, -14089.0f}};
  showGadget(statues[0], deimos::kChained);
  // State 0 still counts as seen, just not chained, so index 1 is missing from the final list.
  showGadget(statues[1], 0);
  showGadget(statues[2], deimos::kChained);
  frame();
  // Three known statues are not enough. No value means not known yet, which must stay distinct
  // from an empty list, meaning none is chained.
  EXPECT_EQ(deimos().chainedStatues(), std::nullopt);
  // 60 away still counts as the statue.
  showGadget(statues[3] + glm::vec3{60.0f, 0.0f, 0.0f}, deimos::kChained);
  frame();
  EXPECT_EQ(deimos().chainedStatues(), (std::vector<int>{0, 2, 3}));
}

TEST_F(DeimosPhasesTest, EffectsWhileTheFightRunsOpenTheirSteps) {
  FakeCharacter& player = view().player();
  // Before the pull an oil opens nothing.
  playEffect(kDespairOil, effectOn(&player));
  frame();
  EXPECT_TRUE(inbox_.sent.empty());
  pull();
  // The pull alone sends the statues step, so the steps opened by effects follow from index 1, in
  // the order they were played.
  ASSERT_EQ(inbox_.sent.size(), 1u);
  EXPECT_EQ(inbox_.sent[0].first, "statues");
  EXPECT_EQ(inbox_.sent[0].second, nlohmann::json::object()) << "the book's own step sends its plan alone";
  playEffect(kDespairOil, effectOn(&player));
  playEffect("2199B99B7AD7C741AA35B890E502FAD0", effectOn(nullptr));
  frame();
  ASSERT_EQ(inbox_.sent.size(), 3u);
  EXPECT_EQ(inbox_.sent[1].first, "oil");
  const nlohmann::json& oil = inbox_.sent[1].second;
  EXPECT_EQ(oil["position"], nlohmann::json({player.agent.position.x, player.agent.position.y, player.agent.position.z}));
  EXPECT_EQ(oil["stacks"], 0);
  // The time can't be known beforehand, so only its kind is checked.
  EXPECT_TRUE(oil["at"].is_number_float());
  EXPECT_EQ(oil["by"], nlohmann::json({7}));
  // The player stands on the arena, so the list of those in the realm is empty although the player
  // is listed under "by".
  EXPECT_EQ(oil["realm"], nlohmann::json::array());
  EXPECT_EQ(inbox_.sent[2].first, "mind crush");
  EXPECT_EQ(inbox_.sent[2].second.size(), 1u) << "only its time";
}

TEST_F(DeimosPhasesTest, DeimosCrossingAThresholdSendsTheEmpowermentAndBeginsIt) {
  FakeCharacter& boss = view().npc(900, deimos::kBossSpecies, kArena);
  view().publish();
  pull();
  frame();
  ASSERT_EQ(deimos().phase, deimos::MainFight);
  frame();
  EXPECT_TRUE(inbox_.relaysSent.empty());
  // 850 of 1000 is 0.85: below the first threshold but above the next at 0.8, so exactly one
  // empowerment is due.
  boss.setHealth(850.0f, 1000.0f);
  frame();
  ASSERT_EQ(inbox_.relaysSent.size(), 1u);
  // Relays count from 0 and steps from 1, so relay 0 belongs to "empowerment 1".
  EXPECT_EQ(inbox_.relaysSent[0], (server::Relayed{"empowerment", {{"empowerment", 0}}}));
  EXPECT_EQ(deimos().empowermentsBegun, 1);
  EXPECT_EQ(inbox_.sent.back().first, "empowerment 1");
  EXPECT_EQ(inbox_.sent.back().second["plan"], 0);
  frame();
  EXPECT_EQ(inbox_.relaysSent.size(), 1u) << "the next threshold is 0.8";
  // Another member's relay of a later one begins ours too.
  inbox_.relays.push_back({"empowerment", {{"empowerment", 2}}});
  frame();
  EXPECT_EQ(deimos().empowermentsBegun, 2);
  frame();
  EXPECT_EQ(deimos().empowermentsBegun, 3);
  frame();
  EXPECT_EQ(deimos().empowermentsBegun, 3);
}

TEST_F(DeimosPhasesTest, TheSimplerHeadsSettingIsReadTolerantlyAndWritten) {
  nlohmann::json object = nlohmann::json::object();
  deimos().readVisualSettings({{"simple_heads", true}});
  EXPECT_TRUE(deimos().simpleHeads);
  deimos().readVisualSettings({{"simple_heads", "yes"}});
  EXPECT_TRUE(deimos().simpleHeads) << "another kind leaves it";
  deimos().readVisualSettings(nlohmann::json::object());
  EXPECT_TRUE(deimos().simpleHeads);
  // Changed by hand first, so the written value must come from the field and not from what was
  // read last.
  deimos().simpleHeads = false;
  deimos().writeVisualSettings(object);
  EXPECT_EQ(object, nlohmann::json({{"simple_heads", false}}));
}

}  // namespace

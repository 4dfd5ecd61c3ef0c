/*
 * Tests the readers that pull characters, agents, effects and skills out of the game's raw
 * records, using fakes that lay out such records in memory. The fixture hangs a character list and
 * a clock on game_; character() and player() append to the list and publish it, and a test that
 * edits the list's vectors itself publishes again. The fakes' addresses then go into tsn::agents,
 * and the answers are compared as pointers or values. Missing records are expected to give an
 * empty answer, while asking for the position or facing of a missing agent can also leave an error
 * line.
 */
#include "game/agents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "core/log.h"
#include "fixtures/counted_allocations.h"
#include "game/game_records.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::testing::Bytes;
using tsn::testing::FakeActions;
using tsn::testing::FakeCharacter;
using tsn::testing::FakeCharacterList;
using tsn::testing::FakeEffects;
using tsn::testing::FakeGame;
using tsn::testing::FakePlayer;

// Readers hand out pointers to the raw records, so a found character is checked by comparing its
// address with the fake's.
const tsn::game::Character* asCharacter(FakeCharacter& character) {
  return static_cast<const tsn::game::Character*>(character.address());
}

class AgentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::log::begin();
    game_.characterList = list_.address();
    clock_.put<std::uint32_t>(0x204, 50'000);
    game_.clock = clock_.address();
    list_.publish();
  }
  void TearDown() override { tsn::log::end(); }

  FakeCharacter& character(std::uint32_t id) {
    // A deque keeps its elements in place when it grows at the end, so the returned reference and
    // the addresses stored in list_ stay valid.
    FakeCharacter& added = characters_.emplace_back(id);
    list_.characters.push_back(added.address());
    list_.publish();
    return added;
  }
  // Enters the character twice, among the characters and through a player record; the second entry
  // is what sets players apart from NPCs in the lookups.
  FakeCharacter& player(std::uint32_t id, std::array<std::uint32_t, 4> account = {}) {
    FakeCharacter& added = character(id);
    list_.players.push_back(players_.emplace_back(&added, account).address());
    list_.publish();
    return added;
  }

  FakeGame game_;
  FakeCharacterList list_;
  Bytes<0x208> clock_;
  std::deque<FakeCharacter> characters_;
  std::deque<FakePlayer> players_;
};

TEST_F(AgentsTest, OwnCharacterStates) {
  struct Case {
    const char* name;
    std::function<void(FakeCharacter&, FakeCharacterList&, FakeActions&)> arrange;
    bool present, hasAgent, dead, inCombat, dodging;
  };
  // Each row starts from a standing character with an agent and an unused action object, and
  // arrange changes one thing. State 108 counts as a dodge in the first record but not in the
  // second. 0xDF sets every bit but 0x20, so none of the other flags may be taken for combat.
  const Case cases[] = {
      {"absent", [](FakeCharacter&, FakeCharacterList& list, FakeActions&) { list.own = nullptr; }, false,
       false, false, false, false},
      {"standing", [](FakeCharacter&, FakeCharacterList&, FakeActions&) {}, true, true, false, false, false},
      {"no agent handle", [](FakeCharacter& own, FakeCharacterList&, FakeActions&) { own.dropAgentHandle(); },
       true, false, false, false, false},
      {"a handle without agent",
       [](FakeCharacter& own, FakeCharacterList&, FakeActions&) { own.agentAnswers = false; }, true, false,
       false, false, false},
      {"dead", [](FakeCharacter& own, FakeCharacterList&, FakeActions&) { own.setState(1); }, true, true, true,
       false, false},
      {"downed is not dead", [](FakeCharacter& own, FakeCharacterList&, FakeActions&) { own.setState(2); },
       true, true, false, false, false},
      {"in combat", [](FakeCharacter& own, FakeCharacterList&, FakeActions&) { own.setInCombat(true); }, true,
       true, false, true, false},
      {"other flag bits are not combat",
       [](FakeCharacter& own, FakeCharacterList&, FakeActions&) { own.put<std::uint8_t>(0x178, 0xDF); }, true,
       true, false, false, false},
      {"dodging", [](FakeCharacter&, FakeCharacterList&, FakeActions& actions) { actions.use(0, 108); }, true,
       true, false, false, true},
      {"a dodge in the second record is not read",
       [](FakeCharacter&, FakeCharacterList&, FakeActions& actions) { actions.use(1, 108); }, true, true, false,
       false, false},
      {"using a skill is not dodging",
       [](FakeCharacter&, FakeCharacterList&, FakeActions& actions) { actions.use(0, 120, 5, 1, 1); }, true,
       true, false, false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FakeCharacter own(7);
    FakeActions actions;
    own.actionObject = actions.object.address();
    list_.own = &own;
    row.arrange(own, list_, actions);

    const tsn::game::Character* found = tsn::agents::ownCharacter();
    ASSERT_EQ(found != nullptr, row.present);
    if (found == nullptr) continue;
    EXPECT_EQ(found, asCharacter(own));
    EXPECT_EQ(tsn::agents::hasAgent(found), row.hasAgent);
    EXPECT_EQ(tsn::agents::isDead(found), row.dead);
    EXPECT_EQ(tsn::agents::inCombat(found), row.inCombat);
    EXPECT_EQ(tsn::agents::isDodging(found), row.dodging);
    // The id is expected in the rows without an agent too, so it must not depend on the agent
    // being there.
    EXPECT_EQ(tsn::agents::agentId(found), 7u);
  }
}

TEST_F(AgentsTest, SpeciesLookupTakesTheFirstNonPlayerInListOrder) {
  FakeCharacter& playerOfSpecies = player(1);
  playerOfSpecies.setSpecies(300);
  FakeCharacter own(2);
  own.setSpecies(300);
  list_.own = &own;
  // The own character is listed here without a player record, so the lookups have to leave it out
  // because it is list_.own.
  list_.characters.push_back(own.address());
  FakeCharacter& withoutAgent = character(3);
  withoutAgent.setSpecies(300);
  withoutAgent.dropAgentHandle();
  FakeCharacter& unnamed = character(4);  // no species record
  FakeCharacter& first = character(5);
  first.setSpecies(300);
  FakeCharacter& second = character(6);
  second.setSpecies(300);
  list_.characters.insert(list_.characters.begin() + 1, nullptr);
  list_.publish();

  EXPECT_EQ(tsn::agents::npcBySpecies(300), asCharacter(first));
  EXPECT_EQ(tsn::agents::npcBySpecies(301), nullptr);
  // A missing species record reads as 0, which names no boss.
  EXPECT_EQ(tsn::agents::npcBySpecies(0), nullptr);
  // unnamed counts as an NPC even without a species, whereas the character without an agent handle
  // is left out.
  EXPECT_THAT(tsn::agents::npcCharacters(), ElementsAre(asCharacter(unnamed), asCharacter(first), asCharacter(second)));
}

// A crowded map: more players than are held on the stack while the characters
// are told from them, every one of the same species as the boss.
TEST_F(AgentsTest, AMapFullOfPlayersStillGivesOnlyTheNonPlayers) {
  FakeCharacter& early = character(1);
  early.setSpecies(300);
  for (std::uint32_t id = 2; id < 402; ++id) player(id).setSpecies(300);
  FakeCharacter& late = character(402);
  late.setSpecies(300);

  EXPECT_THAT(tsn::agents::npcCharacters(), ElementsAre(asCharacter(early), asCharacter(late)));
  EXPECT_EQ(tsn::agents::npcBySpecies(300), asCharacter(early));
  // With early out of the way, the search has to pass the 400 players, ids 2 to 401, before it
  // finds late.
  early.setSpecies(301);
  EXPECT_EQ(tsn::agents::npcBySpecies(300), asCharacter(late));
}

TEST_F(AgentsTest, SpeciesAndTheAgentsMovementByte) {
  FakeCharacter& golem = character(40);
  golem.setSpecies(16199);
  FakeCharacter& unnamed = character(41);
  EXPECT_EQ(tsn::agents::speciesOf(asCharacter(golem)), 16199u);
  EXPECT_EQ(tsn::agents::speciesOf(asCharacter(unnamed)), 0u);
  EXPECT_EQ(tsn::agents::speciesOf(nullptr), 0u);

  struct Row {
    std::uint8_t movement;
    bool offGround;
  };
  // 4 and 5 count as off the ground; 3 and 6 are the neighbours on both sides that must not.
  for (const Row row : {Row{0, false}, Row{3, false}, Row{4, true}, Row{5, true}, Row{6, false}}) {
    // The conversion makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(int{row.movement});
    golem.agent.setMovementByte(row.movement);
    EXPECT_EQ(tsn::agents::isOffGround(asCharacter(golem)), row.offGround);
  }
  // Without an agent nobody is in the air.
  golem.agentAnswers = false;
  EXPECT_FALSE(tsn::agents::isOffGround(asCharacter(golem)));
  EXPECT_FALSE(tsn::agents::isOffGround(nullptr));
}

TEST_F(AgentsTest, CharacterByAgentIdSkipsCharactersWithoutAgent) {
  FakeCharacter& stale = character(9);
  // Listed first under the same id but without an agent, so the lookup must go on to the second
  // character 9.
  stale.agentAnswers = false;
  FakeCharacter& live = character(9);
  FakeCharacter& zero = character(0);

  EXPECT_EQ(tsn::agents::characterByAgentId(9), asCharacter(live));
  // A character with id 0 does exist here; 0 still finds nobody.
  EXPECT_EQ(tsn::agents::characterByAgentId(0), nullptr);
  EXPECT_EQ(tsn::agents::characterByAgentId(10), nullptr);
  (void)zero;

  // A fight asks for its players by agent id every frame.
  const long before = tsn::testing::allocationsSoFar();
  for (int frame = 0; frame < 100; ++frame) ASSERT_NE(tsn::agents::characterByAgentId(9), nullptr);
  // The hundred lookups may not allocate at all, so the search has to walk the list without
  // building a container on the heap.
  EXPECT_EQ(tsn::testing::allocationsSoFar() - before, 0);
}

TEST_F(AgentsTest, PlayerCharactersKeepTheGameOrderAndSkipNulls) {
  FakeCharacter& a = player(21);
  FakeCharacter& b = player(22);
  b.dropAgentHandle();
  FakeCharacter& c = player(23);
  // Nulls come in two forms: an empty entry in the list, and a player record whose character is
  // null. Both are left out without disturbing the order.
  list_.players.insert(list_.players.begin() + 1, nullptr);
  players_.emplace_back(nullptr);  // a player the game shows no character for
  list_.players.push_back(players_.back().address());
  list_.publish();

  EXPECT_THAT(tsn::agents::playerCharacters(list_.address()),
              ElementsAre(asCharacter(a), asCharacter(b), asCharacter(c)));
  EXPECT_THAT(tsn::agents::playerCharactersWithAgent(), ElementsAre(asCharacter(a), asCharacter(c)));
}

TEST_F(AgentsTest, WithoutTheGameEveryReaderAnswersNothing) {
  game_.characterList = nullptr;
  game_.clock = nullptr;
  EXPECT_EQ(tsn::agents::ownCharacter(), nullptr);
  EXPECT_EQ(tsn::agents::characterByAgentId(1), nullptr);
  EXPECT_EQ(tsn::agents::npcBySpecies(1), nullptr);
  EXPECT_THAT(tsn::agents::npcCharacters(), IsEmpty());
  EXPECT_THAT(tsn::agents::playerCharactersWithAgent(), IsEmpty());
  EXPECT_EQ(tsn::agents::agentPosition(nullptr), glm::vec3(0.0f));
  EXPECT_EQ(tsn::agents::agentId(nullptr), 0u);
  EXPECT_FALSE(tsn::agents::inCombat(nullptr));
  EXPECT_FALSE(tsn::agents::isDead(nullptr));
  EXPECT_FALSE(tsn::agents::isDodging(nullptr));
  EXPECT_THAT(tsn::agents::activeEffects(nullptr), IsEmpty());
  EXPECT_FALSE(tsn::agents::currentSkill(nullptr));
  EXPECT_FALSE(tsn::agents::attitude(nullptr));
  EXPECT_FALSE(tsn::agents::flags(nullptr));
  // A null character is answered silently, unlike a character whose agent is missing, for which
  // agentPosition() writes a line.
  EXPECT_EQ(tsn::log::errorText(), "");
}

// A boss stands at 3 until it is pulled, then at 1; an escorted NPC's flags
// reach past 32 bits and are read whole.
TEST_F(AgentsTest, AttitudeAndFlagsAreReadAsTheCharacterHoldsThem) {
  FakeCharacter& boss = character(40);
  boss.setAttitude(3);
  EXPECT_EQ(tsn::agents::attitude(asCharacter(boss)), 3);
  boss.setAttitude(1);
  EXPECT_EQ(tsn::agents::attitude(asCharacter(boss)), 1);
  // Needs 33 bits; cut to 32 it would read 0x2000.
  boss.setFlags(0x100002000ull);
  EXPECT_EQ(tsn::agents::flags(asCharacter(boss)), 0x100002000ull);
}

TEST_F(AgentsTest, PositionComesFromTheAgent) {
  FakeCharacter& walker = character(30);
  walker.agent.position = {1.5f, -2.0f, 3.25f};
  EXPECT_EQ(tsn::agents::agentPosition(asCharacter(walker)), glm::vec3(1.5f, -2.0f, 3.25f));
  EXPECT_EQ(tsn::agents::positionOf(tsn::agents::agentOf(asCharacter(walker))), glm::vec3(1.5f, -2.0f, 3.25f));
}

TEST_F(AgentsTest, FacingComesFromTheAgentAsItHoldsIt) {
  struct Case {
    const char* name;
    bool agent;
    tsn::testing::Xyz facing;
    glm::vec3 read;
    const char* error;
  };
  // The first facing has length 5 and comes back unchanged, so nothing is normalised; callers have
  // to cope with other lengths and with zero.
  const Case cases[] = {
      {"north and tilted, kept whole", true, {0.0f, 3.0f, 4.0f}, {0.0f, 3.0f, 4.0f}, ""},
      {"a zero facing, left to the caller", true, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, ""},
      {"no agent: east, with a line", false, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
       "agents: the facing of a missing agent; east is taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::log::end();
    tsn::log::begin();
    // The timer moves on so that a limit on repeated lines, as the position message has, cannot
    // swallow the line of this row.
    game_.timerMs += 5'000;
    FakeCharacter& boss = character(40);
    boss.agent.facing = c.facing;
    const tsn::game::Agent* agent = c.agent ? tsn::agents::agentOf(asCharacter(boss)) : nullptr;
    EXPECT_EQ(tsn::agents::facingOf(agent), c.read);
    EXPECT_EQ(tsn::log::errorText(), c.error);
  }
}

TEST_F(AgentsTest, PositionWithoutAgentLogsAtMostOnceASecond) {
  FakeCharacter& ghost = character(31);
  ghost.dropAgentHandle();
  game_.timerMs = 10'000;
  EXPECT_EQ(tsn::agents::agentPosition(asCharacter(ghost)), glm::vec3(0.0f));
  // 59 calls 16 ms apart end at 10'944, less than a second after the first line, so they are
  // counted but not written. The call at 11'000 writes again and includes itself: 59 + 1 = 60.
  for (int frame = 0; frame < 59; ++frame) {
    game_.timerMs += 16;
    tsn::agents::agentPosition(asCharacter(ghost));
  }
  game_.timerMs = 11'000;
  tsn::agents::agentPosition(asCharacter(ghost));
  EXPECT_EQ(tsn::log::errorText(),
            "agents: the position of a character with no agent\n"
            "agents: the position of a character with no agent (60 times since the last line)");
}

TEST_F(AgentsTest, ActiveEffects) {
  FakeCharacter& target = character(40);
  FakeEffects effects;
  target.setEffects(effects.table.address());
  // Elapsed time is this value minus the start. For 400 that is 1000 of 2000 ms, still running;
  // for 300 it is 1000 of 1000, over. For 200 the unsigned difference 100'000 - 100'500 wraps to a
  // huge number, far past its 5000 ms, so it counts as ended.
  game_.timerMs = 100'000;
  effects.add(500, 0, 1);                // no end
  effects.add(400, 2'000, 99'000);       // 1000 ms of 2000 gone
  effects.add(300, 1'000, 99'000);       // just run out
  effects.addFree();
  effects.add(200, 5'000, 100'500);      // starts after now: the difference wraps
  effects.add(100, 0, 1, false);         // kept by the game, but not active
  effects.add(400, 0, 1);                // a second stack of 400
  effects.add(50, 0, 1);                 // beyond the live count
  // The free slot aside, the six live entries end with the second 400, so 50 is not reached. The
  // answer is expected in ascending order with 400 once.
  effects.publish(6);

  EXPECT_THAT(tsn::agents::activeEffects(asCharacter(target)), ElementsAre(400, 500));

  // With 4097 stored at 0x20 the table is refused as a whole, although its entries are unchanged.
  effects.table.put<std::uint32_t>(0x20, 4097);
  EXPECT_THAT(tsn::agents::activeEffects(asCharacter(target)), IsEmpty());
}

TEST_F(AgentsTest, CurrentSkill) {
  struct Case {
    const char* name;
    std::function<void(FakeActions&)> arrange;
    std::optional<std::pair<std::uint32_t, std::int32_t>> expected;
  };
  // Time in use is the clock minus the fourth argument of use() plus the fifth: 50'000 - 49'000 +
  // 49'400 = 50'400 in the third row. State 120 is a skill in use, and the second record is
  // consulted when the first is null, idle or has no start time.
  const Case cases[] = {
      {"both records null", [](FakeActions&) {}, std::nullopt},
      {"a dodge is not a skill", [](FakeActions& a) { a.use(0, 108, 9, 100, 300); }, std::nullopt},
      {"the first record's skill", [](FakeActions& a) { a.use(0, 120, 9, 49'000, 49'400); },
       std::pair{9u, 50'000 + 400}},
      {"the second record when the first is idle",
       [](FakeActions& a) {
         a.use(0, 1, 9, 100, 300);
         a.use(1, 120, 11, 40'000, 40'100);
       },
       std::pair{11u, 50'100}},
      {"a skill record without start time is passed over",
       [](FakeActions& a) {
         a.use(0, 120, 9, 0, 300);
         a.use(1, 120, 12, 10, 20);
       },
       std::pair{12u, 50'010}},
      {"a null first record is skipped",
       [](FakeActions& a) {
         a.use(1, 120, 13, 50'000, 49'000);
         a.drop(0);
       },
       std::pair{13u, 49'000}},
      {"a skill without definition gives none, not the second record",
       [](FakeActions& a) {
         a.use(0, 120, 9, 10, 20);
         // The first record is a started skill with its definition missing. That ends the search
         // with no answer, even though the second record holds skill 14 ready to be read.
         a.records[0].put<void*>(0x78, nullptr);
         a.use(1, 120, 14, 10, 20);
       },
       std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FakeCharacter caster(50);
    FakeActions actions;
    caster.actionObject = actions.object.address();
    row.arrange(actions);
    const auto skill = tsn::agents::currentSkill(asCharacter(caster));
    ASSERT_EQ(skill.has_value(), row.expected.has_value());
    if (skill) {
      EXPECT_EQ(skill->skillId, row.expected->first);
      EXPECT_EQ(skill->msInUse, row.expected->second);
    }
  }
}

TEST_F(AgentsTest, CurrentSkillNeedsTheGameClock) {
  FakeCharacter caster(51);
  FakeActions actions;
  caster.actionObject = actions.object.address();
  actions.use(0, 120, 9, 10, 20);
  game_.clock = nullptr;
  EXPECT_FALSE(tsn::agents::currentSkill(asCharacter(caster)));
}

TEST_F(AgentsTest, AgentsAreFormattedByTheirId) {
  FakeCharacter& named = character(4242);
  const tsn::game::Agent* agent = tsn::agents::agentOf(asCharacter(named));
  // shown() wraps the pointer for fmt and has to accept null as well.
  EXPECT_EQ(fmt::format("{} left", tsn::agents::shown(agent)), "Agent{id:4242} left");
  EXPECT_EQ(fmt::format("{}", tsn::agents::shown(nullptr)), "Agent{null}");
}

}  // namespace

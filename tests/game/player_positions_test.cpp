/*
 * Drives the player position lookup through fakes laid out as game memory. A test adds players to
 * the fixture, calls start, then fires event 2, on which the heads are read from the view table.
 * After that, headPosition answers for a character by the id of its agent. Event 7 and stop both
 * end the subscriptions. The log callbacks write to vectors shared by the tests, so each test
 * begins by clearing them.
 */
#include "game/player_positions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "game/game_records.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::testing::FakeCharacter;
using tsn::testing::FakeCharacterList;
using tsn::testing::FakeGame;
using tsn::testing::FakePlayer;
using tsn::testing::FakeView;
using tsn::testing::FakeViewTable;

std::vector<std::string> infoLines;
std::vector<std::string> errorLines;
// Copies the text into a string, so a line stays readable after the viewed buffer is gone.
void recordInfo(std::string_view text) { infoLines.emplace_back(text); }
void recordError(std::string_view text) { errorLines.emplace_back(text); }

const tsn::game::Character* asCharacter(FakeCharacter& character) {
  return static_cast<const tsn::game::Character*>(character.address());
}

class PlayerPositionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    infoLines.clear();
    errorLines.clear();
    game_.characterList = list_.address();
    game_.agentViews = views_.address();
    list_.publish();
    views_.publish();
  }
  // Runs while game_ and the other members still exist, so subscriptions end before the fakes do.
  // It also follows tests that already stopped, or whose start failed, so stop has to accept being
  // called when nothing runs.
  void TearDown() override { tsn::player_positions::stop(); }

  // A player whose character has agent `id` and whose view, at that index, holds the head.
  FakeCharacter& player(std::uint32_t id, tsn::testing::Xyzw head) {
    FakeCharacter& character = characters_.emplace_back(id);
    list_.players.push_back(players_.emplace_back(&character).address());
    list_.publish();
    FakeView& view = views.emplace_back();
    view.head = head;
    // The table is indexed by agent id, not by the order of adding: id 3 goes to entry 3 even for
    // the first player.
    views_.place(id, &view);
    return character;
  }

  FakeGame game_;
  FakeCharacterList list_;
  FakeViewTable views_;
  // Deques, because growing one at the end leaves references to its elements valid. Players, the
  // view table and the tests all hold pointers or references into these three.
  std::deque<FakeCharacter> characters_;
  std::deque<FakePlayer> players_;
  std::deque<FakeView> views;
};

TEST_F(PlayerPositionsTest, StartsAndStops) {
  tsn::player_positions::start(&recordInfo, &recordError);
  EXPECT_THAT(infoLines, ElementsAre("player positions: searching the game", "player positions: starting",
                                     "player positions: started"));
  EXPECT_THAT(errorLines, IsEmpty());
  EXPECT_EQ(game_.subscriptions.count(2), 1u);
  EXPECT_EQ(game_.subscriptions.count(7), 1u);

  tsn::player_positions::stop();
  EXPECT_THAT(game_.subscriptions, IsEmpty());
}

TEST_F(PlayerPositionsTest, StartFailures) {
  struct Case {
    const char* name;
    bool views;
    // Index, from zero, of the subscribe call that is refused; -1 refuses none. With 1 the tick
    // subscription has already succeeded, so start has to undo it.
    int failingSubscribe;
    const char* error;
  };
  const Case cases[] = {
      {"no agent views", false, -1,
       "The game's agent views could not be found, so nothing knows where a player's head is."},
      {"the tick refused", true, 0,
       "The game's event dispatch could not be reached, so nothing knows where a player's head is."},
      {"the withdraw event refused", true, 1,
       "The game's event dispatch could not be reached, so nothing knows where a player's head is."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    infoLines.clear();
    errorLines.clear();
    game_.agentViews = row.views ? views_.address() : nullptr;
    // The fake's count carries over between rows; without the reset, the index in the next row
    // would miss its call.
    game_.subscribeCalls = 0;
    game_.subscribeFailsAt = row.failingSubscribe;
    tsn::player_positions::start(&recordInfo, &recordError);
    EXPECT_THAT(errorLines, ElementsAre(row.error));
    EXPECT_THAT(game_.subscriptions, IsEmpty());  // whatever was made is withdrawn
    EXPECT_NE(infoLines.back(), "player positions: started");
  }
}

TEST_F(PlayerPositionsTest, PublishesTheHeadsOfTheGameTick) {
  FakeCharacter& a = player(3, {1.0f, 2.0f, 3.0f, 0});
  FakeCharacter& farOff = player(5, {4.0f, 5.0f, 6.0f, 0});
  FakeCharacter& infinite = player(6, {std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0});
  FakeCharacter& unset = player(7, {1.0f, 1.0f, 1.0f, 0xC0000000});
  // Together with the head above, this pins the limit of the fourth value: 0xBFFFFFFF still counts
  // as a position, 0xC0000000 does not.
  FakeCharacter& almost = player(8, {9.0f, 9.0f, 9.0f, 0xBFFFFFFF});
  FakeCharacter& viewless = player(9, {0.0f, 0.0f, 0.0f, 0});
  views_.views[9] = nullptr;
  // The game's table is shorter than the view of agent 5 needs.
  views_.publish();
  // Sets the table's length to 5, so agent 3 is in range, while agent 5 is just past the end.
  views_.put<std::uint32_t>(0x7C, 5);

  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(a)));  // nothing before the first tick
  tsn::player_positions::start(&recordInfo, &recordError);
  game_.fire(2);

  EXPECT_EQ(tsn::player_positions::headPosition(asCharacter(a)), glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(farOff)));
  EXPECT_FALSE(tsn::player_positions::headPosition(nullptr));
  views_.put<std::uint32_t>(0x7C, 10);
  // Lookups answer from the last tick, so the longer table shows only after another one.
  game_.fire(2);
  EXPECT_EQ(tsn::player_positions::headPosition(asCharacter(farOff)), glm::vec3(4.0f, 5.0f, 6.0f));
  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(infinite)));
  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(unset)));
  EXPECT_EQ(tsn::player_positions::headPosition(asCharacter(almost)), glm::vec3(9.0f));
  // Entry 9 is within the length of 10 but null, so this covers the missing view, not the range
  // check.
  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(viewless)));

  // A character whose agent is gone is not looked up, though its id still is listed.
  a.agentAnswers = false;
  // No tick fires in between, so the lookup itself has to ask the character for its agent.
  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(a)));
}

TEST_F(PlayerPositionsTest, TheWithdrawEventDropsEverything) {
  FakeCharacter& a = player(3, {1.0f, 2.0f, 3.0f, 0});
  tsn::player_positions::start(&recordInfo, &recordError);
  game_.fire(2);
  // Without a position here, its absence after the event would prove nothing.
  ASSERT_TRUE(tsn::player_positions::headPosition(asCharacter(a)));

  game_.fire(7);
  EXPECT_THAT(game_.subscriptions, IsEmpty());
  EXPECT_FALSE(tsn::player_positions::headPosition(asCharacter(a)));
}

// The game writes heads on its own thread while the render thread looks them up:
// each lookup sees one tick's head whole (every coordinate of a head equals the
// tick that wrote it, and ticks only grow).
TEST_F(PlayerPositionsTest, LookupsOnAnotherThreadNeverSeeAHalfWrittenHead) {
  constexpr int kPlayers = 24;
  constexpr int kTicks = 3000;
  std::vector<FakeCharacter*> team;
  // Everyone is added before the thread starts, since it walks the views and fires ticks without a
  // lock.
  for (int i = 0; i < kPlayers; ++i) team.push_back(&player(static_cast<std::uint32_t>(100 + i), {0, 0, 0, 0}));
  tsn::player_positions::start(&recordInfo, &recordError);

  std::atomic<bool> done{false};
  std::thread gameThread([&] {
    for (int t = 1; t <= kTicks; ++t) {
      const float value = static_cast<float>(t);
      for (FakeView& view : views) view.head = {value, value, value, 0};
      game_.fire(2);
    }
    done.store(true);
  });
  // Counted instead of asserted in the loop: a fatal assertion would return with the thread still
  // joinable, which terminates the program.
  int torn = 0;
  std::vector<float> last(kPlayers, 0.0f);
  while (!done.load()) {
    for (int i = 0; i < kPlayers; ++i) {
      const auto head = tsn::player_positions::headPosition(asCharacter(*team[i]));
      if (!head) continue;
      // A head of (7, 6, 6) mixes two ticks, and (6, 6, 6) after a 7 went back in time. Equal
      // values are fine, as one tick can be read twice.
      if (head->x != head->y || head->y != head->z || head->x < last[i]) ++torn;
      last[i] = head->x;
    }
  }
  gameThread.join();
  EXPECT_EQ(torn, 0);
  // The loop may end before reading the last tick, so the final value is checked after the join.
  EXPECT_EQ(tsn::player_positions::headPosition(asCharacter(*team.front())), glm::vec3(kTicks));
}

}  // namespace

/*
 * Runs the squad queries against fake game objects and checks what they answer. The fixture points
 * the fake game at a character list, an account context and a squad object; a test fills these,
 * and the queries, which take no arguments, find them through the fake game. Accounts and the
 * commander come from the account context, while the member characters join the squad's table with
 * the players in the character list. A change to a list or to the table has to be published before
 * the query that should see it.
 */
#include "game/squad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

#include "game/game_records.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::squad::AccountId;
using tsn::testing::Bytes;
using tsn::testing::FakeCharacter;
using tsn::testing::FakeAccountContext;
using tsn::testing::FakeCharacterList;
using tsn::testing::FakeGame;
using tsn::testing::FakeMember;
using tsn::testing::FakePanel;
using tsn::testing::FakePlayer;
using tsn::testing::FakeSquad;
using tsn::testing::VirtualTable;

// Gives the fake's address the type the queries return, so that tests compare which character was
// returned by address.
const tsn::game::Character* asCharacter(FakeCharacter& character) {
  return static_cast<const tsn::game::Character*>(character.address());
}

// Words left out are zero, so id(1) is the account {1, 0, 0, 0}. The first word weighs most in the
// member order.
AccountId id(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0) {
  return AccountId{{a, b, c, d}};
}

class SquadTest : public ::testing::Test {
 protected:
  // Publishing the empty list gives tests that add no players a list to read as well.
  void SetUp() override {
    game_.characterList = list_.address();
    game_.accountContext = account_.address();
    game_.squadObject = squad_.address();
    list_.publish();
  }

  // Adds a character and the player that links it to an account. Both lists get addresses, so the
  // objects must stay where they are, and the list is published again because it has grown.
  FakeCharacter& player(std::uint32_t agentId, AccountId account) {
    FakeCharacter& character = characters_.emplace_back(agentId);
    list_.characters.push_back(character.address());
    list_.players.push_back(players_.emplace_back(&character, account.words).address());
    list_.publish();
    return character;
  }

  FakeGame game_;
  FakeCharacterList list_;
  FakeAccountContext account_;
  FakeSquad squad_;
  // A deque keeps its elements in place when it grows at the end. In a vector, a later player()
  // call could move them and leave dangling addresses in list_ and in the players, besides the
  // reference player() returned.
  std::deque<FakeCharacter> characters_;
  std::deque<FakePlayer> players_;
};

// The member table is filled on purpose: with the squad flag off, the queries must answer empty
// even though there is a member to find.
TEST_F(SquadTest, OutsideASquadOnlyTheAccountsAreKnown) {
  FakeMember own(id(5, 6, 7, 8), true);
  FakeMember commander(id(9), true);
  FakePanel panel;
  panel.commander = &commander;
  panel.add(&own);
  account_.own = &own;
  account_.panel = &panel;
  player(1, id(5, 6, 7, 8));
  squad_.add(id(5, 6, 7, 8), 1);
  squad_.publish(1);
  squad_.setInSquad(false);

  EXPECT_FALSE(tsn::squad::inSquad());
  EXPECT_FALSE(tsn::squad::inSquadInstance());
  EXPECT_THAT(tsn::squad::memberIdsInInstance(), IsEmpty());
  EXPECT_THAT(tsn::squad::memberCharacters(), IsEmpty());
  EXPECT_EQ(tsn::squad::memberCounts(), (tsn::squad::MemberCounts{0, 0}));
  EXPECT_EQ(tsn::squad::ownAccountId(), id(5, 6, 7, 8));
  EXPECT_EQ(tsn::squad::commanderId(), id(9));
}

TEST_F(SquadTest, WithoutTheGameNothingIsKnown) {
  game_.characterList = nullptr;
  game_.accountContext = nullptr;
  game_.squadObject = nullptr;
  EXPECT_FALSE(tsn::squad::inSquad());
  EXPECT_FALSE(tsn::squad::inSquadInstance());
  EXPECT_FALSE(tsn::squad::ownAccountId());
  EXPECT_FALSE(tsn::squad::commanderId());
  EXPECT_THAT(tsn::squad::memberIdsInInstance(), IsEmpty());
  EXPECT_THAT(tsn::squad::memberCharacters(), IsEmpty());
  EXPECT_EQ(tsn::squad::memberCounts(), (tsn::squad::MemberCounts{0, 0}));
}

TEST_F(SquadTest, InstanceMembershipFollowsTheMemberRecords) {
  FakeMember own(id(1), true);
  FakeMember here(id(2), true);
  FakeMember elsewhere(id(3), false);
  FakePanel panel;
  panel.add(&elsewhere);
  panel.add(&here);
  // An empty entry in the panel has to be skipped without ending the walk, as own comes after it
  // and is expected in the result.
  panel.add(nullptr);
  panel.add(&own);
  account_.own = &own;
  account_.panel = &panel;
  squad_.setInSquad(true);

  EXPECT_TRUE(tsn::squad::inSquad());
  EXPECT_TRUE(tsn::squad::inSquadInstance());
  // The ids come in panel order, not sorted: 2 was added before 1. The member 3 is left out
  // because its record says it is not in the instance.
  EXPECT_THAT(tsn::squad::memberIdsInInstance(), ElementsAre(id(2), id(1)));
  EXPECT_FALSE(tsn::squad::commanderId());  // no commander

  // Clearing this one word of the member's record takes it out of the instance again, while the
  // squad flag stays on.
  own.put<std::uint32_t>(0x144, 0);
  EXPECT_FALSE(tsn::squad::inSquadInstance());
  account_.own = nullptr;
  EXPECT_FALSE(tsn::squad::inSquadInstance());
  EXPECT_FALSE(tsn::squad::ownAccountId());
}

// Every client must list the members in one order, whatever order its game keeps
// the member table and the players in: ascending by the four words, first word first.
TEST_F(SquadTest, MemberCharactersAreInAccountOrderOnEveryClient) {
  // The values tell the possible mistakes apart. Compared as signed numbers, 0x80000000 would sort
  // first instead of last and 0xFFFFFFFF would come before 5; two accounts differ only in the
  // fourth word, so a comparison that stops early cannot order them.
  const std::vector<AccountId> accounts = {id(2, 0, 0, 0), id(1, 0xFFFFFFFF, 0, 0), id(1, 5, 0, 0),
                                           id(0x80000000, 0, 0, 0), id(1, 5, 0, 1)};
  std::vector<FakeCharacter*> byAccount;  // in the expected order
  for (const AccountId& account : accounts) byAccount.push_back(&player(10 + static_cast<std::uint32_t>(byAccount.size()), account));
  const std::vector<int> sorted = {2, 4, 1, 0, 3};  // indices of `accounts` in ascending order

  // The fixed seed makes a failing order come back on the next run.
  std::mt19937 shuffle(7);
  for (int client = 0; client < 4; ++client) {
    SCOPED_TRACE(client);
    std::vector<AccountId> table = accounts;
    std::shuffle(table.begin(), table.end(), shuffle);
    squad_.slots.clear();
    for (const AccountId& account : table) {
      // A free slot before each member means the table's slots and its members differ in number:
      // 10 slots for 5 members. The count published below is that of the members.
      squad_.addFree();
      squad_.add(account, 0);
    }
    squad_.publish(static_cast<std::uint32_t>(table.size()));
    squad_.setInSquad(true);
    std::shuffle(list_.players.begin(), list_.players.end(), shuffle);
    list_.publish();

    std::vector<const tsn::game::Character*> expected;
    for (int index : sorted) expected.push_back(asCharacter(*byAccount[static_cast<std::size_t>(index)]));
    EXPECT_EQ(tsn::squad::memberCharacters(), expected);
  }
}

TEST_F(SquadTest, MembersTheGameDoesNotShowAreLeftOut) {
  FakeCharacter& near = player(1, id(1));
  FakeCharacter& noAgent = player(2, id(2));
  // This player is in the list with the right account, but its character gives no agent, so it
  // must be left out like the one with no player at all.
  noAgent.agentAnswers = false;
  squad_.add(id(1), 0);
  squad_.add(id(2), 0);
  squad_.add(id(3), 0);  // on another map: no player in the game's list
  squad_.publish(3);
  squad_.setInSquad(true);

  EXPECT_THAT(tsn::squad::memberCharacters(), ElementsAre(asCharacter(near)));
}

TEST_F(SquadTest, MemberCounts) {
  squad_.setInSquad(true);
  for (std::uint32_t i = 0; i < 10; ++i) {
    // Free slots go in before members 0, 3, 6 and 9, so ten members take up 14 slots. A reader
    // that stopped after ten slots would miss some.
    if (i % 3 == 0) squad_.addFree();
    // Members 0 to 6 get the value 3 and the last three get 0, which gives the 7 in the expected
    // counts.
    squad_.add(id(i + 1), i < 7 ? 3 : 0);
  }
  // Were this slot read, the counts would be 11 and 8 instead of 10 and 7.
  squad_.add(id(99), 1);  // beyond the member count: stale
  squad_.publish(10);
  EXPECT_EQ(tsn::squad::memberCounts(), (tsn::squad::MemberCounts{10, 7}));

  // The slots are still filled, so only the published count makes the answer zero.
  squad_.publish(0);
  EXPECT_EQ(tsn::squad::memberCounts(), (tsn::squad::MemberCounts{0, 0}));
}

TEST(AccountIdTest, HashesTakeTheBytesInMemoryOrder) {
  // The lowest byte of each word is stored first: 0x04030201 gives 1, 2, 3, 4, and the four words
  // together give 1 to 16.
  const AccountId account{{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}};
  const auto bytes = account.bytes();
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i + 1);  // little-endian words
}

}  // namespace

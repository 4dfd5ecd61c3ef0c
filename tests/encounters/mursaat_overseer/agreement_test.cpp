// The squad's copies of the Overseer deal alike: three copies in one process,
// each with its own game view (its own character first, the others seen a
// little off) and its own inbox, take turns over the fake lobby. At the pull
// each reports the square its player stands on; the lobby closes "pieces" from
// those reports in an order of its own, with one report that does not read.
// Every copy must give the same pieces to the same members and write the same
// records, bit for bit, and a record of what they wrote is kept beside this
// test for both builds to make.
//
// When what the copies deal changes on purpose, run this test with
// TSN_MO_RECORD_OUT naming a file: the record is written there, to be looked
// over and put in place of agreement.record, and both builds must then pass.
//
// Then the copies play five turns, each with boss pieces of its own before the
// first (other ids, one missing), fed the same closed "moves": every copy must
// end each turn with the same board of the boss's and send the same next plan.
// turns.record keeps those boards; TSN_MO_TURNS_OUT rewrites it as above.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "framework/shared_engine.h"

#include "overseer_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::mursaat_overseer;
using namespace tsn::testing;
using nlohmann::json;

constexpr int kCopies = kOverseerCopies;

struct Copy {
  OverseerView view;
  FakeInbox inbox;
  std::unique_ptr<MursaatOverseer> overseer = std::make_unique<MursaatOverseer>();
  std::string record;

  explicit Copy(int self) {
    for (int k = 0; k < kCopies; ++k) {
      const int member = (k + self) % kCopies;
      view.add(kOverseerMembers[member].id, overseerSeenAt(self, member));
    }
    view.publish();
  }
};

class OverseerAgreementTest : public OverseerTest {
 public:
  void activate(Copy& copy) {
    game_.characterList = copy.view.list.address();
    game_.squadObject = copy.view.squad.address();
    lobby_.use(copy.inbox);
  }
  // Every copy's frame at fight time t.
  void frameAllAt(std::deque<Copy>& copies, float t) {
    for (Copy& copy : copies) {
      copy.overseer->clock.start =
          std::chrono::steady_clock::now() - std::chrono::microseconds(static_cast<long>(t * 1000.0f));
    }
    frameAll(copies);
  }
  void frameAll(std::deque<Copy>& copies) {
    for (Copy& copy : copies) {
      activate(copy);
      copy.overseer->tick(16.0f);
      for (const std::string& line : combatWithBytesSince()) copy.record += line + "\n";
    }
  }
};

TEST_F(OverseerAgreementTest, TheCopiesDealAlike) {
  std::deque<Copy> copies;
  for (int i = 0; i < kCopies; ++i) copies.emplace_back(i);
  for (Copy& copy : copies) {
    activate(copy);
    copy.overseer->applyGameplaySettings(json::object());
    copy.overseer->load();
  }
  frameAll(copies);
  for (Copy& copy : copies) copy.view.boss.setAttitude(1);
  frameAll(copies);
  for (Copy& copy : copies) copy.record.clear();

  // The lobby's order: last sender first, with one report that does not read.
  std::vector<json> reports;
  for (Copy& copy : copies) {
    ASSERT_EQ(copy.inbox.sent.size(), 1u);
    reports.insert(reports.begin(), copy.inbox.sent[0].second);
  }
  reports.insert(reports.begin() + 1, json{{"id", "104"}, {"file", 4}, {"rank", 4}});
  for (Copy& copy : copies) copy.inbox.closed.push_back({"pieces", 0xC0FFEE01u, reports});
  frameAll(copies);
  for (Copy& copy : copies) copy.record += shownPieces(*copy.overseer);

  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("area 1717203 101 5 5\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("area 1717203 102 0 6\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("area 1717203 103 4 12\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("piece 5 King f2 101\n"));
  for (const Copy& copy : copies) EXPECT_FALSE(copy.overseer->failed);

  if (const char* out = std::getenv("TSN_MO_RECORD_OUT"); out != nullptr) {
    std::ofstream(out, std::ios::binary) << copies[0].record;
  }
  std::ifstream kept(TSN_MO_TEST_DATA "/agreement.record", std::ios::binary);
  std::ostringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(copies[0].record, text.str());
  for (Copy& copy : copies) {
    activate(copy);
    copy.overseer->reset();
  }
  game_.characterList = view().list.address();
  game_.squadObject = view().squad.address();
  lobby_.use(inbox_);
}

TEST_F(OverseerAgreementTest, TheCopiesPlayTheBossesTurnsAlikeWhateverTheyHeldBefore) {
  std::deque<Copy> copies;
  for (int i = 0; i < kCopies; ++i) copies.emplace_back(i);
  for (Copy& copy : copies) {
    activate(copy);
    copy.overseer->applyGameplaySettings(json::object());
    copy.overseer->load();
  }
  frameAll(copies);
  for (Copy& copy : copies) copy.view.boss.setAttitude(1);
  frameAll(copies);
  std::vector<json> pieces;
  for (Copy& copy : copies) pieces.push_back(copy.inbox.sent.at(0).second);
  for (Copy& copy : copies) copy.inbox.closed.push_back({"pieces", 0xC0FFEE01u, pieces});
  frameAllAt(copies, 1.0f);
  for (Enemy& enemy : copies[1].overseer->enemies) enemy.id += 100;
  copies[2].overseer->enemies.pop_back();
  copies[2].overseer->nextEnemyId = 500;
  for (Copy& copy : copies) copy.view.boss.setHealth(640.0f, 1000.0f);

  constexpr float kRound = 8000.0f;
  std::string record;
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(fmt::format("turn {}", k));
    const float x = static_cast<float>(k - 1) * kRound + 4000.0f;
    frameAllAt(copies, x - 3900.0f);
    frameAllAt(copies, x + 1.0f);
    std::vector<json> reports;
    for (Copy& copy : copies) {
      ASSERT_FALSE(copy.inbox.sent.empty());
      ASSERT_EQ(copy.inbox.sent.back().first, "moves");
      reports.push_back(copy.inbox.sent.back().second);
    }
    // One member's report does not read, nor its plan, which comes after the first.
    reports.insert(reports.begin() + 1, json{{"id", "104"}, {"plan", "none"}});
    const std::uint32_t roll = 0x7E550000u + static_cast<std::uint32_t>(k);
    for (Copy& copy : copies) copy.inbox.closed.push_back({"moves", roll, reports});
    frameAllAt(copies, x + 60.0f);
    std::vector<std::string> sides;
    for (Copy& copy : copies) {
      const Plan next{copy.overseer->enemies, copy.overseer->respawns, copy.overseer->reinforced,
                      copy.overseer->reinforced};
      sides.push_back(shownBossSide(*copy.overseer) + planToJson(next).dump() + "\n");
    }
    for (int i = 1; i < kCopies; ++i) EXPECT_EQ(sides[static_cast<std::size_t>(i)], sides[0]) << "copy " << i;
    record += fmt::format("turn {}\n{}", k, sides[0]);
  }
  EXPECT_THAT(record, ::testing::HasSubstr("reinforced 3\n"));
  EXPECT_THAT(record, ::testing::HasSubstr(" awake\n"));
  for (const Copy& copy : copies) EXPECT_EQ(copy.overseer->lastRoll, 0x7E550005u);

  if (const char* out = std::getenv("TSN_MO_TURNS_OUT"); out != nullptr) {
    std::ofstream(out, std::ios::binary) << record;
  }
  std::ifstream kept(TSN_MO_TEST_DATA "/turns.record", std::ios::binary);
  std::ostringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(record, text.str());
  for (Copy& copy : copies) {
    activate(copy);
    copy.overseer->reset();
  }
  game_.characterList = view().list.address();
  game_.squadObject = view().squad.address();
  lobby_.use(inbox_);
}

}  // namespace

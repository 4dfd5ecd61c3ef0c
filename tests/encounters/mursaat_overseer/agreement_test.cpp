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
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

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

}  // namespace

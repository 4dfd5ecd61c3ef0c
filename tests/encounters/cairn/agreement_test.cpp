// The squad's copies of Cairn agree: four copies in one process, each with its own
// game view (its own character, everyone else seen a little differently), its own
// inbox and step book, take turns over the fake lobby. One is not connected; the
// lobby closes "greens" and then "chains" from the others' reports, sent
// backwards and with one report that does not read. Whatever each copy saw, the
// copies that judge must judge alike, bit for bit, and a record of what they
// judged is kept in the repository for both builds to make; only each copy's own
// player's lives differ. The chains' step carries a plan of greens, which the
// copies adopt, deal and start alike.
//
// When what the copies judge changes on purpose, run this test with
// TSN_CAIRN_RECORD_OUT naming a file: the record is written there, to be looked
// over and put in place of agreement.record, and both builds must then pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cairn_fixture.h"
#include "fixtures/lobby_member/cairn_copy.h"

namespace {

using namespace tsn;
using namespace tsn::cairn;
using namespace tsn::testing;
using nlohmann::json;

constexpr int kCopies = 4;
constexpr int kNotConnected = 3;
constexpr int kUnreadable = 2;  // its reports do not read; the others stand in for it

struct Copy {
  SquadView view;
  FakeInbox inbox;
  std::unique_ptr<Cairn> cairn = std::make_unique<Cairn>();
  std::string record;

  explicit Copy(int self) {
    const int count = static_cast<int>(std::size(kCairnMembers));
    for (int k = 0; k < count; ++k) {
      // Each game lists the squad in an order of its own, itself first.
      const int j = (k + self) % count;
      view.add(static_cast<std::uint32_t>(kCairnMembers[j].id), kCairnMembers[j].atGreens);
    }
    place(self, false);
    view.publish();
    inbox.connected = self != kNotConnected;
  }
  void place(int self, bool chains) {
    for (FakeCharacter& character : view.characters) {
      const glm::vec2 seen = cairnSeenAt(self, static_cast<std::int32_t>(character.slotAgentId), chains);
      character.agent.position = {seen.x, seen.y, kArenaCentre.z};
    }
  }
};

// The combat log's lines without the chain links' timer values, which follow
// each copy's own frame times.
std::string shownCombat(const std::vector<CombatLine>& lines) {
  std::string out;
  for (const CombatLine& line : lines) {
    std::string text = line.text;
    if (text.rfind("value ", 0) == 0) text = text.substr(0, text.rfind(' '));
    out += text + "\n";
  }
  return out;
}

class CairnAgreementTest : public CairnTest {
 public:
  void activate(Copy& copy) {
    game_.characterList = copy.view.list.address();
    game_.squadObject = copy.view.squad.address();
    lobby_.use(copy.inbox);
  }
  // One frame of every copy in turn; what each wrote into the combat log goes
  // into its record.
  void frameAll(std::deque<Copy>& copies) {
    for (Copy& copy : copies) {
      activate(copy);
      copy.cairn->tick(16.0f);
      copy.record += shownCombat(combatSince());
    }
  }
  // The lobby closes the step from every report sent under its name: backwards,
  // each report's players backwards, one of them unreadable.
  void close(std::deque<Copy>& copies, const std::string& step, std::uint32_t roll) {
    std::vector<json> reports;
    for (int i = 0; i < kCopies; ++i) {
      for (const auto& [name, report] : copies[static_cast<std::size_t>(i)].inbox.sent) {
        if (name != step) continue;
        json sent = report;
        if (i == kUnreadable) sent["players"][0]["alive"] = "yes";
        std::reverse(sent["players"].begin(), sent["players"].end());
        reports.push_back(std::move(sent));
      }
    }
    std::reverse(reports.begin(), reports.end());
    for (Copy& copy : copies) {
      if (copy.inbox.connected) copy.inbox.closed.push_back(closedStep(step, reports, roll));
    }
    frameAll(copies);
  }
};

TEST_F(CairnAgreementTest, TheCopiesThatJudgeJudgeAlike) {
  std::deque<Copy> copies;
  for (int i = 0; i < kCopies; ++i) copies.emplace_back(i);
  for (Copy& copy : copies) {
    activate(copy);
    copy.cairn->registerEffect = &keepEffect;
    copy.cairn->load();
    copy.cairn->clock.start = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    fallEdgeIn(*copy.cairn);
  }
  combatSince();

  for (Copy& copy : copies) {
    activate(copy);
    copy.cairn->reportGreensGoneOff(kCairnGreens, "initial green");
  }
  frameAll(copies);
  close(copies, "greens", 0x5EED1234u);
  for (Copy& copy : copies) copy.record += shownGreens(*copy.cairn);

  for (int i = 0; i < kCopies; ++i) {
    Copy& copy = copies[static_cast<std::size_t>(i)];
    copy.place(i, true);
    copy.cairn->chains.timer = 10.0f;
  }
  frameAll(copies);
  close(copies, "chains", 0xC0FFEE01u);
  for (Copy& copy : copies) {
    copy.record += shownChains(*copy.cairn) + shownPendingPlan(*copy.cairn);
  }

  // Half a second after the chains went off, each copy on its own clock, the
  // plan's greens start.
  for (Copy& copy : copies) *copy.cairn->clock.start -= std::chrono::milliseconds(600);
  frameAll(copies);
  for (Copy& copy : copies) copy.record += "ours\n" + shownPlanGreens(copy.cairn->ourGreens.greens);

  for (int i = 0; i < kCopies; ++i) {
    if (i == kNotConnected) continue;
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("event 1719402 900 104\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("chains [103 105] [101 102]\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("members after [] [102]\n"));
  // The boss at full health early on: set 0's first turn, for the one player kept.
  EXPECT_THAT(copies[0].record,
              ::testing::HasSubstr(R"(plan {"brought_in":0,"dealt":1,"groups":2,"in_turn":1,"kind":"greens","set":0})"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("area 1719401\nours\ngreen "));

  // The lives follow each copy's own player: 101's and 103's tethers crossed,
  // 104 stood in no green.
  std::vector<bool> failed;
  for (const Copy& copy : copies) failed.push_back(copy.cairn->failed);
  EXPECT_EQ(failed, (std::vector<bool>{true, false, true, true}));

  // The same judgement in the native and the Windows build: the record kept
  // beside this test.
  if (const char* out = std::getenv("TSN_CAIRN_RECORD_OUT"); out != nullptr) {
    std::ofstream(out, std::ios::binary) << copies[0].record;
  }
  std::ifstream kept(TSN_CAIRN_TEST_DATA "/agreement.record", std::ios::binary);
  std::ostringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(copies[0].record, text.str());
  for (Copy& copy : copies) {
    activate(copy);
    copy.cairn->reset();
  }
  game_.characterList = view().list.address();
  game_.squadObject = view().squad.address();
  lobby_.use(inbox_);
}

}  // namespace

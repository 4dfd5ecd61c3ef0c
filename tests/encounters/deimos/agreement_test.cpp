// The squad's copies of Deimos agree: three copies in one process, each with its
// own game view (its own character first, everyone else seen a little off and in
// another order), its own inbox and step book, take turns over the fake lobby.
// Each opens the same step with its own report; the lobby closes it from all of
// them, sent backwards; relays go round. Whatever each copy saw, what the copies
// read from the closed step, the counts they raise from the relays and the
// record of it all are the same bit for bit, and the record kept beside this
// test is what both builds make.
//
// When what the copies read changes on purpose, run this test with
// TSN_DEIMOS_RECORD_OUT naming a file: the record is written there, to be looked
// over and put in place of agreement.record, and both builds must then pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "deimos_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using nlohmann::json;

constexpr int kCopies = 3;

struct Member {
  std::int32_t id;
  glm::vec3 at;
};
// 102 stands in the realm; 103 on the arena's edge.
const Member kMembers[] = {{101, {-8300.0f, 3100.0f, -4010.0f}},
                           {102, {-8050.0f, 4200.0f, -14083.0f}},
                           {103, {-7600.0f, 2900.0f, -4020.0f}}};

// Copy i sees member j this far off, on the ground plane.
glm::vec3 seenAt(int i, int j) {
  if (i == j) return kMembers[j].at;
  return kMembers[j].at + glm::vec3{7.25f * static_cast<float>(i + 1), -3.5f * static_cast<float>(j + 1), 0.0f};
}

struct Copy {
  DeimosView view;
  FakeInbox inbox;
  std::unique_ptr<Deimos> deimos = std::make_unique<Deimos>();
  std::string record;

  explicit Copy(int self) {
    for (int k = 0; k < kCopies; ++k) {
      const int j = (self + k) % kCopies;
      view.add(static_cast<std::uint32_t>(kMembers[j].id), seenAt(self, j));
    }
    view.publish();
  }
};

std::string shownPlayers(const std::vector<ReportedPlayer>& players) {
  std::string out;
  for (const ReportedPlayer& p : players) {
    out += fmt::format(" {}@({},{},{}){}", p.id, p.position.x, p.position.y, p.position.z, p.alive ? "" : " dead");
  }
  return out;
}

// Everything a callback of the closed step reads, as text.
std::string reads(const server::ClosedStep& closed) {
  std::string out = "realm";
  for (const std::int32_t id : realmIds(closed)) out += fmt::format(" {}", id);
  out += "\narena" + shownPlayers(arenaPlayers(closed)) + "\n";
  for (const Member& m : kMembers) {
    const LevelPlayers level = levelPlayers(closed, m.id, kArena);
    const glm::vec3 at = reportedPosition(level, m.id, level.point);
    out += fmt::format("level of {}: {}{} point ({},{},{}) at ({},{},{})\n", m.id,
                       level.level == Level::Realm ? "realm" : "arena", shownPlayers(level.players), level.point.x,
                       level.point.y, level.point.z, at.x, at.y, at.z);
  }
  if (const std::optional<Cast> cast = readCast(closed, true, false)) {
    out += fmt::format("cast at {} ({},{},{}) stacks {}\n", cast->atMs, cast->position.x, cast->position.y,
                       cast->position.z, cast->stacks);
  }
  const std::optional<std::uint32_t> plan = readPlanId(closed);
  out += plan ? fmt::format("plan {}\n", *plan) : "no plan\n";
  return out;
}

class DeimosAgreementTest : public DeimosTest {
 public:
  void activate(Copy& copy) {
    game_.characterList = copy.view.list.address();
    game_.squadObject = copy.view.squad.address();
    lobby_.use(copy.inbox);
  }
};

TEST_F(DeimosAgreementTest, TheCopiesReadAlike) {
  std::deque<Copy> copies;
  for (int i = 0; i < kCopies; ++i) copies.emplace_back(i);
  for (Copy& copy : copies) lobby_.add(copy.inbox);
  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->registerEffect = &keepEffect;
    copy.deimos->registerAgentEffect = &keepAgentEffect;
    copy.deimos->gadgetSnapshots = [](std::vector<gadgets::GadgetSnapshot>& out) { out.clear(); };
    copy.deimos->load();
    copy.deimos->clock.start = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  }

  // Each opens the same step with its own report of the squad.
  for (int i = 0; i < kCopies; ++i) {
    Copy& copy = copies[static_cast<std::size_t>(i)];
    activate(copy);
    ASSERT_TRUE(copy.deimos->openStep("eye slam lines",
                                      {{"plan", 102},
                                       {"at", 61500.25},
                                       {"position", {-8412.5, 3089.0, -4010.0}},
                                       {"stacks", 3 + i}},
                                      nullptr));
  }
  std::vector<json> sent;
  for (const Copy& copy : copies) {
    for (const auto& [name, report] : copy.inbox.sent) sent.push_back(report);
  }
  std::reverse(sent.begin(), sent.end());
  const server::ClosedStep closed = closedStep("eye slam lines", sent, 0xC0FFEE01u);

  for (Copy& copy : copies) {
    activate(copy);
    copy.record += reads(closed);
  }

  // Relays go round, each back to its sender too, so every copy hears them all.
  lobby_.echoRelays(true);
  activate(copies[0]);
  lobbyCalls().sendRelay("handoff", {{"handoff", 4}});
  activate(copies[1]);
  lobbyCalls().sendRelay("empowerment", {{"empowerment", 2}});
  activate(copies[2]);
  lobbyCalls().sendRelay("handoff", {{"handoff", "x"}});
  lobbyCalls().sendRelay("empowerment", {{"empowerment", 30}});
  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->takeRelays();
    copy.record += fmt::format("handoffs heard {}, empowerments heard {}\n", copy.deimos->handoffsHeard,
                               copy.deimos->empowermentsHeard);
  }
  lobby_.echoRelays(false);
  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("realm 102 102 102\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("level of 102: realm 102@(-8050,4200,-14083)"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("plan 102\n"));
  // A handoff two above none done here, an unreadable one passed over, and
  // empowerments never past eight.
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("handoffs heard 2, empowerments heard 8\n"));

  if (const char* out = std::getenv("TSN_DEIMOS_RECORD_OUT"); out != nullptr) {
    std::ofstream(out, std::ios::binary) << copies[0].record;
  }
  std::ifstream kept(TSN_DEIMOS_TEST_DATA "/agreement.record", std::ios::binary);
  std::ostringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(copies[0].record, text.str());

  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->reset();
  }
  game_.characterList = view().list.address();
  game_.squadObject = view().squad.address();
  lobby_.use(inbox_);
}

}  // namespace

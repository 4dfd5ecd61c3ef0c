// The squad's copies of Deimos agree: three copies in one process, each with its
// own game view (its own character first, everyone else seen a little off and in
// another order), its own inbox and step book, take turns over the fake lobby.
// Each opens the same step with its own report; the lobby closes it from all of
// them, sent backwards; relays go round. Whatever each copy saw, what the copies
// read from the closed step, the counts they raise from the relays and the
// record of it all are the same bit for bit, and the record kept beside this
// test is what both builds make. So too the oil's baiter, copies and radii from
// one "oil" close and the pulses relayed, the Drunkard's maze and the exits its
// players take, and the adds' states from a death relayed.
//
// When what the copies read changes on purpose, run this test with
// TSN_DEIMOS_RECORD_OUT naming a file: the record is written there, to be looked
// over and put in place of agreement.record, and both builds must then pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "deimos_fixture.h"
#include "encounters/deimos/eye_greens.h"
#include "framework/deimos_maze_vectors.h"
#include "framework/deimos_thief_vectors.h"
#include "framework/shared_engine.h"
#include "fixtures/deimos_dice_check.h"
#include "fixtures/lobby_member/deimos_copy.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing;
using namespace tsn::testing::deimos_test;
using nlohmann::json;

constexpr int kCopies = kDeimosCopies;

struct Copy {
  DeimosView view;
  FakeInbox inbox;
  std::unique_ptr<Deimos> deimos = std::make_unique<Deimos>();
  std::string record;

  explicit Copy(int self) {
    for (int k = 0; k < kCopies; ++k) {
      const int j = (self + k) % kCopies;
      view.add(static_cast<std::uint32_t>(kDeimosMembers[j].id), deimosSeenAt(self, j));
    }
    view.publish();
  }
};

class DeimosAgreementTest : public DeimosTest {
 public:
  void activate(Copy& copy) {
    game_.characterList = copy.view.list.address();
    game_.squadObject = copy.view.squad.address();
    lobby_.use(copy.inbox);
  }
  void start(std::deque<Copy>& copies) {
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
  }
  // Every copy reports the step as it sees the squad; the lobby closes it from
  // all the reports, sent backwards.
  server::ClosedStep closeAlike(std::deque<Copy>& copies, const std::string& step, std::uint32_t roll) {
    std::vector<json> sent;
    for (Copy& copy : copies) {
      activate(copy);
      copy.inbox.sent.clear();
      EXPECT_TRUE(copy.deimos->openStep(step, json::object(), nullptr));
      for (const auto& [name, report] : copy.inbox.sent) sent.push_back(report);
    }
    std::reverse(sent.begin(), sent.end());
    return closedStep(step, sent, roll);
  }
  // The record as the repo keeps it; the variable named writes it out instead, to be looked at and kept.
  static void expectAsKept(const std::string& record, const char* outVariable, const char* keptFile) {
    if (const char* out = std::getenv(outVariable); out != nullptr) {
      std::ofstream(out, std::ios::binary) << record;
    }
    std::ifstream kept(keptFile, std::ios::binary);
    std::ostringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(record, text.str());
  }
  void finish(std::deque<Copy>& copies) {
    for (Copy& copy : copies) {
      activate(copy);
      copy.deimos->reset();
    }
    game_.characterList = view().list.address();
    game_.squadObject = view().squad.address();
    lobby_.use(inbox_);
  }
};

// What a copy judged for the whole squad: its lines of the squad's outcomes
// (not those of its own lives) and its combat log's hits.
std::string squadOutcomes() {
  std::string out;
  for (const std::string& line : fakeHost().texts()) {
    if (isEyeOutcome(line)) out += line + "\n";
  }
  fakeHost().lines.clear();
  arcdps::flush();
  for (const std::string& hit : std::exchange(hitsSeen(), {})) out += "hit " + hit + "\n";
  return out;
}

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
    ASSERT_TRUE(copy.deimos->openStep(kDeimosStep, deimosPlan(i), nullptr));
  }
  std::vector<json> sent;
  for (const Copy& copy : copies) {
    for (const auto& [name, report] : copy.inbox.sent) sent.push_back(report);
  }
  std::reverse(sent.begin(), sent.end());
  const server::ClosedStep closed = closedStep(kDeimosStep, sent, 0xC0FFEE01u);

  for (Copy& copy : copies) {
    activate(copy);
    copy.record += deimosReads(closed);
  }

  // Relays go round, each back to its sender too, so every copy hears them all.
  lobby_.echoRelays(true);
  activate(copies[0]);
  lobbyCalls().sendRelay("handoff", {{"handoff", 4}});
  activate(copies[1]);
  lobbyCalls().sendRelay("empowerment", {{"empowerment", 2}});
  copies[1].deimos->takeAddDeath(DrunkardAdd, false);
  activate(copies[2]);
  lobbyCalls().sendRelay("handoff", {{"handoff", "x"}});
  lobbyCalls().sendRelay("empowerment", {{"empowerment", 30}});
  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->takeRelays();
    copy.record += shownHeard(*copy.deimos);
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
  EXPECT_THAT(copies[0].record,
              ::testing::HasSubstr("handoffs heard 2, empowerments heard 8, adds dead false false true\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("oil baited by 101, 3 copies"));

  expectAsKept(copies[0].record, "TSN_DEIMOS_RECORD_OUT", TSN_DEIMOS_TEST_DATA "/agreement.record");

  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->reset();
  }
  game_.characterList = view().list.address();
  game_.squadObject = view().squad.address();
  lobby_.use(inbox_);
}

TEST_F(DeimosAgreementTest, TheCopiesJudgeTheEyesGreensAlike) {
  std::deque<Copy> copies;
  start(copies);
  const glm::vec3 first = kDeimosMembers[0].at;
  const glm::vec3 tear = eyeTearAt();
  const server::ClosedStep eye = closeAlike(copies, "eye", 0x1234ABCDu);
  const server::ClosedStep greens = closeAlike(copies, "greens", 0x0BADF00Du);
  const server::ClosedStep handoff = closeAlike(copies, "handoff", 7u);
  const server::ClosedStep tearStep = closeAlike(copies, "tear 45", 0xC0FFEE02u);
  const server::ClosedStep tearGreen = closeAlike(copies, "tear green 45", 9u);
  fakeHost().lines.clear();
  hitsSince();

  for (Copy& copy : copies) {
    activate(copy);
    Deimos& d = *copy.deimos;
    d.phase = MainFight;
    d.takeGreen(static_cast<std::uint32_t>(kDeimosMembers[0].id), first);
    d.takeEyeStep(eye);
    ASSERT_TRUE(d.pendingPair.has_value());
    const GreenPair pair = *d.pendingPair;
    copy.record += shownPair(pair);
    d.takeGreensStep(greens, pair, d.fightMs());
    ASSERT_TRUE(d.thief.green.has_value());
    copy.record += shownAddGreen("thief", *d.thief.green);

    d.takeHandoffStep(handoff, Handoff{0.0f, pair.firstId, first}, d.fightMs());
    copy.record += fmt::format("bearer {}\n", d.bearer);

    d.takeTearStep(tearStep, kEyeTear, onFloor(tear, Level::Arena), kArenaCentre, 2);
    ASSERT_EQ(d.tearGreens.size(), 1u);
    copy.record += shownBarrage(d.tearGreens[0]);
    d.takeTearGreenStep(tearGreen, d.tearGreens[0], d.fightMs());
    copy.record += squadOutcomes();
  }
  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  // The realm's member is on no arena green; the far member is the partner.
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("partner 103, counts 1 and 1"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("Deimos greens of 1 and 1, for 2 on the arena\n"));

  expectAsKept(copies[0].record, "TSN_DEIMOS_EYE_RECORD_OUT", TSN_DEIMOS_TEST_DATA "/eye_agreement.record");
  finish(copies);
}

// The statues, Annihilate and the slam from the same closes: the same Dread and
// counts, the same repeats to the bit, the same slam time and line results.
TEST_F(DeimosAgreementTest, TheCopiesRaiseTheStatuesAndJudgeTheSlamAlike) {
  std::deque<Copy> copies;
  start(copies);
  const server::ClosedStep statuesStep = closeAlike(copies, "statues", 12345u);
  const auto withPlan = [](server::ClosedStep closed, std::int32_t plan) {
    for (json& report : closed.reports) report["plan"] = plan;
    return closed;
  };
  const server::ClosedStep fromRealm = withPlan(closeAlike(copies, "empowerment 1", 3u), 102);
  const server::ClosedStep fromArena = withPlan(closeAlike(copies, "empowerment 2", 4u), 103);
  server::ClosedStep lines = withPlan(closeAlike(copies, "eye slam lines", 5u), 101);
  // A fourth member on the west line from the bearer.
  lines.reports.push_back(reportOf(104, {-8800.0f, 3107.0f}));
  const json cast = {{"at", 10000.5}, {"position", {-8412.25, 3089.5, -4010.0}}, {"facing", {0.6, -0.8}}, {"stacks", 2}};
  json later = cast;
  later["at"] = 20000.25;
  const server::ClosedStep first = closedStep("annihilate", {cast}, 0xA11CE5u);
  const server::ClosedStep crush = closedStep("mind crush", {{{"at", 15000.0}}});
  const server::ClosedStep second = closedStep("annihilate", {later}, 0xB0B0u);
  const server::ClosedStep chains =
      closedStep("chains", {{{"bonds", {0, 1, 3}}}, json::object(), {{"bonds", {3, 1, 2.0}}}});
  fakeHost().lines.clear();

  for (Copy& copy : copies) {
    activate(copy);
    Deimos& d = *copy.deimos;
    d.phase = MainFight;
    d.takeStatuesStep(statuesStep);
    d.takeEmpowermentStep(fromRealm, 1);
    d.takeEmpowermentStep(fromArena, 2);
    d.takeChainsStep(chains);
    copy.record += fmt::format("dread {}, counts {} {} {} {}, to fire at", d.statues.dread, d.statues.counts[0],
                               d.statues.counts[1], d.statues.counts[2], d.statues.counts[3]);
    for (const int statue : d.statuesToFireAt) copy.record += fmt::format(" {}", statue);
    copy.record += "\n";
    d.takeAnnihilateStep(first);
    d.takeMindCrushStep(crush);
    d.takeAnnihilateStep(second);
    for (const RepeatSlice& r : d.repeatSlices.repeats) {
      copy.record += fmt::format("repeat{} due {} at ({},{}) toward ({},{})\n", r.cascade ? " cascade" : "", r.dueMs,
                                 r.area.position.x, r.area.position.y, r.area.direction.x, r.area.direction.y);
    }
    copy.record += fmt::format("slam due {} at {}\n", d.slamDue, d.slamTimeMs);
    d.slam.start(d.slamTimeMs);
    d.takeSlamLinesStep(lines);
    copy.record += fmt::format("results {} {} {} {}\n", d.slam.results[0], d.slam.results[1], d.slam.results[2],
                               d.slam.results[3]);
    for (const std::string& line : fakeHost().texts()) {
      if (line.starts_with("Deimos: ")) copy.record += line + "\n";
    }
    fakeHost().lines.clear();
  }
  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("dread 0, counts"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("to fire at 1 3\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("slam due true at 22120.25\n"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("results 1 0 0 0\n"));

  expectAsKept(copies[0].record, "TSN_DEIMOS_STATUES_RECORD_OUT", TSN_DEIMOS_TEST_DATA "/statues_agreement.record");
  finish(copies);
}

TEST_F(DeimosAgreementTest, TheCopiesBaitGrowAndRaiseTheMazeAlike) {
  std::deque<Copy> copies;
  start(copies);
  const json cast = {{"at", 4000.5}, {"position", {-8200.0, 3000.0, -4010.0}}, {"stacks", 2}};
  std::vector<json> sent;
  for (Copy& copy : copies) {
    activate(copy);
    copy.inbox.sent.clear();
    ASSERT_TRUE(copy.deimos->openStep("oil", cast, nullptr));
    for (const auto& [name, report] : copy.inbox.sent) sent.push_back(report);
  }
  std::reverse(sent.begin(), sent.end());
  const server::ClosedStep oil = closedStep("oil", sent, 0x0DDBA11u);
  constexpr std::uint32_t kGreensRoll = 0x5EED1234u;
  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->takeOilStep(oil);
    copy.deimos->drunkard.takeGreen({101, 103}, sharedEngine(kDrunkardUse, kGreensRoll));
  }
  // Two copies catch the same pulse of copy 2; one relay comes twice; the
  // Gambler dies on the third.
  lobby_.echoRelays(true);
  activate(copies[0]);
  lobbyCalls().sendRelay("despair oil", {{"oil", 4000}, {"copy", 2}, {"pulse", 3}, {"player", 101}});
  activate(copies[2]);
  lobbyCalls().sendRelay("despair oil", {{"oil", 4000}, {"copy", 2}, {"pulse", 3}, {"player", 103}});
  lobbyCalls().sendRelay("despair oil", {{"oil", 4000}, {"copy", 2}, {"pulse", 3}, {"player", 101}});
  lobbyCalls().sendRelay("add death", {{"add", 1}});
  for (int self = 0; self < kCopies; ++self) {
    Copy& copy = copies[static_cast<std::size_t>(self)];
    activate(copy);
    Deimos& d = *copy.deimos;
    d.takeRelays();
    ASSERT_EQ(d.oils.despair.oils.size(), 1u);
    const DespairOil& held = d.oils.despair.oils[0];
    copy.record += fmt::format("oil {} baited by {}, radii", held.id, held.baiter);
    for (int i = 0; i <= held.copies; ++i) copy.record += fmt::format(" {}", held.radius(i));
    copy.record += " at";
    for (const glm::vec3& p : held.positions()) copy.record += fmt::format(" ({},{},{})", p.x, p.y, p.z);
    copy.record += fmt::format("\nadds {} {} {}, dead {} {} {}\n", d.addsHold.state[0], d.addsHold.state[1],
                               d.addsHold.state[2], d.addsHold.dead[0], d.addsHold.dead[1], d.addsHold.dead[2]);

    d.drunkard.pour(kRealmCentre, 101);
    copy.record += shownMaze(d.drunkard.rings, d.drunkard.exits);
    // 101 and 103 each on an exit of their own as this copy sees them; 102,
    // never in the maze, on 101's.
    for (FakeCharacter& character : copy.view.characters) {
      for (int j = 0; j < kCopies; ++j) {
        if (character.slotAgentId != static_cast<std::uint32_t>(kDeimosMembers[j].id)) continue;
        const glm::vec2 exit = d.drunkard.exits[static_cast<std::size_t>(j / 2)];
        const glm::vec3 off = deimosSeenAt(self, j) - kDeimosMembers[j].at;
        character.agent.position = {kRealmCentre.x + exit.x + off.x, kRealmCentre.y + exit.y + off.y, kRealmFloorZ};
      }
    }
    const bool ours = d.drunkard.reachExits(static_cast<std::uint32_t>(kDeimosMembers[self].id));
    copy.record += fmt::format("exits taken");
    for (const int taken : d.drunkard.exitsTaken) copy.record += fmt::format(" {}", taken);
    copy.record += fmt::format(", inside {}\n", d.drunkard.within.size());
    EXPECT_EQ(ours, self != 1) << "102 was never inside";
  }
  lobby_.echoRelays(false);
  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("oil 4000 baited by 101, radii 200 200 400 200"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("adds 0 0 0, dead false true false"));
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("exits taken 0 1, inside 0"));

  // The maze and its exits as Python builds them from the same roll.
  const Deimos& d = *copies[0].deimos;
  const auto row = std::find_if(std::begin(kMazes), std::end(kMazes), [](const MazeVector& v) {
    return v.roll == kGreensRoll && v.players == 2;
  });
  ASSERT_NE(row, std::end(kMazes));
  for (std::size_t j = 0; j < 2; ++j) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(d.drunkard.exits[j].x), row->exits[2 * j]);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(d.drunkard.exits[j].y), row->exits[2 * j + 1]);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(d.drunkard.rings[i].speed), row->rings[i * 7]);
  }

  expectAsKept(copies[0].record, "TSN_DEIMOS_OIL_RECORD_OUT", TSN_DEIMOS_TEST_DATA "/oil_maze_agreement.record");
  finish(copies);
}


// ---------------------------------------------------------------------------
// The Gambler's green
// ---------------------------------------------------------------------------

// The same close of the Gambler's green deals every copy the same shuffles and
// dice, and the same draws for the throw: as Python deals them from the roll.
TEST_F(DeimosAgreementTest, TheCopiesDealTheGamblersGreenAlike) {
  std::deque<Copy> copies;
  start(copies);
  constexpr std::uint32_t kRoll = 0x5EED1234u;
  const server::ClosedStep closed = closeAlike(copies, "greens", kRoll);
  for (Copy& copy : copies) {
    activate(copy);
    copy.deimos->takeGreensStep(closed, gamblersPair(), copy.deimos->fightMs());
    copy.record = shownGambler(copy.deimos->gambler);
  }
  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::HasSubstr("gambler takes 101, dice 1 2 3 4 5\n"));
  EXPECT_EQ(copies[0].record, dealtHereAsPython(kRoll, kDeimosMembers[0].id));
  finish(copies);
}

}  // namespace

// ---------------------------------------------------------------------------
// The Thief's pieces
// ---------------------------------------------------------------------------
namespace {

std::array<std::uint32_t, 12> pieceBits(const Thief::UiPieces& ui) {
  std::array<std::uint32_t, 12> bits{};
  for (std::size_t i = 0; i < 3; ++i) {
    bits[4 * i] = std::bit_cast<std::uint32_t>(ui.pieces[i].offset.x);
    bits[4 * i + 1] = std::bit_cast<std::uint32_t>(ui.pieces[i].offset.y);
    bits[4 * i + 2] = std::bit_cast<std::uint32_t>(ui.pieces[i].direction.x);
    bits[4 * i + 3] = std::bit_cast<std::uint32_t>(ui.pieces[i].direction.y);
  }
  return bits;
}

const ThiefVector* thiefRow(std::uint32_t roll, const std::vector<std::uint32_t>& players) {
  const auto row = std::find_if(std::begin(kThiefScatters), std::end(kThiefScatters), [&](const ThiefVector& v) {
    return v.roll == roll && std::equal(players.begin(), players.end(), v.players.begin(), v.players.begin() + v.count) &&
           static_cast<std::size_t>(v.count) == players.size();
  });
  return row == std::end(kThiefScatters) ? nullptr : row;
}

TEST(ThiefPieces, AreLaidAsPythonLaysThem) {
  for (const ThiefVector& row : kThiefScatters) {
    SCOPED_TRACE(row.name);
    Thief thief;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < row.count; ++i) ids.push_back(static_cast<std::int32_t>(row.players[static_cast<std::size_t>(i)]));
    thief.takeGreen(ids, sharedEngine(kThiefUse, row.roll));
    thief.scatter(kRealmCentre, 0);
    ASSERT_EQ(thief.uis.size(), static_cast<std::size_t>(row.kept));
    std::size_t i = 0;
    for (const auto& [id, ui] : thief.uis) {
      EXPECT_EQ(id, row.uis[i].player);
      EXPECT_EQ(pieceBits(ui), row.uis[i].pieces) << id;
      ++i;
    }
  }
}

// From the same "greens" close each copy scatters the green's players alike;
// a copy left out of the green appends itself last and disturbs nobody's.
TEST_F(DeimosAgreementTest, TheCopiesScatterTheThiefsPiecesAlike) {
  std::deque<Copy> copies;
  start(copies);
  const glm::vec3 first = kDeimosMembers[0].at;
  const server::ClosedStep eye = closeAlike(copies, "eye", 0x1234ABCDu);
  const server::ClosedStep greens = closeAlike(copies, "greens", 0x0BADF00Du);
  for (int self = 0; self < kCopies; ++self) {
    Copy& copy = copies[static_cast<std::size_t>(self)];
    activate(copy);
    Deimos& d = *copy.deimos;
    d.phase = MainFight;
    d.takeGreen(static_cast<std::uint32_t>(kDeimosMembers[0].id), first);
    d.takeEyeStep(eye);
    ASSERT_TRUE(d.pendingPair.has_value());
    d.takeGreensStep(greens, *d.pendingPair, d.fightMs());
    ASSERT_TRUE(d.thief.green.has_value());
    const auto us = static_cast<std::uint32_t>(kDeimosMembers[self].id);
    d.thief.scatter(kRealmCentre, us);
    std::vector<std::uint32_t> order;
    for (const std::int32_t id : d.thief.green->ids) order.push_back(static_cast<std::uint32_t>(id));
    const bool inGreen = std::find(order.begin(), order.end(), us) != order.end();
    copy.record += shownThiefPieces(d.thief);
    // Our own pieces too, as Python lays them with us appended.
    if (!inGreen) order.push_back(us);
    const ThiefVector* row = thiefRow(0x0BADF00Du, order);
    ASSERT_NE(row, nullptr) << "copy " << self << ": no row of its order in the table";
    for (int i = 0; i < row->kept; ++i) {
      const ThiefPieces& expected = row->uis[static_cast<std::size_t>(i)];
      EXPECT_EQ(pieceBits(d.thief.uis.at(expected.player)), expected.pieces) << "copy " << self << ", " << expected.player;
    }
  }
  for (int i = 1; i < kCopies; ++i) {
    SCOPED_TRACE(fmt::format("copy {}", i));
    EXPECT_EQ(copies[static_cast<std::size_t>(i)].record, copies[0].record);
  }
  EXPECT_THAT(copies[0].record, ::testing::StartsWith("thief lays 101: "));
  finish(copies);
}

}  // namespace

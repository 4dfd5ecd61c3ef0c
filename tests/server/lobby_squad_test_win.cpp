// A squad over the wire: four lobby_member processes, one copy of the framework
// each over the real lobby, meet in our lobby server beside the test (serve.py,
// with the lobby script that rolls 7 for the step and sends the reports in the
// order of their members' pseudonyms). Whoever reports, stays silent, joins late,
// relays or sets settings, the copies in the lobby judge alike, bit for bit, and
// as the agreement harness's copies judge the same step over its fake lobby.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "fixtures/deimos_dice_check.h"
#include "fixtures/lobby_member/deimos_copy.h"
#include "fixtures/lobby_member/overseer_copy.h"
#include "fixtures/lobby_member/squad_copy.h"
#include "fixtures/run_program_win.h"
#include "fixtures/servers/control_socket_win.h"
#include "framework/deimos_thief_vectors.h"
#include "server/lobby.h"

namespace {

using nlohmann::json;
using tsn::testing::kCopies;
using tsn::testing::kGreensFight;
using tsn::testing::kSquad;

// The roll the lobby script gives every closing of the step.
constexpr std::uint32_t kScriptedRoll = 7;
// And of the Overseer's "pieces": the roll its agreement test closes them with.
constexpr std::uint32_t kPiecesRoll = 0xC0FFEE01u;
constexpr int kCommander = 0;

std::string hexAccount(int member) { return tsn::text::lowerHex(tsn::testing::accountOf(member).bytes()); }

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct MemberRun {
  tsn::testing::ProgramRun run;
  json record;  // the last line of its output
};

MemberRun runMember(const std::filesystem::path& folder, int member, const char* steps, const char* encounter) {
  const std::wstring program = std::filesystem::path(TSN_LOBBY_MEMBER).wstring();
  const std::string arguments = " --account " + hexAccount(member) + " --commander " + hexAccount(kCommander) +
                                " --encounter " + encounter + " --steps " + steps;
  MemberRun result;
  result.run = tsn::testing::runProgram(L"\"" + program + L"\"" + std::wstring(arguments.begin(), arguments.end()),
                                         folder / ("member" + std::to_string(member) + ".txt"), 180000);
  std::string output = result.run.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  result.record = json::parse(output.substr(output.find_last_of('\n') + 1), nullptr, false);
  return result;
}

// The lines of the server's frame log in which a client sent settings.
std::size_t settingsSent() {
  const char* logs = std::getenv("TSN_LOBBY_LOG_DIR");
  if (logs == nullptr) {
    ADD_FAILURE() << "run this beside the servers, through serve.py";
    return 0;
  }
  // A Linux path, which Wine shows on drive Z:.
  std::istringstream log(readFile(std::filesystem::path(std::string("Z:") + logs) / "US-West.log"));
  const std::regex sent(R"( c[0-9]+ < TEXT fin [0-9]+ \{.*"t":"settings")");
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);) count += std::regex_search(line, sent) ? 1 : 0;
  return count;
}

// The copies in the order of their pseudonyms, which the lobby script sends the reports in.
std::vector<int> copiesByPseudonym() {
  std::vector<std::pair<std::string, int>> named;
  for (int k = 0; k < kCopies; ++k) {
    named.emplace_back(tsn::server::hashAccount(tsn::testing::accountOf(k)).value_or(""), k);
  }
  std::sort(named.begin(), named.end());
  std::vector<int> order;
  for (const auto& [pseudonym, k] : named) order.push_back(k);
  return order;
}

// Members 0 to steps.size() - 1 run the fight in a lobby of their own, fresh,
// whose step only their reports close.
std::vector<MemberRun> meetInTheLobby(tsn::testing::ControlSocket& control, const char* name,
                                      const tsn::testing::SquadEncounter& fight, const std::vector<const char*>& steps) {
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  control({{"cmd", "reset"}});
  control({{"cmd", "step"}, {"ms", 600000}});
  std::vector<std::future<MemberRun>> members;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    members.push_back(std::async(std::launch::async, runMember, folder, static_cast<int>(k), steps[k], fight.name));
  }
  std::vector<MemberRun> runs;
  for (auto& member : members) runs.push_back(member.get());
  return runs;
}

// Every member's run ended well with a record, which `check` looks over; what
// each judged, in the members' order (null for one without a record).
template <class Check>
std::vector<json> judgedByEach(const std::vector<MemberRun>& runs, Check check) {
  std::vector<json> judged;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const MemberRun& run = runs[k];
    EXPECT_EQ(run.run.exitCode, 0u) << run.run.output;
    if (!run.record.is_object()) {
      ADD_FAILURE() << "no record: " << run.run.output;
      judged.emplace_back();
      continue;
    }
    check(run);
    judged.push_back(run.record["judged"]);
  }
  return judged;
}

struct Row {
  const char* name;
  std::array<const char*, kCopies> steps;
  std::set<int> absent{};  // no report of theirs in the closed step: the harness's copies not connected
  int late = -1;           // started once the others joined
  int relaying = -1;
  bool settings = false;  // the commander sets the encounter's settings
};

constexpr const char* kReports = "join,members=4,report,closed";

const Row kRows[] = {
    {"all report", {kReports, kReports, kReports, kReports}},
    {"one silent: three reports, closed by the server's time",
     {kReports, kReports, kReports, "join,members=4,closed"},
     {3}},
    {"one joins late: its step goes off unchecked and it judges nothing",
     {"join,members=3,report,closed", "join,members=3,report,closed", "report,join", "join,members=3,report,closed"},
     {2},
     2},
    {"member 1 relays: the others get it, member 1 not",
     {kReports, "join,members=4,relay,report,closed", kReports, kReports},
     {},
     -1,
     1},
    {"member 0 sets settings, member 2's setSettings sends nothing",
     {"join,members=4,settings,report,closed", kReports, "join,members=4,settings,report,closed", kReports},
     {},
     -1,
     -1,
     true},
};

TEST(LobbySquadWire, TheCopiesInTheLobbyJudgeAsTheHarnessDoes) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  const std::vector<int> order = copiesByPseudonym();
  int index = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / ("row" + std::to_string(index++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    control({{"cmd", "reset"}});
    // A squad that all reports must see its step closed by the last report, not
    // by the server's time, which a loaded machine's slowest member might miss.
    // Where one is missing the server's time closes it, long enough here that
    // every member who reports is in (the 500 ms itself is the server's own test).
    control({{"cmd", "step"}, {"ms", row.absent.empty() ? 600000 : 5000}});
    const std::size_t settingsBefore = settingsSent();

    std::vector<std::future<MemberRun>> members(kCopies);
    for (int k = 0; k < kCopies; ++k) {
      if (k != row.late) members[k] = std::async(std::launch::async, runMember, folder, k, row.steps[k], kGreensFight.name);
    }
    if (row.late >= 0) {
      control({{"cmd", "wait"}, {"joined", kCopies - 1}});
      members[row.late] = std::async(std::launch::async, runMember, folder, row.late, row.steps[row.late],
                                     kGreensFight.name);
    }
    std::vector<MemberRun> runs;
    for (auto& member : members) runs.push_back(member.get());

    const std::vector<std::optional<tsn::testing::Judgement>> harness = tsn::testing::runOverFakeLobby(
        {.notConnected = row.absent, .order = order, .roll = kScriptedRoll});
    std::optional<std::string> agreed;
    for (const auto& judged : harness) {
      if (judged && !agreed) agreed = tsn::testing::text(*judged);
    }
    ASSERT_TRUE(agreed);

    const json closedOnce = json::array(
        {{{"step", kGreensFight.step}, {"roll", kScriptedRoll}, {"reports", kCopies - row.absent.size()}}});
    const json settings = row.settings ? json{{"difficulty", "custom"}, {"values", {{"set by", kSquad[kCommander].agentId}}}}
                                       : json(nullptr);
    for (int k = 0; k < kCopies; ++k) {
      SCOPED_TRACE("member " + std::to_string(k));
      const MemberRun& run = runs[static_cast<std::size_t>(k)];
      ASSERT_EQ(run.run.exitCode, 0u) << run.run.output;
      ASSERT_TRUE(run.record.is_object()) << run.run.output;
      const json& record = run.record;
      if (k == row.late) {
        EXPECT_EQ(record["reported"], (json{{kGreensFight.step, false}}));
        EXPECT_EQ(record["judged"], json::object());
        continue;
      }
      // One closed step, one roll, for every copy in the lobby, the silent one too.
      EXPECT_EQ(record["closed"], closedOnce) << run.run.output;
      if (row.absent.contains(k)) {
        EXPECT_EQ(record["judged"], json::object());
      } else {
        EXPECT_EQ(record["judged"].value(kGreensFight.step, ""), *agreed) << run.run.output;
      }
      const json relays = row.relaying >= 0 && k != row.relaying
                              ? json::array({{{"name", kGreensFight.step},
                                              {"data", {{"from", kSquad[row.relaying].agentId}}}}})
                              : json::array();
      EXPECT_EQ(record["relays"], relays);
      EXPECT_EQ(record["settings"], settings);
    }
    // The commander's alone went out: a member's setSettings is not even sent.
    EXPECT_EQ(settingsSent() - settingsBefore, row.settings ? 1u : 0u);
  }
}

// Three members run Cairn, each seeing the squad a little differently; the
// fourth's copy stays out, and the fifth runs no addon. The greens and then the
// chains close from the three reports, and the three judge both alike.
TEST(LobbySquadWire, ThreeCairnCopiesJudgeAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = 3;
  const std::vector<MemberRun> runs =
      meetInTheLobby(control, "cairn", tsn::testing::kCairnFight,
                     std::vector<const char*>(kRunning, "join,members=3,report,closed,chains,closed=chains"));
  const std::vector<json> judged = judgedByEach(runs, [&](const MemberRun& run) {
    EXPECT_EQ(run.record["reported"], (json{{"greens", true}, {"chains", true}})) << run.run.output;
    ASSERT_EQ(run.record["closed"].size(), 2u) << run.run.output;
    EXPECT_EQ(run.record["closed"][0]["step"], "greens");
    EXPECT_EQ(run.record["closed"][0]["roll"], kScriptedRoll);
    EXPECT_EQ(run.record["closed"][1]["step"], "chains");
    EXPECT_EQ(run.record["closed"][0]["reports"], kRunning);
    EXPECT_EQ(run.record["closed"][1]["reports"], kRunning);
  });
  ASSERT_EQ(judged.size(), static_cast<std::size_t>(kRunning));
  // 101 and 102 hold the green east, 103 and 105 the one north, chained nearest
  // first; 101's tether crossed 103's to 105, so the three leave the greens' members.
  EXPECT_THAT(judged[0].value("greens", ""), ::testing::HasSubstr("chains [103 105] [101 102]\n"));
  EXPECT_THAT(judged[0].value("chains", ""), ::testing::HasSubstr("members after [] [102]\n"));
  // The greens came early enough for the chains to follow; the chains' step
  // carried our next greens, set 0's first turn, adopted and dealt alike from
  // the lobby's roll.
  EXPECT_THAT(judged[0].value("greens", ""), ::testing::HasSubstr("no plan\n"));
  EXPECT_THAT(judged[0].value("chains", ""),
              ::testing::HasSubstr(R"(plan {"brought_in":0,"dealt":1,"groups":2,"in_turn":1,"kind":"greens","set":0})"
                                   "\ngreen "));
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(judged[static_cast<std::size_t>(k)], judged[0]) << "member " << k;
}

// Three members run the Overseer, each on its own square at the pull and seeing
// the others a little off theirs. "pieces" closes from the three reports, and
// the three deal the same pieces to the same members and write the same records,
// bit for bit, as the copies over the fake lobby do.
TEST(LobbySquadWire, ThreeOverseerCopiesDealAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = tsn::testing::kOverseerCopies;
  const std::vector<MemberRun> runs = meetInTheLobby(control, "overseer", tsn::testing::kOverseerFight,
                                                     std::vector<const char*>(kRunning, "join,members=3,report,closed"));
  std::vector<std::string> judged;
  for (int k = 0; k < kRunning; ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const MemberRun& run = runs[static_cast<std::size_t>(k)];
    ASSERT_EQ(run.run.exitCode, 0u) << run.run.output;
    ASSERT_TRUE(run.record.is_object()) << run.run.output;
    EXPECT_EQ(run.record["reported"], (json{{"pieces", true}})) << run.run.output;
    EXPECT_EQ(run.record["closed"], json::array({{{"step", "pieces"}, {"roll", kPiecesRoll}, {"reports", kRunning}}}))
        << run.run.output;
    judged.push_back(run.record["judged"].value("pieces", ""));
  }
  EXPECT_THAT(judged[0], ::testing::HasSubstr("area 1717203 101 5 5\n"));
  EXPECT_THAT(judged[0], ::testing::HasSubstr("area 1717203 102 0 6\n"));
  EXPECT_THAT(judged[0], ::testing::HasSubstr("area 1717203 103 4 12\n"));
  EXPECT_THAT(judged[0], ::testing::HasSubstr("piece 5 King f2 101\n"));
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(judged[static_cast<std::size_t>(k)], judged[0]) << "member " << k;
  EXPECT_EQ(judged[0], readFile(TSN_MO_TEST_DATA "/agreement.record"));
}

// Then the three play three of the boss's turns over the wire: each at its
// enemy turn's first frame checks its own move and opens "moves" with its report
// and plan, the lobby closes it with its roll, and the three end each turn with
// the same boss's side (kinds, squares, moves, sleep, respawns, waves) and pieces.
TEST(LobbySquadWire, ThreeOverseerCopiesPlayTheBossesTurnsAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = tsn::testing::kOverseerCopies;
  const std::vector<MemberRun> runs =
      meetInTheLobby(control, "overseer_turns", tsn::testing::kOverseerFight,
                     std::vector<const char*>(kRunning, "join,members=3,report,closed,turn,turn,turn"));
  std::vector<json> judged;
  for (int k = 0; k < kRunning; ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const MemberRun& run = runs[static_cast<std::size_t>(k)];
    ASSERT_EQ(run.run.exitCode, 0u) << run.run.output;
    ASSERT_TRUE(run.record.is_object()) << run.run.output;
    EXPECT_EQ(run.record["reported"], (json{{"pieces", true}, {"moves 1", true}, {"moves 2", true}, {"moves 3", true}}))
        << run.run.output;
    ASSERT_EQ(run.record["closed"].size(), 4u) << run.run.output;
    for (int turn = 1; turn <= 3; ++turn) {
      const json& closed = run.record["closed"][static_cast<std::size_t>(turn)];
      EXPECT_EQ(closed["step"], "moves");
      EXPECT_EQ(closed["roll"], 0x7E550000u + static_cast<std::uint32_t>(turn));
      EXPECT_EQ(closed["reports"], kRunning);
    }
    judged.push_back(run.record["judged"]);
  }
  // The wings woke at the first turn and planned; by the third every sleeper is up.
  EXPECT_THAT(judged[0].value("moves 1", ""), ::testing::HasSubstr("enemy Rook b11 "));
  EXPECT_THAT(judged[0].value("moves 1", ""), ::testing::HasSubstr(" dormant\n"));
  EXPECT_THAT(judged[0].value("moves 3", ""), ::testing::Not(::testing::HasSubstr(" dormant\n")));
  EXPECT_THAT(judged[0].value("moves 3", ""), ::testing::HasSubstr("roll 7e550003\n"));
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(judged[static_cast<std::size_t>(k)], judged[0]) << "member " << k;
}

// Three members play the Overseer's PvP board over the wire. The second and
// the third pick up e2's pawn at once, so each hears the other's pick-up before
// or after its own; the second, with the lower agent id, keeps it on every
// copy, and once it has heard the first pick up black's c8 Bishop sets it
// down on d7, taking the black pawn there. The three end with the same board.
TEST(LobbySquadWire, ThreeOverseerCopiesPlayThePvpBoardAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = tsn::testing::kOverseerCopies;
  const std::vector<MemberRun> runs = meetInTheLobby(
      control, "overseer_pvp", tsn::testing::kOverseerFight,
      {"pvp,join,members=3,relays=2,pickup=20,relays=3", "pvp,join,members=3,pickup=9,relays=2,drop=9:5:8,fewer=3",
       "pvp,join,members=3,pickup=9,relays=3"});
  std::vector<std::string> boards;
  for (int k = 0; k < kRunning; ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const MemberRun& run = runs[static_cast<std::size_t>(k)];
    ASSERT_EQ(run.run.exitCode, 0u) << run.run.output;
    ASSERT_TRUE(run.record.is_object()) << run.run.output;
    for (const json& relay : run.record["relays"]) {
      EXPECT_THAT(std::string(relay["name"]), ::testing::StartsWith("mo ")) << relay.dump();
    }
    boards.push_back(run.record["judged"].value("board", ""));
  }
  std::vector<std::string> lines;
  std::istringstream board(boards[0]);
  for (std::string line; std::getline(board, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 33u) << boards[0];
  EXPECT_EQ(lines[9], tsn::mursaat_overseer::squareName({5, 8}) + " true true -1 false") << "e2's pawn, set down on d7";
  EXPECT_THAT(lines[23], ::testing::EndsWith(" false true -1 true")) << "d7's pawn, taken";
  EXPECT_THAT(lines[20], ::testing::EndsWith(" true true 101 true")) << "the first carries black's c8 Bishop";
  EXPECT_EQ(lines[32], "capture 23 by 9");
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(boards[static_cast<std::size_t>(k)], boards[0]) << "member " << k;
}

// Three members run Deimos, one of them in the realm, each seeing the others a
// little off. Each opens the Eye's slam with its own report and sends its relays,
// which reach the others alone; the three read the closed step and count the
// relays alike, a handoff two above none done, the unreadable one passed over
// and empowerments never past eight; the Drunkard that the second saw die is
// dead on all three. What they read of the step holds the oil its cast would
// make and the Drunkard's maze from its roll.
TEST(LobbySquadWire, ThreeDeimosCopiesReadAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = tsn::testing::kDeimosCopies;
  // Each hears the others' two relays, the second's death and the third's
  // unreadable one but their own.
  const std::vector<MemberRun> runs =
      meetInTheLobby(control, "deimos", tsn::testing::kDeimosFight,
                     {"join,members=3,relay,relays=6,report,closed", "join,members=3,relay,relays=5,report,closed",
                      "join,members=3,relay,relays=5,report,closed"});
  const std::string step = tsn::testing::kDeimosStep;
  std::vector<json> judged;
  for (int k = 0; k < kRunning; ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const MemberRun& run = runs[static_cast<std::size_t>(k)];
    ASSERT_EQ(run.run.exitCode, 0u) << run.run.output;
    ASSERT_TRUE(run.record.is_object()) << run.run.output;
    EXPECT_EQ(run.record["reported"], (json{{step, true}})) << run.run.output;
    ASSERT_EQ(run.record["closed"].size(), 1u) << run.run.output;
    EXPECT_EQ(run.record["closed"][0]["step"], step);
    EXPECT_EQ(run.record["closed"][0]["reports"], kRunning);
    EXPECT_EQ(run.record["heard"], "handoffs heard 2, empowerments heard 8, adds dead false false true\n")
        << run.run.output;
    judged.push_back(run.record["judged"]);
  }
  const std::string read = judged[0].value(step, "");
  EXPECT_THAT(read, ::testing::HasSubstr("realm 102 102 102\n"));
  EXPECT_THAT(read, ::testing::HasSubstr("level of 102: realm 102@(-8050,4200,-14083)"));
  EXPECT_THAT(read, ::testing::HasSubstr("plan 102\n"));
  EXPECT_THAT(read, ::testing::HasSubstr("oil baited by 101, 3 copies"));
  EXPECT_THAT(read, ::testing::HasSubstr("\nexits ("));
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(judged[static_cast<std::size_t>(k)], judged[0]) << "member " << k;
}

// The line the members show of one player's pieces, from the Python table's row
// of that roll and that player alone.
std::string thiefLaysAsPython(std::uint32_t roll, std::uint32_t player) {
  for (const tsn::testing::ThiefVector& row : tsn::testing::kThiefScatters) {
    if (row.roll != roll || row.count != 1 || row.players[0] != player) continue;
    std::string line = "thief lays " + std::to_string(player) + ":";
    for (const std::uint32_t bits : row.uis[0].pieces) {
      char word[10];
      std::snprintf(word, sizeof word, " %08X", bits);
      line += word;
    }
    return line + "\n";
  }
  ADD_FAILURE() << "no row of roll " << roll << " for " << player << " alone";
  return "";
}

// Three members run the Eye's greens over the lobby, each seeing the squad a
// little differently: the green falls on member 101, "eye" deals it a partner
// and counts, "greens" judges them and hands the Thief its players, "handoff"
// passes the Eye, tear 45 dies under Longing 2 and leaves a green and Barrage,
// and "tear green 45" judges it. Each step closes from the three reports with
// one roll, and the three copies judge every one of them alike, text for text.
TEST(LobbySquadWire, ThreeDeimosCopiesJudgeTheEyesGreensAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = tsn::testing::kDeimosCopies;
  const char* steps =
      "join,members=3,eye=eye,closed=eye,eye=greens,closed=greens,eye=handoff,closed=handoff,"
      "eye=tear,closed=tear+45,eye=tear+green,closed=tear+green+45";
  const std::vector<MemberRun> runs =
      meetInTheLobby(control, "deimos_eye", tsn::testing::kDeimosFight, std::vector<const char*>(kRunning, steps));
  // As the members name them, and as they close.
  const char* openedSteps[] = {"eye", "greens", "handoff", "tear", "tear green"};
  const char* closedSteps[] = {"eye", "greens", "handoff", "tear 45", "tear green 45"};
  const std::vector<json> judged = judgedByEach(runs, [&](const MemberRun& run) {
    ASSERT_EQ(run.record["closed"].size(), std::size(closedSteps)) << run.run.output;
    for (std::size_t i = 0; i < std::size(closedSteps); ++i) {
      EXPECT_EQ(run.record["reported"].value(openedSteps[i], false), true) << openedSteps[i];
      EXPECT_EQ(run.record["closed"][i]["step"], closedSteps[i]);
      EXPECT_EQ(run.record["closed"][i]["reports"], kRunning);
    }
    EXPECT_EQ(run.record["closed"][1]["roll"], kScriptedRoll) << "the script rolls every \"greens\"";
  });
  const json& first = judged[0];
  EXPECT_THAT(first.value("eye", ""), ::testing::HasSubstr("Deimos greens of ")) << first.dump(1);
  EXPECT_THAT(first.value("greens", ""), ::testing::HasSubstr("thief takes")) << first.dump(1);
  // The Thief's pieces for its green's players, as Python lays them from the roll.
  EXPECT_THAT(first.value("greens", ""), ::testing::HasSubstr(thiefLaysAsPython(kScriptedRoll, 101))) << first.dump(1);
  EXPECT_THAT(first.value("handoff", ""), ::testing::HasSubstr("Deimos handoff: ")) << first.dump(1);
  EXPECT_THAT(first.value("tear 45", ""), ::testing::HasSubstr("Deimos: tear 45 closed, its green for 3, and Barrage"))
      << first.dump(1);
  EXPECT_THAT(first.value("tear green 45", ""), ::testing::HasSubstr("Deimos: tear 45's green held ")) << first.dump(1);
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(judged[static_cast<std::size_t>(k)], first) << "member " << k;
}

// Three members close the Gambler's green over the lobby, each seeing the squad
// a little differently: each deals 101 the same shuffle and the same throw, as
// Python deals them from the scripted roll.
TEST(LobbySquadWire, ThreeDeimosCopiesDealTheGamblersGreenAlike) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  constexpr int kRunning = tsn::testing::kDeimosCopies;
  const std::vector<MemberRun> runs = meetInTheLobby(control, "deimos_gambler", tsn::testing::kDeimosFight,
                                                     std::vector<const char*>(kRunning, "join,members=3,eye=gambler,closed=greens"));
  const std::vector<json> judged = judgedByEach(runs, [&](const MemberRun& run) {
    ASSERT_EQ(run.record["closed"].size(), 1u) << run.run.output;
    EXPECT_EQ(run.record["closed"][0]["step"], "greens");
    EXPECT_EQ(run.record["closed"][0]["roll"], kScriptedRoll);
    EXPECT_EQ(run.record["closed"][0]["reports"], kRunning);
  });
  const std::string dealt = tsn::testing::dealtHereAsPython(kScriptedRoll, tsn::testing::kDeimosMembers[0].id);
  EXPECT_THAT(judged[0].value("greens", ""), ::testing::HasSubstr(dealt)) << judged[0].dump(1);
  for (int k = 1; k < kRunning; ++k) EXPECT_EQ(judged[static_cast<std::size_t>(k)], judged[0]) << "member " << k;
}

// Two members run the Escort, its clock held at the times given: the first
// lights lamp 3 at 1000 for 25000, the second at 1500 for 21000, their relays
// crossing in the lobby. Both end with the earlier lighting, (1000, 26000). The
// first wins and relays it; the second hears the win and relays it once too,
// which the first, already won, leaves alone.
TEST(LobbySquadWire, TwoEscortCopiesAgreeOnALampAndEachRelaysTheWinOnce) {
  tsn::testing::ControlSocket control("TSN_LOBBY_CONTROL_PORTS");
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / "escort";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  control({{"cmd", "reset"}});
  const char* steps[2] = {"join,members=2,lamp=1000:25000,lit=1000:26000,win,heard=escort+won",
                          "join,members=2,lamp=1500:21000,lit=1000:26000,won,fewer=2"};
  std::vector<std::future<MemberRun>> members;
  for (int k = 0; k < 2; ++k) {
    members.push_back(std::async(std::launch::async, runMember, folder, k, steps[k], tsn::testing::kEscortFight.name));
  }
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("member " + std::to_string(k));
    const MemberRun run = members[static_cast<std::size_t>(k)].get();
    ASSERT_EQ(run.run.exitCode, 0u) << run.run.output;
    ASSERT_TRUE(run.record.is_object()) << run.run.output;
    EXPECT_EQ(run.record["judged"]["lamp 3"], "lamp 3 from 1000 until 26000") << run.run.output;
    EXPECT_EQ(run.record["judged"]["won"], 1) << run.run.output;
    int wins = 0;
    for (const json& relay : run.record["relays"]) wins += relay["name"] == "escort won" ? 1 : 0;
    EXPECT_EQ(wins, 1) << "the other's win, heard once: " << run.run.output;
  }
}

}  // namespace

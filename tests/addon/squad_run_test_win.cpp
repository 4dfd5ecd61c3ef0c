// Three simulated games of one squad, each with the unmodified DLL, beside our
// lobby servers on the deployment's ports (serve.py --deployment): all three
// meet in the commander's lobby, stage Cairn, and the commander's custom
// settings reach the other two.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/png_file_win.h"
#include "fixtures/run_program_win.h"

namespace {

using tsn::testing::inOrder;
using tsn::testing::ProgramRun;

// The lobby of member 0's account, the bytes 0 to 15: the commander's.
constexpr const char* kSquadLobby = "ff5a1e4d7b6b2db48f468cc33b65aee1";

// One game of the squad; its settings.json holds the text when one is given.
ProgramRun runMemberWith(int member, const std::wstring& extra, const std::string& settings) {
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / ("member" + std::to_string(member));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  if (!settings.empty()) {
    std::filesystem::create_directories(folder / "addons" / "Tessarine");
    std::ofstream(folder / "addons" / "Tessarine" / "settings.json", std::ios::binary) << settings;
  }
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const std::wstring dll = std::filesystem::path(TSN_ADDON_DLL).wstring();
  return tsn::testing::runProgram(L"\"" + game + L"\" \"" + dll + L"\" --scenario marker_squad --seconds 8 --member " +
                                      std::to_wstring(member) + L" --addons \"" + (folder / "addons").wstring() +
                                      L"\" --screenshot \"" + (folder / "last.png").wstring() + L"\" " + extra,
                                  folder / "output.txt", 180000);
}
ProgramRun runMember(int member, const std::wstring& extra) { return runMemberWith(member, extra, ""); }

// How many pixels above the player's head are of the colour, as text drawn in
// it over any background at nearly full opacity leaves them: bright, and in its
// proportions.
int pixelsLike(const tsn::testing::PngPixels& picture, int aboveRow, int r, int g, int b) {
  const int top = std::max({r, g, b});
  int count = 0;
  for (int y = 0; y < aboveRow && y < static_cast<int>(picture.height); ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = &picture.bgra[(static_cast<std::size_t>(y) * picture.width + x) * 4];
      const int pr = p[2], pg = p[1], pb = p[0];
      const int ptop = std::max({pr, pg, pb});
      if (ptop * 10 < top * 8) continue;
      const auto inProportion = [&](int part, int wanted) { return std::abs(part * top - wanted * ptop) <= 12 * ptop; };
      if (inProportion(pr, r) && inProportion(pg, g) && inProportion(pb, b)) ++count;
    }
  }
  return count;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The US-West server's log, a Linux path that Wine shows on drive Z:.
std::filesystem::path serverLogPath() {
  const char* logs = std::getenv("TSN_LOBBY_LOG_DIR");
  if (logs == nullptr) return {};
  return std::filesystem::path(std::string("Z:") + logs) / "US-West.log";
}

TEST(SquadRun, ThreeGamesMeetInTheCommandersLobbyAndTakeItsSettings) {
  // The commander chooses custom settings once joined, which the others take
  // however late they join: the server sends them again after each welcome.
  std::vector<std::future<ProgramRun>> games;
  games.push_back(std::async(std::launch::async, runMember, 0, L"--options --press gameplay/Custom@4"));
  games.push_back(std::async(std::launch::async, runMember, 1, L""));
  games.push_back(std::async(std::launch::async, runMember, 2, L""));
  std::vector<ProgramRun> runs;
  for (auto& game : games) runs.push_back(game.get());

  for (std::size_t k = 0; k < runs.size(); ++k) {
    const ProgramRun& run = runs[k];
    ASSERT_EQ(run.exitCode, 0u) << "member " << k << "\n" << run.output;
    EXPECT_TRUE(inOrder(run.output, {"server: joined, ", "loading encounter: Cairn the Indomitable"}))
        << "member " << k << "\n" << run.output;
    if (k != 0) {
      EXPECT_THAT(run.output, ::testing::HasSubstr("server: the commander set custom settings for encounter 17194"))
          << "member " << k;
    }
    // The marker panel's status row, over the player's head: ready, not waiting.
    int feetX = 0, feetY = 0;
    const std::size_t at = run.output.find("game: the player's feet are at pixel ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "game: the player's feet are at pixel %d, %d", &feetX, &feetY), 2);
    const auto picture = tsn::testing::readPng(std::filesystem::path(TSN_TEST_FOLDER) /
                                               ("member" + std::to_string(k)) / "last.png");
    ASSERT_TRUE(picture) << "member " << k;
    const int aboveHead = feetY - 150;
    EXPECT_GT(pixelsLike(*picture, aboveHead, 90, 220, 120), 30) << "member " << k << ": not the ready green";
    EXPECT_EQ(pixelsLike(*picture, aboveHead, 235, 170, 90), 0) << "member " << k << ": the waiting orange";
  }

  ASSERT_FALSE(serverLogPath().empty()) << "run this beside the servers, through serve.py --deployment";
  const std::string serverLog = readFile(serverLogPath());
  const std::regex join(std::string("joined lobby ") + kSquadLobby + " as ([0-9a-f]{32})");
  std::set<std::string> members;
  for (auto it = std::sregex_iterator(serverLog.begin(), serverLog.end(), join); it != std::sregex_iterator(); ++it) {
    members.insert((*it)[1].str());
  }
  EXPECT_EQ(members.size(), 3u) << serverLog;
}

// The commander's leaderboard group and name, from its settings.json, reach the
// lobby in one message of the group settings, and the other game takes them.
TEST(SquadRun, TheCommandersGroupReachesTheSquad) {
  ASSERT_FALSE(serverLogPath().empty()) << "run this beside the servers, through serve.py --deployment";
  // The log holds the earlier runs' lines too: only what comes after counts.
  const std::size_t before = readFile(serverLogPath()).size();
  std::vector<std::future<ProgramRun>> games;
  games.push_back(std::async(std::launch::async, [] {
    return runMemberWith(0, L"", R"({"version": 2, "leaderboard": {"group": "Night Owls", "name": "Kit"}})");
  }));
  games.push_back(std::async(std::launch::async, runMember, 1, L""));
  const ProgramRun commander = games[0].get();
  const ProgramRun member = games[1].get();
  ASSERT_EQ(commander.exitCode, 0u) << commander.output;
  ASSERT_EQ(member.exitCode, 0u) << member.output;
  EXPECT_THAT(member.output, ::testing::HasSubstr("server: the commander set group settings for encounter 0"))
      << member.output;

  const std::string serverLog = readFile(serverLogPath()).substr(before);
  std::vector<nlohmann::json> received;
  std::istringstream lines(serverLog);
  for (std::string line; std::getline(lines, line);) {
    // "  5.550 c1 < TEXT fin 100 {...}": what a member sent.
    const std::size_t json = line.find('{');
    if (line.find(" < TEXT ") == std::string::npos || json == std::string::npos) continue;
    const nlohmann::json message = nlohmann::json::parse(line.substr(json), nullptr, false);
    if (message.is_object() && message.value("t", "") == "settings") received.push_back(message);
  }
  ASSERT_EQ(received.size(), 1u) << serverLog;
  EXPECT_EQ(received[0]["encounter"], 0);
  EXPECT_EQ(received[0]["difficulty"], "group");
  EXPECT_EQ(received[0]["values"], (nlohmann::json{{"by", "Kit"}, {"group", "Night Owls"}}));
}

}  // namespace

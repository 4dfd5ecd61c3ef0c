// Simulated games with the unmodified DLL, beside our lobby servers and site on
// the deployment's ports (serve.py --deployment, the site serving the build's
// packs): three games of one squad meet in the commander's lobby, stage Cairn,
// and the commander's custom settings reach the other two; and the commander
// alone on the Escort's marker, whose pack is downloaded once, read from the
// cache the next time, and waited for while the site refuses it.
#include <winsock2.h>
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
#include "fixtures/servers/control_socket_win.h"
#include "pack_table.h"

namespace {

using tsn::testing::inOrder;
using tsn::testing::ProgramRun;

// The lobby of member 0's account, the bytes 0 to 15: the commander's.
constexpr const char* kSquadLobby = "ff5a1e4d7b6b2db48f468cc33b65aee1";

std::filesystem::path folderOf(const std::string& name) { return std::filesystem::path(TSN_TEST_FOLDER) / name; }

// One game in a folder of its own (its addons folder, output and last frame);
// a fresh one is emptied first, else the addon finds what it left there.
ProgramRun runGame(const std::string& name, const wchar_t* scenario, int member, const std::wstring& extra,
                   bool fresh = true, const std::string& settings = "") {
  const std::filesystem::path folder = folderOf(name);
  if (fresh) {
    EXPECT_TRUE(tsn::testing::clearFolder(folder)) << folder;
  }
  std::filesystem::create_directories(folder);
  if (!settings.empty()) {
    std::filesystem::create_directories(folder / "addons" / "Tessarine");
    std::ofstream(folder / "addons" / "Tessarine" / "settings.json", std::ios::binary) << settings;
  }
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const std::wstring dll = std::filesystem::path(TSN_ADDON_DLL).wstring();
  return tsn::testing::runProgram(L"\"" + game + L"\" \"" + dll + L"\" --scenario " + scenario +
                                      L" --seconds 8 --member " + std::to_wstring(member) + L" --addons \"" +
                                      (folder / "addons").wstring() + L"\" --screenshot \"" +
                                      (folder / "last.png").wstring() + L"\" " + extra,
                                  folder / "output.txt", 180000);
}

ProgramRun runMember(int member, const std::wstring& extra) {
  return runGame("member" + std::to_string(member), L"marker_squad", member, extra);
}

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

// The pixels of the colour over the player's head in the run's last frame, where
// the marker panel's status row is; -1 when the run or its picture says nothing.
int pixelsOverTheHead(const ProgramRun& run, const std::string& name, int r, int g, int b) {
  int feetX = 0, feetY = 0;
  const std::size_t at = run.output.find("game: the player's feet are at pixel ");
  if (at == std::string::npos ||
      std::sscanf(run.output.c_str() + at, "game: the player's feet are at pixel %d, %d", &feetX, &feetY) != 2) {
    ADD_FAILURE() << name << ": no feet in the output\n" << run.output;
    return -1;
  }
  const auto picture = tsn::testing::readPng(folderOf(name) / "last.png");
  if (!picture) {
    ADD_FAILURE() << name << ": no last frame";
    return -1;
  }
  return pixelsLike(*picture, feetY - 150, r, g, b);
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
    const std::string name = "member" + std::to_string(k);
    EXPECT_GT(pixelsOverTheHead(run, name, 90, 220, 120), 30) << name << ": not the ready green";
    EXPECT_EQ(pixelsOverTheHead(run, name, 235, 170, 90), 0) << name << ": the waiting orange";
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
    return runGame("member0", L"marker_squad", 0, L"", true,
                   R"({"version": 2, "leaderboard": {"group": "Night Owls", "name": "Kit"}})");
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

// The site's requests for packs since its last reset.
std::vector<std::string> packRequests(tsn::testing::ControlSocket& site) {
  std::vector<std::string> seen;
  for (const nlohmann::json& request : site({{"cmd", "requests"}}).value("requests", nlohmann::json::array())) {
    const std::string path = request.value("path", "");
    if (path.rfind("/packs/", 0) == 0) seen.push_back(request.value("method", "") + " " + path);
  }
  return seen;
}

// Each run's last frame kept to look at; the next run of the folder writes last.png again.
void keepLastFrameAs(const std::string& name, const char* picture) {
  std::error_code ignored;
  std::filesystem::copy_file(folderOf(name) / "last.png", folderOf(name) / picture,
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

std::size_t timesIn(const std::string& output, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
  return count;
}

TEST(EscortRun, ThePackIsDownloadedOnceReadFromTheCacheAfterAndWaitedForWhileTheSiteRefusesIt) {
  tsn::testing::ControlSocket site("TSN_SITE_CONTROL_PORT");
  const std::string digest = tsn::pack_table::kEscort.sha256;
  const std::string name = "escort";

  site({{"cmd", "reset"}});
  const ProgramRun first = runGame(name, L"escort_marker", 0, L"");
  ASSERT_EQ(first.exitCode, 0u) << first.output;
  EXPECT_TRUE(inOrder(first.output, {"packs: escort downloaded", "loading encounter: Escort"})) << first.output;
  EXPECT_THAT(packRequests(site), ::testing::ElementsAre("GET /packs/" + digest));
  EXPECT_GT(pixelsOverTheHead(first, name, 90, 220, 120), 30) << "the first run: not the ready green";
  EXPECT_EQ(pixelsOverTheHead(first, name, 235, 170, 90), 0) << "the first run: the waiting orange";
  keepLastFrameAs(name, "downloaded.png");

  // The same addons folder: the pack is in its cache.
  site({{"cmd", "reset"}});
  const ProgramRun second = runGame(name, L"escort_marker", 0, L"", false);
  ASSERT_EQ(second.exitCode, 0u) << second.output;
  EXPECT_TRUE(inOrder(second.output, {"packs: escort read", "loading encounter: Escort"})) << second.output;
  EXPECT_THAT(packRequests(site), ::testing::IsEmpty());
  keepLastFrameAs(name, "read.png");

  // The cached file gone, and every download refused.
  std::vector<std::filesystem::path> cached;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folderOf(name) / "addons")) {
    if (entry.path().filename() == "escort.tsn") cached.push_back(entry.path());
  }
  ASSERT_EQ(cached.size(), 1u) << "the pack's one cached file";
  std::filesystem::remove(cached[0]);
  site({{"cmd", "reset"}});
  site({{"cmd", "next"}, {"path", "/packs/"}, {"status", 503}, {"count", 20}});
  const ProgramRun refused = runGame(name, L"escort_marker", 0, L"", false);
  site({{"cmd", "reset"}});
  ASSERT_EQ(refused.exitCode, 0u) << refused.output;
  EXPECT_EQ(timesIn(refused.output, "The escort pack could not be had"), 1u) << refused.output;
  EXPECT_THAT(refused.output, ::testing::HasSubstr("The escort pack could not be had, trying again in 5 s: "
                                                   "the site answered HTTP 503"));
  EXPECT_THAT(refused.output, ::testing::Not(::testing::HasSubstr("loading encounter: Escort")));
  EXPECT_GT(pixelsOverTheHead(refused, name, 235, 170, 90), 30) << "refused: not the waiting orange";
  EXPECT_EQ(pixelsOverTheHead(refused, name, 90, 220, 120), 0) << "refused: the ready green";
  keepLastFrameAs(name, "refused.png");
}

}  // namespace

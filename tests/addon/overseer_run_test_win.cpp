// The Mursaat Overseer end to end: the unmodified DLL in the simulated game
// beside our lobby servers and the site on the deployment's ports (serve.py
// --deployment), as `scripts/run --scenario overseer` plays it. The player,
// commanding a squad of one, stages the fight, its pack comes from the site,
// and the player walks onto the board, is asked to choose a piece, stands on
// the King at the pull and is dealt it; astray on e5 at the pull, the run ends
// at once. Once run past the pull each way, and once ended before it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "fixtures/png_file_win.h"
#include "fixtures/run_program_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::inOrder;
using tsn::testing::ProgramRun;

struct OverseerRun {
  ProgramRun program;
  std::optional<tsn::testing::PngPixels> last;
};

const OverseerRun& overseerRun(const std::string& scenario, int seconds) {
  static std::map<std::string, OverseerRun> runs;
  const std::string name = scenario + "_" + std::to_string(seconds);
  if (auto it = runs.find(name); it != runs.end()) return it->second;
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const std::wstring dll = std::filesystem::path(TSN_ADDON_DLL).wstring();
  const std::wstring arcdps = std::filesystem::path(TSN_FAKE_ARCDPS).wstring();
  OverseerRun& run = runs[name];
  run.program = tsn::testing::runProgram(
      L"\"" + game + L"\" \"" + dll + L"\" --scenario " + std::wstring(scenario.begin(), scenario.end()) +
          L" --seconds " + std::to_wstring(seconds) + L" --addons \"" + (folder / "addons").wstring() +
          L"\" --screenshot \"" + (folder / "last.png").wstring() + L"\" --arcdps \"" + arcdps + L"\"",
      folder / "output.txt", 240000);
  run.last = tsn::testing::readPng(folder / "last.png");
  return run;
}

struct Rgb {
  int r, g, b;
};
template <class Matches>
int countWhere(const tsn::testing::PngPixels& picture, Matches matches) {
  int count = 0;
  for (std::size_t i = 0; i + 3 < picture.bgra.size(); i += 4) {
    count += matches(Rgb{picture.bgra[i + 2], picture.bgra[i + 1], picture.bgra[i]}) ? 1 : 0;
  }
  return count;
}

TEST(OverseerRunTest, ThePlayerOnTheKingAtThePullIsDealtIt) {
  const OverseerRun& run = overseerRun("overseer", 20);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "held for the player: Choose your piece",
                               "MO turned hostile: the pull.", "plays the King from f2.",
                               "MO pieces dealt from 1 reports.", "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  EXPECT_THAT(output, HasSubstr("arcdps received 30 placements")) << "the twenty pieces and the ten enemies";
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1717203 1717204 1717205")) << line;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
}

TEST(OverseerRunTest, AstrayAtThePullTheRunEndsAtOnce) {
  const OverseerRun& run = overseerRun("overseer_astray", 18);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "MO turned hostile: the pull.",
                               "MISS  You must choose a piece", "game: the host unloads"}))
      << output;
  EXPECT_THAT(output, HasSubstr("game: chat received /gg")) << output;
  ASSERT_TRUE(run.last) << output;
  const int missText = countWhere(*run.last, [](const Rgb& p) {
    return p.r > 180 && p.g < 90 && p.b < 80 && p.r > 2 * p.g + 40;
  });
  EXPECT_GT(missText, 40) << "the miss notice's text, (235, 45, 35)";
}

TEST(OverseerRunTest, BeforeThePullTheHeldNoticeAsksForAPiece) {
  const OverseerRun& run = overseerRun("overseer", 12);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Mursaat Overseer.", "held for the player: Choose your piece"})) << output;
  ASSERT_TRUE(run.last) << output;
  const int white = countWhere(*run.last, [](const Rgb& p) { return p.r > 235 && p.g > 235 && p.b > 235; });
  EXPECT_GT(white, 40) << "the held notice's text, in white";
}

}  // namespace

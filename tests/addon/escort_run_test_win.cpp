// The Escort end to end: the unmodified DLL in the simulated game playing the
// "escort" scenario beside our lobby servers on the deployment's ports and the
// site with the build's packs (serve.py --deployment, with the scenario's lobby
// script), as `scripts/run --scenario escort` plays it. Glenna waits, then
// walks, and the fog rolls in; the player stands at lamp 0 until it is lit; the
// lobby relays a lighting of lamp 1; McLeod dies. The last frame, 2 s after the
// win: the fog over the road, the lamps' warm light, and no sanity bar.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fixtures/png_file_win.h"
#include "fixtures/run_program_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::inOrder;
using tsn::testing::ProgramRun;

struct EscortRun {
  ProgramRun program;
  std::optional<tsn::testing::PngPixels> last;
  std::string lobbyLog;  // every lobby server's frame log
};

const EscortRun& escortRun() {
  static std::optional<EscortRun> run;
  if (run) return *run;
  run.emplace();
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / "escort";
  EXPECT_TRUE(tsn::testing::clearFolder(folder)) << folder;
  std::filesystem::create_directories(folder);
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const std::wstring dll = std::filesystem::path(TSN_ADDON_DLL).wstring();
  const std::wstring arcdps = std::filesystem::path(TSN_FAKE_ARCDPS).wstring();
  run->program = tsn::testing::runProgram(
      L"\"" + game + L"\" \"" + dll + L"\" --scenario escort --seconds 18 --addons \"" + (folder / "addons").wstring() +
          L"\" --screenshot \"" + (folder / "last.png").wstring() + L"\" --arcdps \"" + arcdps + L"\"",
      folder / "output.txt", 240000);
  run->last = tsn::testing::readPng(folder / "last.png");
  const std::filesystem::path servers = std::filesystem::path(TSN_TEST_FOLDER) / "servers";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(servers, error)) {
    if (entry.path().extension() != ".log" || entry.path().stem() == "site") continue;
    std::ifstream stream(entry.path(), std::ios::binary);
    run->lobbyLog.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  return *run;
}

struct Rgb {
  int r, g, b;
};
Rgb pixelAt(const tsn::testing::PngPixels& picture, int x, int y) {
  const std::uint8_t* p = &picture.bgra[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4];
  return {p[2], p[1], p[0]};
}
template <class Matches>
int countWhere(const tsn::testing::PngPixels& picture, int left, int top, int right, int bottom, Matches matches) {
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, static_cast<int>(picture.height)); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, static_cast<int>(picture.width)); ++x) {
      count += matches(pixelAt(picture, x, y)) ? 1 : 0;
    }
  }
  return count;
}

TEST(EscortRunTest, GlennaSetsOffALampIsLitAndMcLeodsDeathLiftsTheFog) {
  const EscortRun& run = escortRun();
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"loaded Escort.", "NOTE  A dense fog is rolling in", "Escort: we lit lamp 0 for ",
                               "Escort: the fight is won", "Escort: McLeod is dead", "NOTE  The heavy fog is lifting",
                               "game: the host unloads"}))
      << output;
  EXPECT_EQ(output.find("MISS  "), std::string::npos) << output;
  EXPECT_EQ(output.find("ERROR  "), std::string::npos) << output;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";

  // What the lobby heard from us, and the lighting its script relayed to us.
  EXPECT_TRUE(inOrder(run.lobbyLog, {"\"name\":\"escort start\"", "\"name\":\"lamp 0\"", "\"name\":\"escort won\""}))
      << run.lobbyLog;
  EXPECT_THAT(run.lobbyLog, HasSubstr("> TEXT fin 80 {\"t\":\"relay\",\"name\":\"lamp 1\"")) << run.lobbyLog;
}

TEST(EscortRunTest, TwoSecondsAfterTheWinTheFogStillLiesOverTheRoadTheLampsGlowAndNoBarShows) {
  const EscortRun& run = escortRun();
  ASSERT_TRUE(run.last) << run.program.output;
  const tsn::testing::PngPixels& picture = *run.last;
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  // The fog's own colour, (150, 158, 166), over the far road.
  const int fogged = countWhere(picture, 0, 0, width, height / 3, [](const Rgb& p) {
    return std::abs(p.r - 150) <= 30 && std::abs(p.g - 158) <= 30 && std::abs(p.b - 166) <= 30 && p.b >= p.r;
  });
  EXPECT_GT(fogged, width * height / 20) << "the fog over the road";
  // Lamp 0's and lamp 1's warm light in the fog, about their posts.
  const int warm = countWhere(picture, 0, 0, width, height * 2 / 3, [](const Rgb& p) {
    return p.r >= 200 && p.r - p.b >= 25;
  });
  EXPECT_GT(warm, 2000) << "the lamps' light";
  // Lamp 0's post, dark against the fog beside the player.
  const int post = countWhere(picture, width / 2, 0, width, height * 2 / 3, [](const Rgb& p) {
    return std::max({p.r, p.g, p.b}) < 110;
  });
  EXPECT_GT(post, 2000) << "lamp 0's post";
  // Sanity is off after the win: nothing of the bar's dark background at (0.5, 0.77).
  const int top = static_cast<int>(height * 0.77f);
  const int bar = countWhere(picture, width / 2 - 140, top, width / 2 + 140, top + 32, [](const Rgb& p) {
    return std::max({p.r, p.g, p.b}) < 100;
  });
  EXPECT_EQ(bar, 0) << "no sanity bar";
}

}  // namespace

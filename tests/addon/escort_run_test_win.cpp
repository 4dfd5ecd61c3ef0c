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

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::inOrder;
using tsn::testing::countWhere;
using tsn::testing::PngPixels;
using tsn::testing::Rgb;
using tsn::testing::ScenarioRun;

struct EscortRun {
  ScenarioRun played;
  std::string lobbyLog;  // every lobby server's frame log
};

const EscortRun& escortRun() {
  static std::optional<EscortRun> run;
  if (run) return *run;
  run.emplace();
  run->played = tsn::testing::runScenario("escort", "escort", 18);
  run->lobbyLog = tsn::testing::lobbyServerLogs();
  return *run;
}

TEST(EscortRunTest, GlennaSetsOffALampIsLitAndMcLeodsDeathLiftsTheFog) {
  const EscortRun& run = escortRun();
  const std::string& output = run.played.program.output;
  ASSERT_EQ(run.played.program.exitCode, 0u) << output;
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
  ASSERT_TRUE(run.played.last) << run.played.program.output;
  const PngPixels& picture = *run.played.last;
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

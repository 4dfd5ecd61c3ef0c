// Deimos's statues end to end: the "deimos_statues" scenario with the DLL that
// offers him, beside our lobby servers rolling 1 for every step, as
// `scripts/run --scenario deimos_statues` plays it. Dread is drawn onto the
// south statue, the empowerment at 0.85 goes to the north one, the Annihilates
// repeat slices 1, 4 and 9, and with the Mind Crush between them the Eye slams:
// the player alone on the west line makes its front a wave, which costs a life.
// Four seconds into the slam the lines show in the safe colour and the rings
// glow at the statues.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixtures/scenario_run_win.h"

namespace {

using ::testing::HasSubstr;
using tsn::testing::countWhere;
using tsn::testing::inOrder;
using tsn::testing::PngPixels;
using tsn::testing::Rgb;
using tsn::testing::ScenarioRun;

// The slam is due 2120 ms after the second Annihilate at 20000.
constexpr int kSlamMs = 22120;

const ScenarioRun& statuesRun(int untilMs) {
  static std::map<int, ScenarioRun> runs;
  if (auto it = runs.find(untilMs); it != runs.end()) return it->second;
  return runs[untilMs] = tsn::testing::runScenario("deimos_statues_" + std::to_string(untilMs), "deimos_statues", 0,
                                                   TSN_DEIMOS_DLL, untilMs);
}

// The palette's safe colour, (80, 255, 80), of the lines' edges.
bool safe(const Rgb& p) { return p.g > 200 && p.r < 170 && p.b < 170; }
// The statues' glow, (70, 235, 215), added over the ground.
bool statueGlow(const Rgb& p) { return p.g > 170 && p.b > 150 && p.r < p.g - 40; }

TEST(DeimosStatuesRunTest, TheSlamsWaveCostsTheWestLinesPlayerALife) {
  const ScenarioRun& run = statuesRun(kSlamMs + 8400);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_TRUE(inOrder(output, {"Deimos: pulled", "Deimos: Dread stands south",
                               "Deimos: empowerment 1 of 8, from 0: the north statue", "Deimos: Annihilate 1 at ",
                               "repeating slices 1 4 9", "the Eye's slam due at", "Deimos: the Eye's slam, borne by 0",
                               "Deimos: the slam's west line held 1, a wave", "MISS  Hit by the statue's wave."}))
      << output;
  EXPECT_THAT(output, HasSubstr("Deimos: the west statue's gadget found at")) << output;
  EXPECT_THAT(output, HasSubstr("gadget moves started")) << output;
  const std::size_t mechanics = output.find("game: arcdps received the mechanics");
  ASSERT_NE(mechanics, std::string::npos) << output;
  const std::string line = output.substr(mechanics, output.find('\n', mechanics) - mechanics);
  EXPECT_THAT(line, HasSubstr(" 1715413")) << "the slam's lines, " << line;
  EXPECT_THAT(line, HasSubstr(" 1715414")) << "the wave's hit, " << line;
  EXPECT_THAT(output, HasSubstr("Tessarine: frame cost")) << "the addon's own cost per frame, at the unload";
}

TEST(DeimosStatuesRunTest, FourSecondsIntoTheSlamItsLinesAndTheRingsShow) {
  const ScenarioRun& run = statuesRun(kSlamMs + 4000);
  const std::string& output = run.program.output;
  ASSERT_EQ(run.program.exitCode, 0u) << output;
  EXPECT_THAT(output, HasSubstr("Deimos: the Eye's slam, borne by 0")) << output;
  ASSERT_TRUE(run.last) << output;
  const PngPixels& picture = *run.last;
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  EXPECT_GT(countWhere(picture, 0, height / 3, width, height * 3 / 4 - 40, safe), 400)
      << "the lines' safe edges on the ground ahead";
  EXPECT_GT(countWhere(picture, 0, 0, width, height * 3 / 4 - 40, statueGlow), 40) << "the rings' glow";
}

}  // namespace

// The options panel under headless Dear ImGui, over the test services: what an
// inert and a full load show, and the sections' open states through settings.json.
#include "addon/options_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "addon/frame.h"
#include "addon/lifecycle.h"
#include "core/settings.h"
#include "fixtures/fake_host.h"
#include "fixtures/test_services.h"
#include "ui/headless_imgui.h"
#include "ui/widgets.h"

namespace {

using tsn::settings::Json;
using tsn::testing::HeadlessImGui;
using tsn::testing::testWorld;

// Reads the open states straight from the widgets' own record, without a settings file. With no
// section drawn it is expected to be an empty object, not a null.
Json recordedSections() {
  Json member = Json::object();
  tsn::ui::writeOpenSections(member);
  return member["open_sections"];
}

class OptionsPanelTest : public ::testing::Test {
 protected:
  // The open states are kept outside this fixture, so those of an earlier test would still apply;
  // reading an empty object clears them.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::testing::resetTestWorld();
    tsn::ui::readOpenSections(Json{{"open_sections", Json::object()}});
    // The whole panel in sight: an item below the window's edge takes no activation.
    imgui_.windowHeight = 4000.0f;
  }
  void TearDown() override {
    tsn::addon::stop();
    tsn::addon::resetFrameState();
    tsn::ui::readOpenSections(Json{{"open_sections", Json::object()}});
  }
  // Draws exactly one frame. An activation requested between two calls is taken up by the later
  // one.
  void drawPanel() { imgui_.frame([] { tsn::addon::drawOptionsPanel(); }); }

  HeadlessImGui imgui_;
};

// Empty sections alone would also pass if nothing had been drawn, so the log line is checked as
// proof that the panel ran.
TEST_F(OptionsPanelTest, AnInertLoadShowsNoSection) {
  testWorld().effectHookInstalls = false;
  ASSERT_FALSE(tsn::addon::start());
  drawPanel();
  EXPECT_EQ(recordedSections(), Json::object());
  EXPECT_THAT(tsn::testing::fakeHost().texts(), ::testing::Contains("options panel: first run done"));
}

TEST_F(OptionsPanelTest, AFullLoadShowsEverySectionOpenTheFirstTime) {
  ASSERT_TRUE(tsn::addon::start());
  drawPanel();
  EXPECT_EQ(recordedSections(),
            Json::parse(R"({"colorblind": true, "gameplay": true, "leaderboards": true, "performance": true,
                            "server": true, "visual": true, "visual_shared": true})"));

  // The changelog and the credits are plain tree nodes, closed at first and not kept.
  ImGuiWindow* window = ImGui::FindWindowByName("Options");
  // The id is a hash of the label seeded with the window's id, so the text must match the panel's
  // byte for byte, leading bytes included. A node drawn inside a pushed id wouldn't be found this
  // way.
  ImGui::ActivateItemByID(window->GetID("\xEF\x87\x9A Changelog"));
  drawPanel();
  ImGui::ActivateItemByID(window->GetID("\xEF\x9C\x8E Credits (may contain spoilers)"));
  drawPanel();
  drawPanel();
  // Dear ImGui keeps a tree node's open state as an integer under its id. The default of 0 stands
  // for closed, so a node that was never opened fails here.
  EXPECT_NE(window->StateStorage.GetInt(window->GetID("\xEF\x87\x9A Changelog"), 0), 0);
  EXPECT_NE(window->StateStorage.GetInt(window->GetID("\xEF\x9C\x8E Credits (may contain spoilers)"), 0), 0);
  // Still the seven sections from above: opening the two tree nodes must add no entry.
  EXPECT_EQ(recordedSections().size(), 7u);
}

// What the panel reads, top to bottom, as Dear ImGui's own text capture logs it.
TEST_F(OptionsPanelTest, TheSectionsComeInTheirOrder) {
  ASSERT_TRUE(tsn::addon::start());
  std::string shown;
  imgui_.frame([&] {
    ImGui::LogToBuffer(0);  // tree nodes keep their own open states
    tsn::addon::drawOptionsPanel();
    // Copied before LogFinish, which empties the buffer.
    shown = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
  });
  const std::vector<std::string> order = {"Tessarine, version 0.30.0",
                                          "TSN Enabled",
                                          "Server",
                                          "Not connected, ready",
                                          "Leaderboards",
                                          "Gameplay settings - no encounter loaded",
                                          "Visual settings - no encounter loaded",
                                          "Visual settings - Shared",
                                          "Accessibility and colours",
                                          "Performance",
                                          "Changelog",
                                          "Credits (may contain spoilers)"};
  // Each text is paired with the offset where it first occurs, and sorting the pairs gives the
  // order on screen. If "Server" stood at 40 and "TSN Enabled" at 60, seen would start differently
  // from order and the comparison would fail.
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const std::string& text : order) {
    const std::size_t at = shown.find(text);
    ASSERT_NE(at, std::string::npos) << '"' << text << "\" is not in:\n" << shown;
    found.emplace_back(at, text);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> seen;
  for (const auto& [at, text] : found) seen.push_back(text);
  EXPECT_EQ(seen, order) << shown;
}

TEST_F(OptionsPanelTest, ASectionClosedInThePanelIsSavedClosed) {
  ASSERT_TRUE(tsn::addon::start());
  tsn::settings::load();  // no file: every section opens
  drawPanel();
  // A section's id is its key in the settings, "performance", and not the title "Performance" that
  // the panel shows.
  ImGui::ActivateItemByID(ImGui::FindWindowByName("Options")->GetID("performance"));
  drawPanel();
  // The frame before took the activation; this one draws the section already closed, and the state
  // must still be closed when it is saved.
  drawPanel();
  tsn::settings::save();

  std::string error;
  // Read back from disk, so the check covers what save wrote and not what is still in memory.
  const Json file = tsn::settings::readJsonFile(
      tsn::testing::fakeHost().addonsFolder / "Tessarine" / "settings.json", error);
  EXPECT_EQ(file["ui"]["open_sections"],
            Json::parse(R"({"colorblind": true, "gameplay": true, "leaderboards": true, "performance": false,
                            "server": true, "visual": true, "visual_shared": true})"));
  // Nothing in this test sets these values, so they are what save writes for this group when no
  // file was there to load.
  EXPECT_EQ(file["frame_cost"], Json::parse(R"({"log_slow_frames": false, "slow_frame_ms": 10.0})"));
}

}  // namespace

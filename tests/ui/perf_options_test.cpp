// The "Performance" section under headless Dear ImGui.
#include "ui/perf_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/gpu_timer.h"
#include "core/perf.h"
#include "ui/headless_imgui.h"
#include "ui/widgets.h"

namespace {

namespace perf = tsn::perf;
using tsn::testing::HeadlessImGui;

class PerfOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    perf::detail::reset();
    tsn::ui::readOpenSections(nlohmann::json{{"open_sections", nlohmann::json::object()}});
  }
  void TearDown() override { SetUp(); }
  HeadlessImGui imgui_;
};

TEST_F(PerfOptionsTest, GraphicsTimingRunsOnlyAfterFramesThatShowedTheSectionOpen) {
  imgui_.frame([] { perf::drawOptions(); });
  perf::endFrame(nullptr, nullptr);
  EXPECT_TRUE(perf::detail::monitorTimer().enabled());

  // Closed by the user: the frame after is no longer timed.
  ImGui::ActivateItemByID(ImGui::FindWindowByName("Options")->GetID("performance"));
  imgui_.frame([] { perf::drawOptions(); });
  perf::endFrame(nullptr, nullptr);
  imgui_.frame([] { perf::drawOptions(); });
  perf::endFrame(nullptr, nullptr);
  EXPECT_FALSE(perf::detail::monitorTimer().enabled());

  // Not drawn at all (the host's options window closed): not timed either.
  perf::endFrame(nullptr, nullptr);
  EXPECT_FALSE(perf::detail::monitorTimer().enabled());
}

TEST_F(PerfOptionsTest, TheCheckboxTurnsTheSlowFrameLogOn) {
  imgui_.frame([] { perf::drawOptions(); });
  ImGui::ActivateItemByID(
      HeadlessImGui::idIn("performance", "Log frames where the addon takes more than"));
  imgui_.frame([] { perf::drawOptions(); });
  imgui_.frame([] { perf::drawOptions(); });
  EXPECT_TRUE(perf::frameCost().logSlowFrames);
}

}  // namespace

// The row of lives on Wine's device, drawn by the encounter's shared overlay at
// its drawing moment onto a screen of 256 x 256 units (one unit a pixel). The
// frame is kept as a PNG under the test's build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "drawing/graphics.h"
#include "drawing/screen_drawing.h"
#include "fixtures/fake_encounter.h"
#include "fixtures/gpu_harness_win.h"
#include "framework/lives.h"

namespace {

using tsn::testing::GpuHarness;

constexpr std::uint32_t kSize = 256;
constexpr std::uint32_t kBlack = 0xFF000000u;

int channel(std::uint32_t colour, int i) { return static_cast<int>((colour >> (8 * i)) & 0xFF); }

bool alike(std::uint32_t a, std::uint32_t b, int tolerance = 16) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(channel(a, i) - channel(b, i)) > tolerance) return false;
  }
  return true;
}

TEST(LivesRowGpu, OneAndAHalfOfThreeLivesShowAFullHeartAndAnEmptyOne) {
  GpuHarness gpu{kSize};
  ASSERT_TRUE(gpu.ok()) << "no D3D11 device (is there an X display?)";
  tsn::world_drawing::useDevice(gpu.device(), gpu.context());
  ASSERT_TRUE(tsn::graphics::startGraphics(&gpu.mumbleLink()));

  tsn::testing::FakeEncounter encounter{tsn::LivesSettings{3, 0}};
  encounter.lives.current = 1.5f;
  gpu.bindGameState(kBlack);
  gpu.beginMoment();
  encounter.drawLivesOverlay(tsn::world_drawing::BeforeWindows);
  tsn::graphics::endMoment();
  gpu.endMoment();
  const std::vector<std::uint32_t> frame = gpu.pixels();
  const std::filesystem::path pictures(TSN_PICTURES_FOLDER);
  std::filesystem::create_directories(pictures);
  gpu.writePng((pictures / "lives_row.png").wstring());
  tsn::graphics::stopGraphics();
  tsn::world_drawing::useDevice(nullptr, nullptr);
  ASSERT_EQ(frame.size(), std::size_t{kSize} * kSize);

  // The row sits at (0.5, 0.75) of the screen; icons 52 units wide, 66 apart.
  const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y) * kSize + x]; };
  const std::uint32_t life = 0xFF6E3CFFu;
  // The empty grey, 0x46 at alpha 0x96, over black.
  const std::uint32_t emptyOnBlack = 0xFF292929u;
  EXPECT_TRUE(alike(at(62, 192), life)) << std::hex << at(62, 192);
  EXPECT_TRUE(alike(at(194, 192), emptyOnBlack)) << std::hex << at(194, 192);
  // Icon 1 is filled from its tip up to half its height: its top is empty.
  EXPECT_TRUE(alike(at(128, 205), life)) << std::hex << at(128, 205);
  EXPECT_TRUE(alike(at(128, 187), emptyOnBlack)) << std::hex << at(128, 187);
  // Between the icons the game's frame shows.
  EXPECT_TRUE(alike(at(95, 192), kBlack)) << std::hex << at(95, 192);
}

}  // namespace

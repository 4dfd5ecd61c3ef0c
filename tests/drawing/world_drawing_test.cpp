// The drawing moments' platform-free half: what install does without the game's
// clip planes, the moments the other addon serves, and the device's owner thread.
#include "drawing/world_drawing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "drawing/camera.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace wd = tsn::world_drawing;

std::vector<std::string> infos;
std::vector<std::string> errors;
struct Drawn {
  int moment;
  bool hadState;
  int width;
  float farPlane;
  glm::vec2 screen;
};
std::vector<Drawn> drawn;

void info(std::string_view text) { infos.emplace_back(text); }
void error(std::string_view text) { errors.emplace_back(text); }
void record(int moment) {
  const wd::MomentState* state = wd::currentMoment();
  drawn.push_back({moment, state != nullptr, state ? state->width : 0, state ? state->farPlane : 0.0f,
                   tsn::graphics::screenSize()});
}

class WorldDrawingNativeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    infos.clear();
    errors.clear();
    drawn.clear();
    ASSERT_TRUE(wd::install(tsn::host::HookOps{}, nullptr, &record, &info, &error));
  }
  void TearDown() override { wd::unload(); }
};

TEST_F(WorldDrawingNativeTest, WithoutTheClipPlanesInstallSucceedsAndWorldDrawingStaysOff) {
  EXPECT_THAT(infos, ElementsAre("world drawing: searching the game"));
  EXPECT_THAT(errors, ElementsAre("Nothing is drawn into the world: the game's clip planes could not be found."));
  // No device is taken and nothing is hooked, silently.
  wd::takeDevice(nullptr);
  EXPECT_FALSE(wd::hook());
  EXPECT_FALSE(wd::isHooked());
  EXPECT_EQ(wd::device(), nullptr);
  EXPECT_EQ(infos.size(), 1u);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(WorldDrawingNativeTest, TheOtherAddonsMomentsArePublishedOnlyWhileTheyDraw) {
  wd::MomentState state;
  state.width = 2000;
  state.height = 1000;
  state.farPlane = 9843.0f;
  wd::drawAtMoments(wd::AfterDecals, state);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].moment, wd::AfterDecals);
  EXPECT_TRUE(drawn[0].hadState);
  EXPECT_EQ(drawn[0].width, 2000);
  EXPECT_FLOAT_EQ(drawn[0].farPlane, 9843.0f);
  EXPECT_EQ(wd::currentMoment(), nullptr);
  EXPECT_EQ(tsn::graphics::screenSize(), glm::vec2(0.0f));
  // The mask's aspect follows the sizes of the world's moments only.
  EXPECT_FLOAT_EQ(wd::maskAspect(), 2.0f);
  state.width = 500;
  state.height = 1000;
  wd::drawAtMoments(wd::UiFinished, state);
  EXPECT_FLOAT_EQ(wd::maskAspect(), 2.0f);
  wd::drawAtMoments(wd::UiStarted, state);
  EXPECT_FLOAT_EQ(wd::maskAspect(), 0.5f);
}

TEST_F(WorldDrawingNativeTest, TheMaskAspectIsZeroWhileTheHeightIs) {
  EXPECT_EQ(wd::maskAspect(), 0.0f);
  wd::MomentState state;
  state.width = 100;
  wd::drawAtMoments(wd::AfterOpaque, state);
  EXPECT_EQ(wd::maskAspect(), 0.0f);
}

#if !defined(_WIN32)
// Natively the device is held as given, so a stand-in pointer will do (the
// Windows build holds a reference: its test uses a real device).
TEST_F(WorldDrawingNativeTest, AskingForTheDeviceOffTheRenderThreadWarnsOncePerLoad) {
  int device = 0;
  auto* fake = reinterpret_cast<ID3D11Device*>(&device);
  wd::useDevice(fake, nullptr);
  EXPECT_EQ(wd::device(), fake);
  const std::string bug =
      "world drawing: the device was asked for off the render thread, which races the game's drawing and "
      "can freeze it or lose the device. This is a bug.";
  errors.clear();
  std::thread([&] {
    EXPECT_EQ(wd::device(), fake);
    EXPECT_EQ(wd::device(), fake);
  }).join();
  EXPECT_THAT(errors, ElementsAre(bug));

  // A new load warns again.
  wd::unload();
  ASSERT_TRUE(wd::install(tsn::host::HookOps{}, nullptr, &record, &info, &error));
  wd::useDevice(fake, nullptr);
  errors.clear();
  std::thread([] { wd::device(); }).join();
  EXPECT_THAT(errors, ElementsAre(bug));
  wd::useDevice(nullptr, nullptr);
}
#endif

}  // namespace

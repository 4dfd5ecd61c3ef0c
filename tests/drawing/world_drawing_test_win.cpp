// The drawing moments on a real device: the game's passes bound on the
// immediate context, our hooks in its vtable, the moments fired at their points
// of the frame with a state a pipeline can draw with.
#include <d3d11.h>
#include <wrl/client.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <string>
#include <vector>

#include "drawing/fake_game_frame_win.h"
#include "drawing/world_drawing.h"
#include "fixtures/sim_host/hook_engine_win.h"

// The variables the clip-plane signatures find in this executable.
extern "C" std::uint32_t tsnClipPlaneCount;
extern "C" const float* tsnClipPlaneArray;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Microsoft::WRL::ComPtr;
using tsn::test::FakeGameFrame;
namespace wd = tsn::world_drawing;
namespace engine = tsn::sim_host::hook_engine;

constexpr std::uint32_t kWidth = 1600;
constexpr std::uint32_t kHeight = 900;
// Two cameras; the last is the current one.
constexpr float kPlanes[4] = {1.0f, 200.0f, 12.0f, 60000.0f};

struct Seen {
  int moment = -1;
  wd::MomentState state;
  ComPtr<ID3D11Resource> maskTexture;  // what the state's mask views
  ID3D11Resource* bound = nullptr;     // the target bound while the moment draws
  D3D11_VIEWPORT viewport{};
  int depth = 0;  // 1: fired by the game's frame; more: inside another moment
};

FakeGameFrame* game = nullptr;
std::vector<Seen> seen;
std::vector<std::string> errors;
void (*inMoment)(int moment) = nullptr;

int depth = 0;

void record(int moment) {
  Seen one;
  one.moment = moment;
  one.depth = ++depth;
  if (const wd::MomentState* state = wd::currentMoment()) {
    one.state = *state;
    if (state->mask != nullptr) state->mask->GetResource(one.maskTexture.GetAddressOf());
  }
  one.bound = game->boundTarget();
  UINT count = 1;
  game->context()->RSGetViewports(&count, &one.viewport);
  seen.push_back(one);
  if (inMoment != nullptr) inMoment(moment);
  --depth;
}

// What the host's record holds: the game's swap chain, which it may replace.
IDXGISwapChain* heldByHost = nullptr;
IDXGISwapChain* hostSwapChain() { return heldByHost; }

void info(std::string_view) {}
void error(std::string_view text) { errors.emplace_back(text); }

bool hostCreate(void* target, void* detour, void** trampoline) {
  return engine::create(target, detour, trampoline) == engine::kOk;
}
bool hostEnable(void* target) { return engine::enable(target) == engine::kOk; }
bool hostDisable(void* target) { return engine::disable(target) == engine::kOk; }
bool hostRemove(void* target) { return engine::remove(target) == engine::kOk; }
bool refuse(void*, void*, void**) { return false; }

// The copy hook goes live in enable: a thread of the game that calls in right
// then, through the copy and (already hooked) the binding, must reach the game.
std::array<std::uint8_t, 4> copiedPixel{};
ID3D11Resource* boundFromThere = nullptr;
bool enableThenCallFromAnotherThread(void* target) {
  const bool enabled = hostEnable(target);
  std::thread([] {
    game->copy();
    game->bind(&game->surface);
    boundFromThere = game->boundTarget();
  }).join();
  copiedPixel = game->firstPixel(game->copyDestination.texture.Get());
  return enabled;
}

constexpr tsn::host::HookOps kHost{&hostCreate, &hostEnable, &hostDisable, &hostRemove};
constexpr tsn::host::HookOps kHostCallingAsItEnables{&hostCreate, &enableThenCallFromAnotherThread, &hostDisable,
                                                     &hostRemove};
constexpr tsn::host::HookOps kHostRefusingCopies{&refuse, &hostEnable, &hostDisable, &hostRemove};

std::vector<int> momentsOf(const std::vector<Seen>& list) {
  std::vector<int> moments;
  for (const Seen& one : list) moments.push_back(one.moment);
  return moments;
}

class WorldDrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    frame_ = new FakeGameFrame;
    if (!frame_->create(kWidth, kHeight)) frame_->destroy();
    game = frame_;
  }
  static void TearDownTestSuite() {
    frame_->destroy();
    delete frame_;
    game = frame_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(frame_->device(), nullptr) << "no D3D11 device (is there an X display?)";
    seen.clear();
    errors.clear();
    heldByHost = frame_->swapChain();
    inMoment = nullptr;
    tsnClipPlaneCount = 2;
    tsnClipPlaneArray = kPlanes;
    vtable_ = *reinterpret_cast<void***>(frame_->context());
    originalBinding_ = vtable_[33];
    originalCopy_ = vtable_[46];
  }
  void TearDown() override {
    wd::unload();
    frame_->context()->ClearState();
  }

  void start(const tsn::host::HookOps& ops = kHost) {
    ASSERT_TRUE(wd::install(ops, &hostSwapChain, &record, &info, &error));
    wd::takeDevice(frame_->swapChain());
    ASSERT_EQ(wd::device(), frame_->device());
    ASSERT_TRUE(wd::hook());
  }
  // The first frame only observes the clip planes: no moment draws before them.
  void firstFrame() {
    frame_->wholeFrame();
    wd::endFrame();
    ASSERT_THAT(seen, IsEmpty());
  }

  static inline FakeGameFrame* frame_ = nullptr;
  void** vtable_ = nullptr;
  void* originalBinding_ = nullptr;
  void* originalCopy_ = nullptr;
};

TEST_F(WorldDrawingTest, TheSixMomentsFireAtTheirPointsFromTheSecondFrameOn) {
  start();
  firstFrame();
  frame_->wholeFrame();
  wd::endFrame();

  ASSERT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  for (const Seen& one : seen) {
    SCOPED_TRACE(one.moment);
    EXPECT_EQ(one.state.context, frame_->context());
    EXPECT_NE(one.state.mask, nullptr);
    EXPECT_NE(one.state.linearDepth, nullptr);
    EXPECT_EQ(one.state.width, static_cast<int>(kWidth));
    EXPECT_EQ(one.state.height, static_cast<int>(kHeight));
    EXPECT_FLOAT_EQ(one.state.farPlane, 60000.0f);
    ID3D11Resource* expected =
        one.moment <= wd::UiStarted ? frame_->surface.texture.Get() : frame_->interfaceTarget.texture.Get();
    EXPECT_EQ(one.bound, expected);
  }
  // The windows marker's moment draws over the whole interface, not the 1x1 target.
  EXPECT_FLOAT_EQ(seen[4].viewport.Width, static_cast<float>(kWidth));
  EXPECT_FLOAT_EQ(seen[4].viewport.Height, static_cast<float>(kHeight));
  EXPECT_EQ(wd::currentMoment(), nullptr);
  EXPECT_FLOAT_EQ(wd::maskAspect(), static_cast<float>(kWidth) / kHeight);
}

TEST_F(WorldDrawingTest, MomentsAfterOpaqueGetACopyOfTheMaskAsItWasThen) {
  start();
  firstFrame();
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  frame_->context()->ClearRenderTargetView(frame_->mask.view.Get(), colour);
  frame_->prepassAndLinearDepth();
  frame_->surfacePass(1);
  // The game draws over its mask later in the frame; the copy keeps the characters.
  const float cleared[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  frame_->context()->ClearRenderTargetView(frame_->mask.view.Get(), cleared);
  frame_->copy();
  frame_->interfacePass(true);
  wd::endFrame();

  ASSERT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  for (const Seen& one : seen) {
    SCOPED_TRACE(one.moment);
    ASSERT_NE(one.maskTexture, nullptr);
    EXPECT_NE(one.maskTexture.Get(), frame_->mask.texture.Get());
    EXPECT_EQ(one.maskTexture.Get(), seen[0].maskTexture.Get());
  }
  const auto pixel = frame_->firstPixel(seen[0].maskTexture.Get());
  EXPECT_NEAR(pixel[0], 64, 1);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_NEAR(pixel[2], 191, 1);
  EXPECT_THAT(errors, ::testing::Not(::testing::Contains(HasSubstr("the mask could not be copied"))));
}

TEST_F(WorldDrawingTest, BindingsMadeInsideAMomentAreNotTakenForTheGames) {
  start();
  firstFrame();
  // At AfterOpaque our own drawing binds what would end the surface pass and
  // begin the interface pass.
  inMoment = [](int moment) {
    if (moment != wd::AfterOpaque) return;
    game->bind(&game->interfaceTarget, &game->interfaceDepth);
    game->bind(&game->backBuffer);
    game->copy();
    game->bind(&game->surface, &game->worldDepth);
  };
  frame_->wholeFrame();
  wd::endFrame();
  ASSERT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  for (const Seen& one : seen) EXPECT_EQ(one.depth, 1) << "moment " << one.moment << " fired inside another";
  EXPECT_EQ(seen[1].bound, frame_->surface.texture.Get());
}

TEST_F(WorldDrawingTest, LeavingTheMarkerForAnotherTargetBindsTheInterfaceAgainForTheLastMoment) {
  start();
  firstFrame();
  frame_->prepassAndLinearDepth();
  frame_->surfacePass(2);
  frame_->interfacePass(true, /*interfaceAgainAfterMarker=*/false);
  wd::endFrame();
  ASSERT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(seen[5].bound, frame_->interfaceTarget.texture.Get());
  // And the game's own binding still goes through after the moment.
  EXPECT_EQ(frame_->boundTarget(), frame_->backBuffer.texture.Get());
}

TEST_F(WorldDrawingTest, WithoutTheMarkerTheWindowsMomentFiresJustBeforeTheLast) {
  start();
  firstFrame();
  frame_->prepassAndLinearDepth();
  frame_->surfacePass(2);
  frame_->interfacePass(false);
  wd::endFrame();
  ASSERT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(seen[4].bound, frame_->interfaceTarget.texture.Get());
  EXPECT_EQ(seen[5].bound, frame_->interfaceTarget.texture.Get());
}

TEST_F(WorldDrawingTest, AMaskThatCannotBeReadEndsTheFramesMomentsAndTheNextFrameTriesAgain) {
  start();
  firstFrame();
  // The game's target bound in the prepass is not a shader resource.
  const tsn::test::Target unreadable = frame_->makeTarget(kWidth, kHeight, DXGI_FORMAT_R16G16B16A16_FLOAT, false);
  frame_->bind(&unreadable, &frame_->worldDepth);
  frame_->bind(&frame_->linearDepth);
  frame_->bind(&frame_->interfaceTarget, &frame_->worldDepth);
  frame_->interfacePass(true);
  wd::endFrame();
  EXPECT_THAT(seen, IsEmpty());

  frame_->wholeFrame();
  wd::endFrame();
  EXPECT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
}

// Frames whose prepass or linear depth is not the game's: nothing is recognised,
// however often they come.
TEST_F(WorldDrawingTest, TargetsOfAnotherKindAreNotTakenForThePasses) {
  struct Case {
    const char* name;
    tsn::test::Target prepass;
    tsn::test::Depth depth;
    tsn::test::Target linear;
  };
  const DXGI_FORMAT colour = DXGI_FORMAT_R8G8B8A8_UNORM;
  Case cases[] = {
      {"square prepass", frame_->makeTarget(1024, 1024, colour, true), frame_->makeDepth(1024, 1024),
       frame_->makeTarget(1024, 1024, DXGI_FORMAT_R32_FLOAT, true)},
      {"multisampled prepass", frame_->makeTarget(kWidth, kHeight, colour, true, 4),
       frame_->makeDepth(kWidth, kHeight, 4), frame_->linearDepth},
      {"linear depth of half the size", frame_->mask, frame_->worldDepth,
       frame_->makeTarget(kWidth / 2, kHeight / 2, DXGI_FORMAT_R32_FLOAT, true)},
      {"linear depth not single-channel float", frame_->mask, frame_->worldDepth,
       frame_->makeTarget(kWidth, kHeight, DXGI_FORMAT_R16G16_FLOAT, true)},
  };
  start();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.prepass.view && c.depth.view && c.linear.view);
    for (int frame = 0; frame < 3; ++frame) {
      frame_->bind(&c.prepass, &c.depth);
      frame_->bind(&c.linear);
      frame_->bind(&frame_->surface, &c.depth);
      frame_->copy();
      frame_->copy();
      frame_->interfacePass(true);
      wd::endFrame();
    }
    EXPECT_THAT(seen, IsEmpty());
  }
}

TEST_F(WorldDrawingTest, WithoutTheCopyHookTheSurfaceMomentsFireTogetherAtItsEnd) {
  start(kHostRefusingCopies);
  EXPECT_THAT(errors, ElementsAre(HasSubstr("CopySubresourceRegion could not be hooked"),
                                  HasSubstr("BeforeWindows draws over the game's windows")));
  EXPECT_EQ(vtable_[46], originalCopy_);
  firstFrame();
  frame_->wholeFrame(3);
  wd::endFrame();
  ASSERT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(seen[0].bound, frame_->surface.texture.Get());
  EXPECT_EQ(seen[2].bound, frame_->surface.texture.Get());
}

TEST_F(WorldDrawingTest, UnhookGivesBothSlotsBackAndNoMomentFiresAfter) {
  start();
  EXPECT_NE(vtable_[33], originalBinding_);
  EXPECT_NE(vtable_[46], originalCopy_);
  EXPECT_TRUE(wd::isHooked());

  wd::unhook();
  EXPECT_FALSE(wd::isHooked());
  EXPECT_EQ(vtable_[33], originalBinding_);
  EXPECT_EQ(vtable_[46], originalCopy_);
  EXPECT_EQ(engine::createdCount(), 0);
  // The device stays for the other addon's moments.
  EXPECT_EQ(wd::device(), frame_->device());

  frame_->wholeFrame();
  wd::endFrame();
  frame_->wholeFrame();
  wd::endFrame();
  EXPECT_THAT(seen, IsEmpty());

  // And can be hooked again.
  ASSERT_TRUE(wd::hook());
  EXPECT_NE(vtable_[33], originalBinding_);
}

TEST_F(WorldDrawingTest, ClipPlanesTheGameDoesNotHoldDrawNothing) {
  start();
  tsnClipPlaneCount = 0;
  frame_->wholeFrame();
  wd::endFrame();
  tsnClipPlaneCount = 2;
  tsnClipPlaneArray = nullptr;
  frame_->wholeFrame();
  wd::endFrame();
  // After a game patch the signature may find a pointer into nothing.
  tsnClipPlaneArray = reinterpret_cast<const float*>(std::uintptr_t{0x10});
  frame_->wholeFrame();
  wd::endFrame();
  frame_->wholeFrame();
  wd::endFrame();
  EXPECT_THAT(seen, IsEmpty());
}

TEST_F(WorldDrawingTest, TheDeviceAskedForOffTheRenderThreadWarnsOnce) {
  start();
  std::thread([this] {
    EXPECT_EQ(wd::device(), frame_->device());
    EXPECT_EQ(wd::device(), frame_->device());
  }).join();
  EXPECT_THAT(errors, ::testing::Contains(HasSubstr("asked for off the render thread")));
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("off the render thread") != std::string::npos; }),
            1);
}

TEST_F(WorldDrawingTest, AThreadCallingInAsTheHooksGoLiveReachesTheGamesFunctions) {
  // A copy of a known colour, for the copy to carry through the detour.
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  frame_->context()->ClearRenderTargetView(frame_->copySource.view.Get(), red);
  const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  frame_->context()->ClearRenderTargetView(frame_->copyDestination.view.Get(), black);
  start(kHostCallingAsItEnables);
  EXPECT_EQ(copiedPixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(boundFromThere, frame_->surface.texture.Get());
  wd::unhook();

  // Slot 33 is live from the moment it is written: a thread binding all the
  // while, as the hooks go in and out, always gets through to the game.
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread binder([&] {
    while (!stop.load()) {
      frame_->context()->OMSetRenderTargets(0, nullptr, nullptr);
      calls.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(wd::hook());
    wd::unhook();
  }
  stop.store(true);
  binder.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(vtable_[33], originalBinding_);
  EXPECT_EQ(vtable_[46], originalCopy_);
}

TEST_F(WorldDrawingTest, TheSwapChainIsAskedForEachFrameAndNeverHeld) {
  IDXGISwapChain* chain = frame_->swapChain();
  const auto references = [](IDXGISwapChain* swapChain) {
    swapChain->AddRef();
    return swapChain->Release();
  };
  const ULONG before = references(chain);
  start();
  firstFrame();
  frame_->wholeFrame();
  wd::endFrame();
  EXPECT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(references(chain), before);

  // The game makes a new swap chain, of another shape: the interface target no
  // longer has its aspect, so the interface pass is not taken for one.
  FakeGameFrame tall;
  ASSERT_TRUE(tall.create(400, 900));
  heldByHost = tall.swapChain();
  wd::endFrame();
  seen.clear();
  frame_->wholeFrame();
  wd::endFrame();
  EXPECT_THAT(momentsOf(seen), ElementsAre(0, 1, 2));

  // It is gone again, and the first one back: nothing of the tall one is touched.
  heldByHost = chain;
  tall.destroy();
  wd::endFrame();
  seen.clear();
  frame_->wholeFrame();
  wd::endFrame();
  EXPECT_THAT(momentsOf(seen), ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(references(chain), before);
}

}  // namespace

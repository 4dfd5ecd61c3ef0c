// The simulated game, seen the way the addon sees the real one: this executable
// is the game (the main module carries its code), each signature is resolved
// against its file and followed to what the addon reads or calls there.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <dxgi.h>

#include <mutex>
#include <vector>

#include "drawing/windows_marker.h"
#include "drawing/world_drawing.h"
#include "fixtures/sim_game/sim_game.h"
#include "fixtures/sim_host/hook_engine_win.h"
#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"

namespace {

using namespace tsn::gamelib;
namespace game = tsn::sim_game;
using ::testing::HasSubstr;

template <typename T>
T at(const void* base, std::size_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
  return value;
}

void* slot(const void* object, int index) { return at<void**>(object, 0)[index]; }

// Waits for something a game thread does; a failure, never a speed check.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::atomic<int> tickCalls{0};
std::uint64_t onTick() {
  ++tickCalls;
  return 0;
}

class SimGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // The tests play the effects themselves, and count them.
    game::Scenario scenario = game::walkToStagingArea();
    scenario.effects.clear();
    started = game::start(scenario, error);
    ASSERT_TRUE(started) << error;
  }
  static void TearDownTestSuite() { game::stop(); }
  void SetUp() override {
    ASSERT_TRUE(started);
    image = tsn::gamelib::image();
    ASSERT_NE(image, nullptr);
  }
  static bool started;
  const GameImage* image = nullptr;
};
bool SimGame::started = false;

TEST_F(SimGame, TheContextIsFoundThroughTheThreadLocalBlockAndPassesTheValidator) {
  const auto* operand = static_cast<const std::uint32_t*>(image->find(signatures::kContextOffset));
  ASSERT_NE(operand, nullptr);
  EXPECT_EQ(*operand, game::contextSlotOffset());
  ASSERT_NE(image->tlsIndexRva(), 0u);
  const std::uint32_t tlsIndex = at<std::uint32_t>(image->address(image->tlsIndexRva()), 0);

  // The main thread's block, read as the addon reads another thread's.
  unsigned char** array = nullptr;
  asm volatile("movq %%gs:0x58, %0" : "=r"(array));
  void* candidate = at<void*>(array[tlsIndex], *operand);
  EXPECT_EQ(candidate, game::context());
  const void* list = at<void*>(candidate, 152);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(image->isCode(slot(list, 13)));

  const auto* mainThread = static_cast<const std::int32_t*>(image->findByText(signatures::kMainThreadId));
  ASSERT_NE(mainThread, nullptr);
  EXPECT_EQ(static_cast<DWORD>(*mainThread), GetCurrentThreadId());

  // A thread of another program's making holds no context.
  void* offThread = reinterpret_cast<void*>(1);
  std::thread([&] { offThread = game::contextOfThisThread(); }).join();
  EXPECT_EQ(offThread, nullptr);
}

TEST_F(SimGame, TheDispatchCallsARegisteredHandlerOnEveryTickUntilItIsWithdrawn) {
  auto* reg = reinterpret_cast<void (*)(void*, std::uint32_t, std::uint64_t (*)(), std::uint64_t)>(
      image->findByText(signatures::kRegisterHandler));
  auto* unreg = reinterpret_cast<void (*)(void*, std::uint32_t, std::uint64_t (*)())>(
      image->findByText(signatures::kUnregisterHandler));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(reg), reinterpret_cast<void*>(unreg));
  auto* table = static_cast<unsigned char*>(at<void*>(game::context(), 48)) + 64;

  reg(table, 2, &onTick, 0);
  EXPECT_EQ(game::handlers(2), 1);
  EXPECT_TRUE(eventually([] { return tickCalls >= 3; }));
  unreg(table, 2, &onTick);
  EXPECT_EQ(game::handlers(2), 0);
  const int after = tickCalls;
  const int ticks = game::counts().ticks;
  EXPECT_TRUE(eventually([&] { return game::counts().ticks >= ticks + 3; }));
  EXPECT_EQ(tickCalls, after);
}

TEST_F(SimGame, EffectsGoThroughTheirVtableSlotsToTheGamesOwnFunctions) {
  const auto base = reinterpret_cast<const void*>(image->moduleBase());
  void* effect = image->findByText(signatures::kEffectFunction);
  void* agentEffect = image->find(signatures::kAgentEffectFunction);
  ASSERT_NE(effect, nullptr);
  ASSERT_NE(agentEffect, nullptr);
  EXPECT_NE(tsn::hooks::findSlot(effect, base), nullptr);
  EXPECT_NE(tsn::hooks::findSlot(agentEffect, base), nullptr);
  EXPECT_NE(tsn::hooks::findSlot(image->find(signatures::kCombatEventFunction), base), nullptr);

  // The ground effect function is inline-hooked: no jump at its start.
  const auto* ground = static_cast<const std::uint8_t*>(image->find(signatures::kGroundEffectFunction));
  ASSERT_NE(ground, nullptr);
  EXPECT_NE(ground[0], 0xE9);
  EXPECT_NE(ground[0], 0xEB);
  EXPECT_NE(ground[0], 0xFF);

  const std::uint8_t guid[16] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const game::Counts before = game::counts();
  EXPECT_EQ(game::playEffect(guid), 1u);
  EXPECT_EQ(game::playGroundEffect(guid, 1.0f, 2.0f, 3.0f), 1u);
  game::playAgentEffect(guid);
  const game::Counts after = game::counts();
  EXPECT_EQ(after.effects, before.effects + 2);  // the ground effect plays one from inside
  EXPECT_EQ(after.groundEffects, before.groundEffects + 1);
  EXPECT_EQ(after.agentEffects, before.agentEffects + 1);
}

TEST_F(SimGame, TheKeyBindsHoldASaneActionTableAndTheActionFunctionPressesARecord) {
  void* binds = image->findFirst(std::array{&signatures::kKeyBindsFirst, &signatures::kKeyBindsSecond});
  ASSERT_EQ(binds, game::keyBinds());
  EXPECT_EQ(image->find(signatures::kKeyBindsSecond), binds);
  const auto capacity = at<std::uint32_t>(binds, 0x50);
  const auto count = at<std::uint32_t>(binds, 0x54);
  EXPECT_TRUE(capacity != 0 && (capacity & (capacity - 1)) == 0);
  EXPECT_EQ(count, 15u);
  auto* entries = at<unsigned char*>(binds, 0x58);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(at<std::uint32_t>(entries + 24 * 14, 0), 110u);
  auto* record = at<unsigned char*>(entries, 8);

  const auto* action = static_cast<const std::uint8_t*>(image->find(signatures::kActionFunction));
  ASSERT_NE(action, nullptr);
  EXPECT_NE(action[0], 0xE9);
  auto* press = reinterpret_cast<void (*)(void*, std::uint32_t, std::uint32_t)>(const_cast<std::uint8_t*>(action));
  press(record, 1, 0);
  EXPECT_EQ(record[0xB0] & 1, 1);
  press(record, 0, 0);
  EXPECT_EQ(record[0xB0] & 1, 0);
  auto* keyDown = reinterpret_cast<std::uint32_t (*)(void*, const void*)>(image->find(signatures::kKeyDownQuery));
  ASSERT_NE(keyDown, nullptr);
  EXPECT_EQ(keyDown(binds, record + 0x10), 0u);
}

TEST_F(SimGame, CharactersAgentsAndTheSquadStandAtTheOffsetsRead) {
  const void* list = at<void*>(game::context(), 152);
  auto* own = reinterpret_cast<void* (*)(const void*)>(slot(list, 13))(list);
  ASSERT_EQ(own, game::ownCharacter());
  EXPECT_EQ(reinterpret_cast<std::uint32_t (*)(void*)>(slot(own, 50))(own), game::ownAgentId());
  auto* handle = at<void*>(own, 0x08);
  auto* agent = reinterpret_cast<void* (*)(void*)>(at<void*>(handle, 0))(static_cast<unsigned char*>(own) + 0x08);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(at<std::uint32_t>(agent, 0x0C), game::ownAgentId());
  EXPECT_EQ(at<std::uint32_t>(list, 0x6C), 2u);
  ASSERT_EQ(at<std::uint32_t>(list, 0x8C), 1u);
  void* player = at<void**>(list, 0x80)[0];
  EXPECT_EQ(reinterpret_cast<void* (*)(void*)>(slot(player, 16))(player), own);

  void* views = reinterpret_cast<void* (*)()>(image->findByText(signatures::kAgentViewsFirst))();
  EXPECT_EQ(views, game::agentViews());
  EXPECT_EQ(image->findByText(signatures::kAgentViewsSecond), image->findByText(signatures::kAgentViewsFirst));
  ASSERT_LT(game::ownAgentId(), at<std::uint32_t>(views, 0x7C));
  void* view = at<void**>(views, 0x70)[game::ownAgentId()];
  EXPECT_EQ(reinterpret_cast<void* (*)(void*)>(slot(view, 16))(view), agent);
  float head[4] = {};
  reinterpret_cast<void (*)(void*, float*)>(slot(view, 28))(view, head);
  float feet[3] = {};
  reinterpret_cast<void (*)(void*, float*)>(slot(agent, 58))(agent, feet);
  EXPECT_LT(head[2], feet[2]);  // z points down
  // The scripted player walks.
  EXPECT_TRUE(eventually([&] {
    float now[3] = {};
    reinterpret_cast<void (*)(void*, float*)>(slot(agent, 58))(agent, now);
    return now[0] != feet[0] || now[1] != feet[1];
  }));

  const void* squad = at<void*>(game::context(), 656);
  EXPECT_NE(at<std::uint64_t>(squad, 0xF0), 0u);
  EXPECT_EQ(at<std::uint32_t>(squad, 0x94), 1u);
  void* account = at<void*>(game::context(), 504);
  void* member = reinterpret_cast<void* (*)(void*)>(slot(account, 29))(account);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(std::memcmp(static_cast<unsigned char*>(member) + 0x18, at<unsigned char*>(squad, 0x98), 16), 0);
}

TEST_F(SimGame, ChatTextsReachTheChatObjectsSlot) {
  void* chat = at<void*>(game::context(), 160);
  ASSERT_NE(chat, nullptr);
  reinterpret_cast<void (*)(void*, std::uint32_t, const char16_t*)>(slot(chat, 11))(chat, 38, u"/gg");
  const auto sent = game::chatSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), u"/gg");
}

TEST_F(SimGame, TheInterfaceRendererMakesElementsTexturesAndFrameBuffers) {
  auto** worldView = static_cast<void**>(image->find(signatures::kWorldViewObject));
  ASSERT_NE(worldView, nullptr);
  ASSERT_NE(*worldView, nullptr);
  int codeEntries = 0;
  while (codeEntries < 256 && image->isCode(slot(*worldView, codeEntries))) ++codeEntries;
  EXPECT_GT(codeEntries, 42);

  auto* head = static_cast<const std::uint64_t*>(image->find(signatures::kCodeTableHead));
  ASSERT_NE(head, nullptr);
  ASSERT_EQ(*head & 1, 0u);
  auto* root = reinterpret_cast<unsigned char*>(*head - 96);
  auto* create = reinterpret_cast<std::uint32_t (*)(std::uint64_t, std::uint64_t, std::uint32_t, void*,
                                                    std::uint64_t)>(image->find(signatures::kCreateInterfaceElement));
  ASSERT_NE(create, nullptr);
  static std::atomic<int> messages{0};
  void (*handler)(const void*) = [](const void* message) {
    if (at<std::uint32_t>(message, 4) == 9) ++messages;
  };
  const std::uint32_t id = create(0, 0, 0x54534E, reinterpret_cast<void*>(handler), 0);
  EXPECT_NE(id, 0u);
  reinterpret_cast<void (*)(std::uint32_t, std::uint32_t)>(image->find(signatures::kElementSetterA))(id, 1);
  reinterpret_cast<void (*)(std::uint32_t, std::uint32_t)>(image->find(signatures::kElementSetterB))(id, 0x7FFFFFFF);

  // The element is found under the root as the marker walks it.
  auto* link = at<unsigned char*>(root, 0xA0);
  const auto linkOffset = at<std::int32_t>(root, 0x90);
  bool found = false;
  for (int i = 0; i < 1000 && (reinterpret_cast<std::uintptr_t>(link) & 1) == 0; ++i) {
    if (at<std::uint32_t>(link, 8) == 0x54534E && at<void*>(link, 0x1C0) == reinterpret_cast<void*>(handler)) {
      found = at<std::uint32_t>(link - 0x60, 0x270) == id;
    }
    link = at<unsigned char*>(link, static_cast<std::size_t>(linkOffset + 8));
  }
  EXPECT_TRUE(found);
  game::drawInterfaceElements();
  EXPECT_EQ(messages, 1);

  auto* renderer = reinterpret_cast<void* (*)()>(image->find(signatures::kRendererContext))();
  ASSERT_NE(renderer, nullptr);
  EXPECT_NE(at<void*>(renderer, 0x14B320), nullptr);
  auto* texture = reinterpret_cast<std::uint16_t (*)(std::uint16_t, std::uint16_t, bool, std::uint16_t, std::uint32_t,
                                                     std::uint64_t, const void*, std::uint64_t)>(
      image->find(signatures::kCreateTexture2D));
  const std::uint16_t handle = texture(1, 1, false, 1, 66, 0x1000000000ull, nullptr, 0);
  EXPECT_NE(handle, 0xFFFF);
  auto* frameBuffer = reinterpret_cast<std::uint16_t (*)(std::uint8_t, const std::uint16_t*, bool)>(
      image->find(signatures::kCreateFrameBuffer));
  EXPECT_NE(frameBuffer(1, &handle, true), 0xFFFF);
  for (const Signature* s : {&signatures::kSubmitPendingViewWork, &signatures::kSetViewFrameBuffer,
                             &signatures::kSetViewRectangle, &signatures::kTouchView}) {
    EXPECT_TRUE(image->isCode(image->find(*s)));
  }
}

std::vector<std::string> markerErrors;
void ignoreLine(std::string_view) {}
void keepError(std::string_view text) { markerErrors.emplace_back(text); }

// The windows marker's whole road through the game's interface layer: the world
// view's frame swapped and run, the element made and found under the root, and
// its draw message submitting a view into the 1x1 frame buffer.
TEST_F(SimGame, TheWindowsMarkerSubmitsAViewIntoItsOnePixelFrameBuffer) {
  const game::Counts before = game::counts();
  ASSERT_TRUE(tsn::windows_marker::install(&ignoreLine, &keepError));
  for (int frame = 0; frame < 3; ++frame) {
    tsn::windows_marker::frame();
    game::frameWorldView();
    game::drawInterfaceElements();
  }
  tsn::windows_marker::uninstall();
  EXPECT_THAT(markerErrors, ::testing::IsEmpty());
  const game::Counts after = game::counts();
  EXPECT_EQ(after.elementsCreated, before.elementsCreated + 1);
  EXPECT_EQ(after.texturesCreated, before.texturesCreated + 1);
  EXPECT_EQ(after.frameBuffersCreated, before.frameBuffersCreated + 1);
  EXPECT_GE(after.touches, before.touches + 3);
  EXPECT_EQ(after.onePixelSubmits, before.onePixelSubmits + 3);
  // After the uninstall the world view runs its own frame function again.
  game::frameWorldView();
  game::drawInterfaceElements();
  EXPECT_EQ(game::counts().onePixelSubmits, after.onePixelSubmits);
}

// ---------------------------------------------------------------------------
// The drawing moments in the game's own frame: the world drawing module, driven
// from the start of each frame on the game's render thread as the addon drives it.
// ---------------------------------------------------------------------------
namespace engine = tsn::sim_host::hook_engine;
bool hostCreate(void* target, void* detour, void** trampoline) {
  return engine::create(target, detour, trampoline) == engine::kOk;
}
bool hostEnable(void* target) { return engine::enable(target) == engine::kOk; }
bool hostDisable(void* target) { return engine::disable(target) == engine::kOk; }
bool hostRemove(void* target) { return engine::remove(target) == engine::kOk; }
constexpr tsn::host::HookOps kHost{&hostCreate, &hostEnable, &hostDisable, &hostRemove};

std::mutex momentsMutex;
std::vector<int> moments;
std::atomic<bool> drawingStarted{false}, drawingEnded{false}, endDrawing{false};
void onMoment(int moment) {
  std::lock_guard lock(momentsMutex);
  moments.push_back(moment);
}
void atFrameStart() {
  namespace wd = tsn::world_drawing;
  if (drawingEnded) return;
  if (endDrawing) {
    wd::unload();
    drawingEnded = true;
  } else if (!drawingStarted) {
    wd::install(kHost, [] { return static_cast<IDXGISwapChain*>(game::swapChain()); }, &onMoment, &ignoreLine,
                &keepError);
    wd::takeDevice(static_cast<IDXGISwapChain*>(game::swapChain()));
    wd::hook();
    drawingStarted = true;
  } else {
    wd::endFrame();
  }
}

TEST_F(SimGame, TheSixMomentsFireAtTheirPointsOfTheGamesFrame) {
  std::string error;
  game::setFrameStart(&atFrameStart);
  ASSERT_TRUE(game::startRendering(640, 360, error)) << error;
  const bool fired = eventually([] {
    std::lock_guard lock(momentsMutex);
    return moments.size() >= 12;
  });
  endDrawing = true;
  EXPECT_TRUE(eventually([] { return drawingEnded.load(); }));
  game::stopRendering();
  game::setFrameStart(nullptr);
  ASSERT_TRUE(fired);
  EXPECT_THAT(markerErrors, ::testing::IsEmpty());
  std::lock_guard lock(momentsMutex);
  // Every frame: 0 and 1 at the surface pass's copies, 2 at its end, 3 as the
  // interface pass begins, 4 at the marker's binding, 5 at the pass's end.
  EXPECT_THAT(std::vector<int>(moments.begin(), moments.begin() + 12),
              ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5));
  EXPECT_EQ(engine::createdCount(), 0);
}

TEST_F(SimGame, TheClipPlanesHoldTheWorldCamerasPair) {
  auto* count = static_cast<const std::uint32_t*>(image->find(signatures::kClipPlaneCount));
  auto* array = static_cast<const float* const*>(image->find(signatures::kClipPlaneArray));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(array, nullptr);
  ASSERT_GE(*count, 1u);
  const float* last = *array + 2 * (*count - 1);
  EXPECT_GT(last[0], 0.0f);
  EXPECT_GE(last[1], 1000.0f);
  EXPECT_GT(last[1], last[0]);
}

TEST_F(SimGame, MumbleLinkIsWrittenForTheScriptedPlayer) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"MumbleLink");
  ASSERT_NE(mapping, nullptr);
  const auto* link = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 5460));
  ASSERT_NE(link, nullptr);
  const auto tick = at<std::uint32_t>(link, 4);
  EXPECT_NE(tick, 0u);
  EXPECT_TRUE(eventually([&] { return at<std::uint32_t>(link, 4) > tick; }));
  EXPECT_EQ(at<std::uint32_t>(link, 1108 + 28), game::walkToStagingArea().mapId);
  EXPECT_EQ(at<std::uint32_t>(link, 1156) & 0x11, 0u);  // map closed, not competitive
  const float front[3] = {at<float>(link, 568), at<float>(link, 572), at<float>(link, 576)};
  EXPECT_GT(front[0] * front[0] + front[1] * front[1] + front[2] * front[2], 0.5f);
  std::string identity;
  for (std::size_t i = 0; i < 256; ++i) {
    const auto c = at<char16_t>(link, 592 + 2 * i);
    if (c == 0) break;
    identity += static_cast<char>(c);
  }
  EXPECT_THAT(identity, HasSubstr("\"fov\":"));
  UnmapViewOfFile(link);
  CloseHandle(mapping);
}

}  // namespace

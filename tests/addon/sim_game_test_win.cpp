// The simulated game, seen the way the addon sees the real one: this executable
// is the game (the main module carries its code), each signature is resolved
// against its file and followed to what the addon reads or calls there; the
// addon's readers follow a scripted fight; and the addon's drawing runs in the
// game's own frame, over a world drawn in 3D.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dxgi.h>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/fog_pipeline.h"
#include "drawing/graphics.h"
#include "drawing/image.h"
#include "drawing/shape_pipeline.h"
#include "drawing/texture.h"
#include "drawing/windows_marker.h"
#include "drawing/world_drawing.h"
#include "fixtures/patience.h"
#include "fixtures/sim_game/sim_game.h"
#include "fixtures/sim_host/hook_engine_win.h"
#include "fixtures/sim_host/sim_host.h"
#include "fixtures/png_file_win.h"
#include "framework/area.h"
#include "framework/encounter.h"
#include "framework/fx.h"
#include "game/agents.h"
#include "game/gadgets.h"
#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"
#include "game/squad.h"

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
using tsn::testing::eventually;

std::atomic<int> tickCalls{0};
std::uint64_t onTick() {
  ++tickCalls;
  return 0;
}

// The arena, and a fight the tests step through by holding the game's time.
constexpr int kAdd = 6;
constexpr int kWalker = game::kFirstSquadMember;
constexpr int kLeaver = game::kFirstSquadMember + 3;
// Seen from the player's camera, the right pillar stands in front of the middle
// of the way from the boss to this one.
constexpr int kBeyondThePillar = 7;
constexpr std::uint32_t kSkill = 13068;
game::Scenario testFight() {
  game::Scenario s = game::arena();
  s.timeHeld = true;
  s.characters.push_back({.role = game::Role::Npc, .place = {300, 650, 0}, .species = 19645, .health = 1000,
                          .present = false});
  s.characters.push_back({.role = game::Role::Npc, .place = {700, 760, 0}, .facing = 3.9f, .species = 19646,
                          .colour = 0x5A7A9A});
  s.steps = {
      game::enterCombat(1000, game::kPlayer),
      game::enterCombat(1000, game::kBoss),
      game::healthTo(1000, game::kBoss, 0.5f, 2000),
      game::dodge(1200, game::kPlayer, 750),
      game::evade(2000, game::kPlayer, 1000),
      game::block(2100, game::kPlayer, 500),
      game::useSkill(3000, game::kPlayer, kSkill, 2500),
      game::hit(3500, game::kPlayer, 5000),
      game::die(4000, game::kPlayer),
      game::revive(4500, game::kPlayer),
      game::appear(5000, kAdd),
      game::despawn(6000, kAdd),
      game::squadStanding(5000, kLeaver, 0, false),
      game::walk(5000, kWalker, {-170, 170, 0}, 1000),
      game::face(6050, kWalker, {-170, 1170, 0}),
      game::press(6500, 3, 200),
      game::gadgetState(7000, 0, 4),
      game::leaveCombat(7500, game::kPlayer),
  };
  return s;
}

// One game per process: it plays for the whole test program.
class GameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { started = game::start(testFight(), error); }
  void TearDown() override { game::stop(); }
  static inline bool started = false;
  static inline std::string error;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GameEnvironment);

class SimGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GameEnvironment::started) << GameEnvironment::error;
    image = tsn::gamelib::image();
    ASSERT_NE(image, nullptr);
  }
  const GameImage* image = nullptr;
};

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
  // The player, the boss, four squad members and the one beyond the pillar; the
  // add has not come yet.
  EXPECT_EQ(at<std::uint32_t>(list, 0x6C), 7u);
  ASSERT_EQ(at<std::uint32_t>(list, 0x8C), 5u);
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

  const void* squad = at<void*>(game::context(), 656);
  EXPECT_NE(at<std::uint64_t>(squad, 0xF0), 0u);
  EXPECT_EQ(at<std::uint32_t>(squad, 0x94), 5u);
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
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, tsn::sim_host::mumbleLinkName().c_str());
  ASSERT_NE(mapping, nullptr);
  const auto* link = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 5460));
  ASSERT_NE(link, nullptr);
  const auto tick = at<std::uint32_t>(link, 4);
  EXPECT_NE(tick, 0u);
  EXPECT_TRUE(eventually([&] { return at<std::uint32_t>(link, 4) > tick; }));
  EXPECT_EQ(at<std::uint32_t>(link, 1108 + 28), testFight().mapId);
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

// ---------------------------------------------------------------------------
// The fight, step by step, as the addon's readers see it
// ---------------------------------------------------------------------------
using tsn::game::Character;

bool hasEffect(const Character* character, std::uint32_t id) {
  const std::vector<std::uint32_t> effects = tsn::agents::activeEffects(character);
  return std::find(effects.begin(), effects.end(), id) != effects.end();
}

bool keyDown(const GameImage* image, int slot) {
  auto* entries = at<unsigned char*>(game::keyBinds(), 0x58);
  auto* record = at<unsigned char*>(entries + 24 * slot, 8);
  auto* query = reinterpret_cast<std::uint32_t (*)(void*, const void*)>(image->find(signatures::kKeyDownQuery));
  return query(game::keyBinds(), record + 0x10) != 0 && (record[0xB0] & 1) != 0;
}

TEST_F(SimGame, TheAddonsReadersFollowTheFightAsItsStepsPlay) {
  namespace agents = tsn::agents;
  tsn::gadgets::start(&ignoreLine, &ignoreLine);
  const Character* own = agents::ownCharacter();
  ASSERT_EQ(own, game::ownCharacter());
  const Character* boss = agents::npcBySpecies(game::kBossSpecies);
  ASSERT_EQ(boss, game::character(game::kBoss));
  const int combatEvents = game::counts().combatEvents;
  const int actions = game::counts().actions;

  struct Moment {
    const char* name;
    int atMs;
    std::function<void()> check;
  };
  const Moment moments[] = {
      {"before the fight", 500,
       [&] {
         EXPECT_FALSE(agents::inCombat(own));
         EXPECT_FLOAT_EQ(tsn::healthFraction(boss), 1.0f);
         EXPECT_EQ(agents::npcCharacters().size(), 2u) << "the boss and the one beyond the pillar";
         EXPECT_EQ(tsn::squad::memberCharacters().size(), 5u);
       }},
      {"the pull, and a dodge", 1300,
       [&] {
         EXPECT_TRUE(agents::inCombat(own));
         EXPECT_TRUE(agents::inCombat(boss));
         EXPECT_TRUE(agents::isDodging(own));
       }},
      {"halfway down the boss's first phase", 2200,
       [&] {
         EXPECT_FALSE(agents::isDodging(own));
         EXPECT_NEAR(tsn::healthFraction(boss), 0.7f, 0.01f);
         EXPECT_TRUE(hasEffect(own, game::kEvadeEffect));
         EXPECT_TRUE(hasEffect(own, game::kBlockEffect));
       }},
      {"the block is over, the evade goes on", 2700,
       [&] {
         EXPECT_TRUE(hasEffect(own, game::kEvadeEffect));
         EXPECT_FALSE(hasEffect(own, game::kBlockEffect));
       }},
      {"a skill in use", 3400,
       [&] {
         EXPECT_TRUE(agents::activeEffects(own).empty());
         EXPECT_NEAR(tsn::healthFraction(boss), 0.5f, 0.001f);
         const auto skill = agents::currentSkill(own);
         ASSERT_TRUE(skill.has_value());
         EXPECT_EQ(skill->skillId, kSkill);
         EXPECT_EQ(skill->msInUse, 400);
       }},
      {"hit", 3600,
       [&] {
         EXPECT_FLOAT_EQ(tsn::healthFraction(own), 0.75f);
         EXPECT_EQ(game::counts().combatEvents, combatEvents + 1);
       }},
      {"down", 4200, [&] { EXPECT_TRUE(agents::isDead(own)); }},
      {"revived, and an add comes", 5100,
       [&] {
         EXPECT_FALSE(agents::isDead(own));
         EXPECT_FLOAT_EQ(tsn::healthFraction(own), 1.0f);
         EXPECT_EQ(agents::npcCharacters().size(), 3u);
         EXPECT_EQ(agents::characterByAgentId(game::agentIdOf(kAdd)), game::character(kAdd));
         // The squad member on another map is still in the squad, but not shown.
         EXPECT_EQ(tsn::squad::memberIdsInInstance().size(), 4u);
         EXPECT_EQ(tsn::squad::memberCounts(), (tsn::squad::MemberCounts{5, 4}));
       }},
      {"the add is gone, a squad member has walked", 6100,
       [&] {
         EXPECT_EQ(agents::npcCharacters().size(), 2u);
         EXPECT_EQ(agents::characterByAgentId(game::agentIdOf(kAdd)), nullptr);
         const glm::vec3 at = agents::agentPosition(static_cast<const Character*>(game::character(kWalker)));
         EXPECT_FLOAT_EQ(at.y, 170.0f);
         const glm::vec3 facing = agents::facingOf(agents::agentOf(static_cast<const Character*>(game::character(kWalker))));
         EXPECT_NEAR(facing.x, 0.0f, 1e-6f) << "turned north after the walk";
         EXPECT_NEAR(facing.y, 1.0f, 1e-6f);
       }},
      {"a key held", 6600,
       [&] {
         EXPECT_TRUE(keyDown(image, 3));
         EXPECT_EQ(game::counts().actions, actions + 1);
       }},
      {"the key let go, the gate's state changed, the fight left", 7600,
       [&] {
         EXPECT_FALSE(keyDown(image, 3));
         EXPECT_EQ(game::counts().actions, actions + 2);
         EXPECT_FALSE(agents::inCombat(own));
         const auto gadgets = tsn::gadgets::snapshots();
         ASSERT_EQ(gadgets.size(), 1u);
         EXPECT_EQ(gadgets[0].agentId, game::gadgetAgentId(0));
         EXPECT_EQ(gadgets[0].stateValue, 4);
         EXPECT_EQ(gadgets[0].stateSum, 4);
       }},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    game::holdTimeAt(m.atMs);
    ASSERT_EQ(game::timeMs(), m.atMs);
    m.check();
  }

  // The addon moves the keyframed gate; the game carries the move out over its time.
  const int moves = game::counts().gadgetMoves;
  tsn::gadgets::requestMove(game::gadgetAgentId(0), {0.0f, 1400.0f, 0.0f}, std::nullopt, 400);
  game::holdTimeAt(7700);
  EXPECT_EQ(game::counts().gadgetMoves, moves + 1);
  game::holdTimeAt(8200);
  const auto gadgets = tsn::gadgets::snapshots();
  ASSERT_EQ(gadgets.size(), 1u);
  EXPECT_FLOAT_EQ(gadgets[0].position.y, 1400.0f);
  tsn::gadgets::stop();
}

// ---------------------------------------------------------------------------
// The addon's drawing in the game's own frame: the world drawing module and the
// graphics core driven from the start of each frame on the game's render
// thread, as the addon's frame update drives them.
// ---------------------------------------------------------------------------
namespace engine = tsn::sim_host::hook_engine;
namespace wd = tsn::world_drawing;
namespace graphics = tsn::graphics;
const tsn::host::HookOps& kHost = engine::hookOps();

constexpr int kWidth = 640, kHeight = 360;  // the interface's and the presented frame's size

// One rendering of the game with our drawing in it; what each moment receives
// and draws. The moment callback is the render thread's; the rest is under the mutex.
struct Session {
  std::atomic<bool> started{false}, ending{false}, ended{false};
  std::mutex mutex;
  std::vector<int> moments;
  std::map<int, std::pair<int, int>> sizes;  // moment -> (width, height)
  std::map<int, std::function<void(const wd::MomentState&)>> draws;
};
Session* session = nullptr;

void sessionFrameStart() {
  Session& s = *session;
  if (s.ended) return;
  if (s.ending) {
    graphics::stopGraphics();
    wd::unload();
    s.ended = true;
  } else if (!s.started) {
    auto* chain = static_cast<IDXGISwapChain*>(game::swapChain());
    wd::install(kHost, [] { return static_cast<IDXGISwapChain*>(game::swapChain()); },
                [](int moment) {
                  const wd::MomentState* state = wd::currentMoment();
                  std::function<void(const wd::MomentState&)> draw;
                  {
                    std::lock_guard lock(session->mutex);
                    session->moments.push_back(moment);
                    if (state != nullptr) session->sizes[moment] = {state->width, state->height};
                    if (auto it = session->draws.find(moment); it != session->draws.end()) draw = it->second;
                  }
                  if (draw && state != nullptr) draw(*state);
                  graphics::endMoment();
                },
                &ignoreLine, &keepError);
    wd::takeDevice(chain);
    wd::hook();
    graphics::startGraphics(game::mumbleLink());
    s.started = true;
  } else {
    wd::endFrame();
    // The host's display is the interface's size.
    graphics::setScreenSources(kWidth, kHeight, wd::maskAspect());
    graphics::updateCamera(game::mumbleLink());
  }
}

class InTheGamesFrame {
 public:
  explicit InTheGamesFrame(float renderScale) {
    session = &state_;
    game::setFrameStart(&sessionFrameStart);
    std::string error;
    running_ = game::startRendering(kWidth, kHeight, renderScale, error);
    EXPECT_TRUE(running_) << error;
  }
  ~InTheGamesFrame() {
    state_.ending = true;
    if (running_) {
      EXPECT_TRUE(eventually([&] { return state_.ended.load(); }));
      // Our drawing gave back everything it made on the game's device.
      EXPECT_TRUE(game::waitFrames(2));
      EXPECT_EQ(game::foreignDeviceReferences(), 0);
    }
    game::stopRendering();
    game::setFrameStart(nullptr);
    session = nullptr;
    EXPECT_EQ(engine::createdCount(), 0);
  }
  void drawAt(int moment, std::function<void(const wd::MomentState&)> draw) {
    std::lock_guard lock(state_.mutex);
    state_.draws[moment] = std::move(draw);
  }
  // Frames enough for the moments to fire (from the second recognised frame
  // on) and for the last one to show what they drew.
  bool settle() { return running_ && game::waitFrames(6); }
  Session& state() { return state_; }

 private:
  Session state_;
  bool running_ = false;
};

bool isShape(std::array<std::uint8_t, 4> rgba) { return rgba[0] > 200 && rgba[1] < 60 && rgba[2] > 200; }
constexpr std::uint32_t kShapeColour = 0xFFFF00FFu;  // magenta, which nothing in the arena is

// A flat square on the ground around a point, a little above it.
void drawSquare(const wd::MomentState& moment, game::Xyz middle, float half) {
  const float z = middle.z - 1.0f;
  const graphics::ShapeVertex corners[4] = {{{middle.x - half, middle.y - half, z}, kShapeColour},
                                            {{middle.x + half, middle.y - half, z}, kShapeColour},
                                            {{middle.x + half, middle.y + half, z}, kShapeColour},
                                            {{middle.x - half, middle.y + half, z}, kShapeColour}};
  const graphics::ShapeVertex square[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
  if (graphics::usePipeline(graphics::Shapes, moment)) {
    graphics::shapePipeline().draw(square, graphics::camera(), moment);
  }
}

game::Pixel presented(game::Xyz point) {
  return game::project(game::view(), point, kWidth, kHeight).value_or(game::Pixel{-1, -1});
}
std::array<std::uint8_t, 4> pixelAt(const game::Picture& picture, game::Pixel p) {
  return picture.at(static_cast<int>(p.x), static_cast<int>(p.y));
}

// Between the feet and the camera, on the ground: no figure stands there.
game::Xyz inFrontOf(game::Xyz feet, float inches) {
  const game::Xyz towardsCamera = game::unit({game::view().position.x - feet.x, game::view().position.y - feet.y, 0});
  return feet + towardsCamera * inches;
}

TEST_F(SimGame, TheSixMomentsFireAtTheirPointsOfTheGamesFrame) {
  InTheGamesFrame frame(1.0f);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(frame.state().mutex);
    return frame.state().moments.size() >= 12;
  }));
  EXPECT_THAT(markerErrors, ::testing::IsEmpty());
  std::lock_guard lock(frame.state().mutex);
  // Every frame: 0 and 1 at the surface pass's copies, 2 at its end, 3 as the
  // interface pass begins, 4 at the marker's binding, 5 at the pass's end.
  EXPECT_THAT(std::vector<int>(frame.state().moments.begin(), frame.state().moments.begin() + 12),
              ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5));
}

// The world passes, read back: what the pipelines find in the mask and the linear depth.
TEST_F(SimGame, TheMaskHoldsTheCharactersAndTheLinearDepthTheDistanceAlongTheView) {
  InTheGamesFrame frame(1.0f);
  ASSERT_TRUE(frame.settle());
  const game::WorldPixels world = game::readWorldPixels();
  ASSERT_EQ(world.width, kWidth);
  const game::View view = game::view();
  const auto mask = [&](game::Xyz point) {
    const game::Pixel p = *game::project(view, point, world.width, world.height);
    return world.maskAlpha[static_cast<std::size_t>(p.y) * world.width + static_cast<std::size_t>(p.x)];
  };
  // The boss's chest, a squad member's, and the ground before the player's feet.
  const game::Xyz boss = game::placeOf(game::kBoss), member = game::placeOf(game::kFirstSquadMember + 1);
  EXPECT_EQ(mask(boss + game::Xyz{0, 0, -80}), 255);
  EXPECT_EQ(mask(member + game::Xyz{0, 0, -45}), 255);
  EXPECT_EQ(mask(inFrontOf(game::placeOf(game::kPlayer), 40)), 0);

  // At a pixel, the point the game drew there is where its ray meets the surface.
  const auto linearDepthAt = [&](game::Pixel p) {
    return world.linearDepth[static_cast<std::size_t>(p.y) * world.width + static_cast<std::size_t>(p.x)];
  };
  const auto expected = [&](game::Pixel p, float (*along)(game::Xyz origin, game::Xyz ray)) {
    const game::Pixel centre{std::floor(p.x) + 0.5f, std::floor(p.y) + 0.5f};
    const game::Xyz ray = game::rayThrough(view, centre, world.width, world.height);
    const game::Xyz point = view.position + ray * along(view.position, ray);
    return game::dot(point - view.position, view.forward) / view.farPlane;
  };
  const game::Pixel ground = *game::project(view, inFrontOf(game::placeOf(game::kPlayer), 40), world.width,
                                            world.height);
  EXPECT_NEAR(linearDepthAt(ground), expected(ground, [](game::Xyz o, game::Xyz r) { return -o.z / r.z; }), 1e-4);
  // The south face of the stone block at (310, 200), 40 inches half wide and 70 high.
  const game::Pixel face = *game::project(view, {310, 160, -35}, world.width, world.height);
  EXPECT_NEAR(linearDepthAt(face), expected(face, [](game::Xyz o, game::Xyz r) { return (160 - o.y) / r.y; }),
              1e-4);
  EXPECT_LT(linearDepthAt(face), linearDepthAt(ground) + 0.01f);
}

struct Scale {
  const char* name;
  float renderScale;
};
class SimGameAtScale : public SimGame, public ::testing::WithParamInterface<Scale> {};

// A shape drawn into the world lands where the game drew the character, in the
// presented frame; moments 0 to 3 draw into the world's targets at its size,
// 4 and 5 into the interface's, and both land at the same place.
TEST_P(SimGameAtScale, AShapeAtACharactersFeetLandsAtThoseFeetInThePresentedFrame) {
  InTheGamesFrame frame(GetParam().renderScale);
  const game::Xyz boss = game::placeOf(game::kBoss);
  const game::Xyz member = game::placeOf(game::kFirstSquadMember + 1);
  std::atomic<float> addonX{-1}, addonY{-1};
  frame.drawAt(wd::AfterOpaque, [&](const wd::MomentState& moment) {
    drawSquare(moment, boss, 90);
    const graphics::ScreenPoint p = graphics::worldToScreen({boss.x, boss.y, boss.z});
    addonX = p.x;
    addonY = p.y;
  });
  frame.drawAt(wd::UiFinished, [&](const wd::MomentState& moment) { drawSquare(moment, member, 50); });
  ASSERT_TRUE(frame.settle());
  const game::Picture picture = game::lastFrame();
  ASSERT_EQ(picture.width, kWidth);

  // The addon's camera, rebuilt from MumbleLink, puts the feet where the game does.
  const int worldWidth = static_cast<int>(std::lround(kWidth * GetParam().renderScale));
  const int worldHeight = static_cast<int>(std::lround(kHeight * GetParam().renderScale));
  const game::Pixel feetInWorld = *game::project(game::view(), boss, worldWidth, worldHeight);
  EXPECT_NEAR(addonX, feetInWorld.x, 0.5f);
  EXPECT_NEAR(addonY, feetInWorld.y, 0.5f);

  for (const game::Xyz feet : {boss, member}) {
    SCOPED_TRACE(feet.y);
    EXPECT_TRUE(isShape(pixelAt(picture, presented(inFrontOf(feet, 30)))));
    EXPECT_FALSE(isShape(pixelAt(picture, presented(inFrontOf(feet, 150)))));
    // The figure itself stands over the shape.
    EXPECT_FALSE(isShape(pixelAt(picture, presented(feet + game::Xyz{0, 0, -45}))));
  }
  std::lock_guard lock(frame.state().mutex);
  const auto& sizes = frame.state().sizes;
  for (int moment = 0; moment <= 5; ++moment) {
    const std::pair<int, int> expected = moment <= wd::UiStarted ? std::pair{worldWidth, worldHeight}
                                                                 : std::pair{kWidth, kHeight};
    ASSERT_TRUE(sizes.contains(moment)) << moment;
    EXPECT_EQ(sizes.at(moment), expected) << "moment " << moment;
  }
}
INSTANTIATE_TEST_SUITE_P(RenderScales, SimGameAtScale,
                         ::testing::Values(Scale{"Full", 1.0f}, Scale{"ThreeQuarters", 0.75f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The point where the ray from the camera through a pillar's middle meets the
// ground behind it.
game::Xyz groundBehindThePillar(const game::View& view) {
  const game::Xyz throughPillar{330, 470, -60};
  const game::Xyz ray = throughPillar - view.position;
  return view.position + ray * (-view.position.z / ray.z);
}

TEST_F(SimGame, AShapeBehindAPillarIsHiddenWhereThePillarStands) {
  InTheGamesFrame frame(1.0f);
  const game::View view = game::view();
  // Through the middle of the pillar at (330, 470), down to the ground behind it.
  const game::Xyz behind = groundBehindThePillar(view);
  frame.drawAt(wd::AfterOpaque, [&](const wd::MomentState& moment) { drawSquare(moment, behind, 120); });
  ASSERT_TRUE(frame.settle());
  const game::Picture picture = game::lastFrame();
  const std::array<std::uint8_t, 4> pillar = pixelAt(picture, presented(behind));
  EXPECT_FALSE(isShape(pillar));
  EXPECT_NEAR(pillar[0], pillar[1], 20) << "the pillar's grey";
  EXPECT_NEAR(pillar[1], pillar[2], 20) << "the pillar's grey";
  // Beside the pillar's outline the same square shows.
  EXPECT_TRUE(isShape(pixelAt(picture, presented(behind + view.right * 100))));
  EXPECT_TRUE(isShape(pixelAt(picture, presented(behind - view.right * 100))));
}

// What a test drew over the game, kept to look at.
void keep(const game::Picture& picture, const char* name) {
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / "pictures";
  tsn::testing::writePng(folder / (std::string(name) + ".png"), static_cast<std::uint32_t>(picture.width),
                         static_cast<std::uint32_t>(picture.height), picture.rgba, tsn::testing::PixelOrder::Rgba);
}

bool isPillarGrey(std::array<std::uint8_t, 4> rgba) {
  return std::abs(rgba[0] - rgba[1]) < 20 && std::abs(rgba[1] - rgba[2]) < 20;
}

// A ground marking through the framework's shapes and the decal pipeline: it
// lies on the ground around a character's feet, under the figure, and a pillar
// between the camera and a second one hides it there.
TEST_F(SimGame, AGroundCircleLiesOnTheGroundAroundAFigureAndBehindAPillar) {
  InTheGamesFrame frame(1.0f);
  const game::Xyz boss = game::placeOf(game::kBoss);
  const game::Xyz behind = groundBehindThePillar(game::view());
  const tsn::AreaStyle magenta{kShapeColour, kShapeColour, 0, 0, 0};
  frame.drawAt(wd::AfterOpaque, [&](const wd::MomentState&) {
    tsn::drawArea(tsn::Area::circle({boss.x, boss.y, boss.z}, 70), magenta);
    tsn::drawArea(tsn::Area::circle({behind.x, behind.y, behind.z}, 120), magenta);
  });
  ASSERT_TRUE(frame.settle());
  const game::Picture picture = game::lastFrame();
  keep(picture, "ground_circle");
  EXPECT_TRUE(isShape(pixelAt(picture, presented(inFrontOf(boss, 40)))));
  EXPECT_FALSE(isShape(pixelAt(picture, presented(inFrontOf(boss, 110)))));
  EXPECT_FALSE(isShape(pixelAt(picture, presented(boss + game::Xyz{0, 0, -45})))) << "the figure stands over it";
  const auto pillar = pixelAt(picture, presented(behind));
  EXPECT_FALSE(isShape(pillar));
  EXPECT_TRUE(isPillarGrey(pillar));
  const game::View view = game::view();
  EXPECT_TRUE(isShape(pixelAt(picture, presented(behind + view.right * 90))));
  EXPECT_TRUE(isShape(pixelAt(picture, presented(behind - view.right * 90))));
}

// The telegraphs' sphere through the model pipeline: it stands beside a
// character, lit and rimmed, and a pillar in front of a second one hides it.
TEST_F(SimGame, AnOrbStandsBesideAFigureLitAndRimmedAndBehindAPillarIsHidden) {
  InTheGamesFrame frame(1.0f);
  const game::View view = game::view();
  const game::Xyz boss = game::placeOf(game::kBoss);
  const game::Xyz beside = boss + view.right * 90;
  const game::Xyz behind = groundBehindThePillar(view);
  constexpr std::uint32_t kOrb = 0xFF00FF00u;   // green
  constexpr std::uint32_t kRim = 0xFFFF0000u;   // blue rim, at full strength
  frame.drawAt(wd::AfterDecals, [&](const wd::MomentState&) {
    graphics::drawModelFacing(tsn::fx::orbMesh(), {beside.x, beside.y, beside.z}, {1, 0}, 60, kOrb, kRim);
    graphics::drawModelFacing(tsn::fx::orbMesh(), {behind.x, behind.y, behind.z}, {1, 0}, 60, kOrb, kRim);
  });
  ASSERT_TRUE(frame.settle());
  const game::Picture picture = game::lastFrame();
  keep(picture, "orb");
  // Its middle, lit: green, lighter or darker, nothing of the rim.
  const auto middle = pixelAt(picture, presented(beside + game::Xyz{0, 0, -30}));
  EXPECT_GT(middle[1], 100);
  EXPECT_LT(middle[0], 60);
  // Towards its edge the rim's blue takes over.
  const auto edge = pixelAt(picture, presented(beside + game::Xyz{0, 0, -30} + view.right * 28));
  EXPECT_GT(edge[2], middle[2] + 40) << "the rim";
  // The pillar stands in front of the second one.
  const auto hidden = pixelAt(picture, presented(behind + game::Xyz{0, 0, -30}));
  EXPECT_TRUE(isPillarGrey(hidden));
}

// A glowing line between two characters' chests at moment 1, through the glow
// pipeline: it joins them, and the pillar standing in front of its middle hides
// it there.
TEST_F(SimGame, AGlowingLineJoinsTwoCharactersAndAPillarInFrontHidesIt) {
  InTheGamesFrame frame(1.0f);
  ASSERT_TRUE(frame.settle());
  const game::Picture plain = game::lastFrame();
  const game::Xyz chest{0, 0, -60};
  const game::Xyz from = game::placeOf(game::kBoss) + chest;
  const game::Xyz to = game::placeOf(kBeyondThePillar) + chest;
  frame.drawAt(wd::AfterDecals, [&](const wd::MomentState&) {
    const graphics::GlowLine line{{from.x, from.y, from.z}, {to.x, to.y, to.z}, 8, 0xFF40FFFFu, 1.0f, 0.6f};
    graphics::drawGlowLines({&line, 1});
  });
  ASSERT_TRUE(frame.settle());
  const game::Picture picture = game::lastFrame();
  keep(picture, "glow_line");

  const auto brightened = [&](game::Xyz point) {
    const auto was = pixelAt(plain, presented(point)), is = pixelAt(picture, presented(point));
    return is[0] + is[1] + is[2] > was[0] + was[1] + was[2] + 120;
  };
  const auto along = [&](float t) { return from + (to - from) * t; };
  // Where the ray from the camera through the pillar's middle crosses the line
  // on the ground plan.
  const game::View view = game::view();
  const game::Xyz towardPillar = game::Xyz{330, 470, chest.z} - view.position;
  const game::Xyz way = to - from;
  const float t = (towardPillar.x * (from.y - view.position.y) - towardPillar.y * (from.x - view.position.x)) /
                  (towardPillar.y * way.x - towardPillar.x * way.y);
  ASSERT_GT(t, 0.3f);
  ASSERT_LT(t, 0.8f);
  EXPECT_TRUE(brightened(along(t - 0.2f))) << "the line before the pillar";
  EXPECT_TRUE(brightened(along(t + 0.2f))) << "the line after the pillar";
  EXPECT_TRUE(brightened(along(0.97f))) << "at the far character";
  const auto behind = pixelAt(picture, presented(along(t)));
  EXPECT_FALSE(brightened(along(t))) << "the pillar stands in front";
  EXPECT_TRUE(isPillarGrey(behind));
}

// A small picture all of the shapes' magenta.
tsn::image::Image magentaImage() {
  tsn::image::Image image{8, 8, {}};
  for (int i = 0; i < 64; ++i) image.pixels.insert(image.pixels.end(), {255, 0, 255, 255});
  return image;
}

// Even fog at the end of the surface pass and a picture at a character's feet,
// through the fog and picture pipelines: the ground is fogged as its distance
// says, the far more than the near, and the picture lies on the ground around
// the character but not on the figure, whose mask bytes are odd.
TEST_F(SimGame, EvenFogThickensWithDistanceAndAPictureLiesOnTheGroundAroundAFigure) {
  InTheGamesFrame frame(1.0f);
  ASSERT_TRUE(frame.settle());
  const game::Picture plain = game::lastFrame();
  const game::WorldPixels world = game::readWorldPixels();
  ASSERT_EQ(world.width, kWidth);
  const game::View view = game::view();
  const game::Xyz boss = game::placeOf(game::kBoss);
  constexpr std::uint32_t kFogColour = 0xFFC0C0C0u;
  constexpr float kDensity = 0.0001f;
  // Every height of the fog's floor far above the arena (z points down): one density everywhere.
  const std::vector<float> floor(graphics::kFogFloorCount, -50000.0f);
  frame.drawAt(wd::AfterOpaque, [boss](const wd::MomentState&) {
    // Made and let go on the render thread, where the game's device is.
    const graphics::Texture texture(magentaImage());
    const graphics::Picture picture{&texture, {boss.x, boss.y, boss.z}, {0, 1}, 220, 0, kShapeColour, 1.0f};
    graphics::drawPictures({&picture, 1});
  });
  frame.drawAt(wd::WorldFinished, [floor = floor.data()](const wd::MomentState&) {
    graphics::FogSettings fog{};
    fog.colour = kFogColour;
    fog.density = kDensity;
    fog.floor = floor;
    fog.floorCount = graphics::kFogFloorCount;
    fog.floorFirstCorner = {-10000, -10000};
    fog.floorSecondCorner = {10000, 10000};
    fog.windDirection = {1, 0};
    fog.distance = 600;
    fog.mode = 1;
    graphics::drawFog(fog);
  });
  ASSERT_TRUE(frame.settle());
  const game::Picture picture = game::lastFrame();
  keep(picture, "fog_and_picture");

  // The picture: on the ground before the feet, not on the figure, not beyond its edge.
  EXPECT_TRUE(isShape(pixelAt(picture, presented(inFrontOf(boss, 40)))));
  EXPECT_FALSE(isShape(pixelAt(picture, presented(boss + game::Xyz{0, 0, -45})))) << "the figure stands over it";
  EXPECT_FALSE(isShape(pixelAt(picture, presented(inFrontOf(boss, 160)))));

  // The fog: down one column, every pixel that shows open ground, away from the
  // picture, is fogged by 1 - e^(-density × distance) of the way to the fog's colour.
  struct Ground {
    float distance, fogged;
  };
  std::vector<Ground> ground;
  const int x = kWidth / 4;
  for (int y = kHeight - 1; y >= 0; --y) {
    const std::size_t at = static_cast<std::size_t>(y) * world.width + static_cast<std::size_t>(x);
    const game::Xyz ray = game::rayThrough(view, {x + 0.5f, y + 0.5f}, world.width, world.height);
    if (world.maskAlpha[at] != 0 || !(ray.z > 0.0f)) continue;
    const game::Xyz point = view.position + ray * (-view.position.z / ray.z);
    const float depth = game::dot(point - view.position, view.forward) / view.farPlane;
    if (std::abs(world.linearDepth[at] - depth) > 1e-4f) continue;  // something stands there
    const game::Xyz fromBoss = point - boss;
    if (game::dot(fromBoss, fromBoss) < 200.0f * 200.0f) continue;
    const auto was = plain.at(x, y), is = picture.at(x, y);
    const float towards = 0xC0 - was[0];
    if (std::abs(towards) < 40.0f) continue;
    const game::Xyz offset = point - view.position;
    ground.push_back({std::sqrt(game::dot(offset, offset)), (is[0] - was[0]) / towards});
  }
  ASSERT_GT(ground.size(), 20u);
  const auto [nearest, farthest] = std::minmax_element(
      ground.begin(), ground.end(), [](const Ground& a, const Ground& b) { return a.distance < b.distance; });
  EXPECT_GT(farthest->distance, nearest->distance + 1000.0f);
  EXPECT_GT(farthest->fogged, nearest->fogged + 0.1f);
  for (const Ground& g : ground) {
    EXPECT_NEAR(g.fogged, 1.0f - std::exp(-kDensity * g.distance), 0.03f) << g.distance;
  }
}

}  // namespace

// The context, the dispatch and the effect hooks inside a real process: this test
// executable is the game, with the chosen code of chosen_code_win.S (records 3,
// 4, 5, 22, 24, 26 and 27, the effect system's table) and a native TLS directory.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/sim_host/hook_engine_win.h"
#include "game/combat_tracker.h"
#include "game/effect_hook.h"
#include "game/game_context.h"
#include "game/hooks.h"

extern "C" {
// Read-only data, written behind the compiler's back by the slot hooks.
extern void* tsnChosenEffectSystem[2];
extern const unsigned char tsnChosenContextOffsetOperand[];
extern ULONG _tls_index;
extern char _tls_start;
extern char _tls_end;
std::uint64_t tsnChosenGroundEffect(void* object, const void* placement);
const unsigned char* tsnChosenAgentEffectAddress();
}

// A TLS template large enough to hold the slot the chosen code reads.
__attribute__((section(".tls$BBB"), used)) void* tsnTlsSlots[16] = {};

namespace {

using namespace tsn;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// What the game's functions (the chosen code hands on to these) were asked.
struct Game {
  int effects = 0;
  int agentEffects = 0;
  std::vector<std::string> dispatch;
  std::vector<std::string> lines;
  alignas(8) std::array<std::uint8_t, 0x500> mumble{};
};
Game seen;

}  // namespace

extern "C" {
std::uint64_t tsnFakeGameEffect(void*, const void*, std::uint32_t, std::uint32_t, void*, void*, void*, std::int32_t,
                                float, std::int32_t) {
  ++seen.effects;
  return 77;
}
void tsnFakeGameAgentEffect(void*, void*, const void*, void*, std::uint64_t fifth) {
  if (fifth == 9) ++seen.agentEffects;
}
std::uint64_t tsnFakeGameGroundEffect(void*, const void*);
void tsnFakeRegister(void* table, std::uint32_t id, game::EventCallback, std::uint64_t zero) {
  seen.dispatch.push_back("register " + std::to_string(reinterpret_cast<std::uintptr_t>(table)) + " " +
                          std::to_string(id) + " " + std::to_string(zero));
}
void tsnFakeUnregister(void* table, std::uint32_t id, game::EventCallback) {
  seen.dispatch.push_back("unregister " + std::to_string(reinterpret_cast<std::uintptr_t>(table)) + " " +
                          std::to_string(id));
}
}

namespace {

void** effectSlot() { return &tsnChosenEffectSystem[0]; }
void** agentEffectSlot() { return &tsnChosenEffectSystem[1]; }
void* current(void** slot) { return __atomic_load_n(slot, __ATOMIC_ACQUIRE); }

constexpr std::array<std::uint8_t, 16> kDefinition = {0xAB, 0xCD};
constexpr const char* kGuid = "ABCD0000000000000000000000000000";

std::uint64_t play();

}  // namespace

// The game's ground function plays one effect from inside.
extern "C" std::uint64_t tsnFakeGameGroundEffect(void*, const void*) {
  play();
  return 55;
}

namespace {

std::uint64_t play() {
  const auto call = reinterpret_cast<effect_hook::EffectCall>(current(effectSlot()));
  return call(nullptr, kDefinition.data(), 0, 0, nullptr, nullptr, nullptr, 1000, 0.0f, 0);
}
void playOnAgent() {
  const auto call = reinterpret_cast<effect_hook::AgentEffectCall>(current(agentEffectSlot()));
  call(nullptr, nullptr, kDefinition.data(), nullptr, 9);
}

// ---------------------------------------------------------------------------
// The context through a thread's native TLS block
// ---------------------------------------------------------------------------
// A context as the validator reads it: its character list's vtable slot 13.
struct FakeContext {
  alignas(8) std::array<std::uint8_t, 0x300> bytes{};
  std::array<void*, 16> vtable{};
  void* list[1] = {nullptr};
  alignas(8) std::array<std::uint8_t, 0x80> dispatch{};

  explicit FakeContext(void* slot13) {
    vtable[13] = slot13;
    list[0] = vtable.data();
    put(game::context_offset::kCharacterList, list);
    put(game::context_offset::kEventDispatch, dispatch.data());
  }
  void put(std::size_t offset, void* value) { std::memcpy(bytes.data() + offset, &value, sizeof value); }
};

// This thread's copy of the image's TLS block, at the offset the game's code reads.
void setOwnSlot(void* value) {
  // The environment block's own address, at gs:0x30.
  const std::uint8_t* teb = nullptr;
  asm volatile("movq %%gs:0x30, %0" : "=r"(teb));
  void** array = nullptr;
  std::memcpy(&array, teb + 0x58, sizeof array);
  std::uint32_t offset = 0;
  std::memcpy(&offset, tsnChosenContextOffsetOperand, sizeof offset);
  auto* block = static_cast<std::uint8_t*>(array[_tls_index]);
  std::memcpy(block + offset, &value, sizeof value);
}

std::uint64_t dispatchCallback() { return 0; }
int notCode = 0;

TEST(ProcessContext, FoundThroughAThreadsNativeTlsBlockAndItsDispatchReached) {
  std::uint32_t offset = 0;
  std::memcpy(&offset, tsnChosenContextOffsetOperand, sizeof offset);
  ASSERT_LE(offset + 8, static_cast<std::uint32_t>(&_tls_end - &_tls_start)) << "the slot lies in the TLS block";

  FakeContext outside(&notCode);  // slot 13 outside the game's code: passed over
  FakeContext real(reinterpret_cast<void*>(&dispatchCallback));
  std::atomic<int> ready{0};
  std::atomic<bool> done{false};
  auto holder = [&](FakeContext* context) {
    setOwnSlot(context->bytes.data());
    ++ready;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread first(holder, &outside);
  std::thread second(holder, &real);
  while (ready < 2) std::this_thread::yield();

  EXPECT_EQ(static_cast<void*>(game::context()), real.bytes.data());
  EXPECT_FALSE(game::isContext(outside.bytes.data()));
  EXPECT_TRUE(game::isContext(real.bytes.data()));

  // The dispatch's functions are found in the image and called at its handler table.
  const std::string table = std::to_string(reinterpret_cast<std::uintptr_t>(real.dispatch.data() + 64));
  EXPECT_TRUE(game::subscribe(2, &dispatchCallback));
  EXPECT_TRUE(game::unsubscribe(2, &dispatchCallback));
  EXPECT_THAT(seen.dispatch, ElementsAre("register " + table + " 2 0", "unregister " + table + " 2"));
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(static_cast<void*>(game::context()), real.bytes.data()) << "found once, kept for the load";
  EXPECT_EQ(game::agentViews(), nullptr) << "the chosen getter answers null";
}

// ---------------------------------------------------------------------------
// The effect hooks, installed whole against this executable
// ---------------------------------------------------------------------------
namespace engine = sim_host::hook_engine;
const host::HookOps kEngineOps{
    [](void* target, void* detour, void** trampoline) { return engine::create(target, detour, trampoline) == 0; },
    [](void* target) { return engine::enable(target) == 0; },
    [](void* target) { return engine::disable(target) == 0; },
    [](void* target) { return engine::remove(target) == 0; },
};

void infoLine(std::string_view text) {
  if (text.find("first run") == std::string_view::npos) seen.lines.push_back("info " + std::string(text));
}
void errorLine(std::string_view text) { seen.lines.push_back("error " + std::string(text)); }
bool inGame() { return true; }

// Another addon that hooked the effect slot after us, calling on what it found.
effect_hook::EffectCall calledOnByOther = nullptr;
std::uint64_t otherAddonEffect(void* system, const void* definition, std::uint32_t a, std::uint32_t b,
                               game::Agent* source, void* opaque, game::Agent* target, std::int32_t c, float d,
                               std::int32_t e) {
  return calledOnByOther(system, definition, a, b, source, opaque, target, c, d, e);
}

TEST(ProcessEffectHook, InstalledWholeTheHooksSeeTheGamesCallsAndAFailedUnhookKeepsThemFlowing) {
  seen.lines.clear();
  void* const gameEffect = current(effectSlot());
  ASSERT_TRUE(effect_hook::install(kEngineOps, &inGame, seen.mumble.data(), &infoLine, &errorLine));
  EXPECT_THAT(seen.lines, ElementsAre("info effect hook: searching the game", "info effect hook: installing",
                                      "info effect hook: installed", "info ground effect hook: installing",
                                      "info ground effect hook: hooked", "info agent effect hook: installing",
                                      "info agent effect hook: hooked"));
  EXPECT_EQ(current(effectSlot()), reinterpret_cast<void*>(&effect_hook::effectDetour));

  std::vector<const void*> placements;
  effect_hook::registerEffectCallback(kGuid, [&](const EffectEvent& event) {
    placements.push_back(event.groundPlacement);
    return event.valueC != 1000;  // the chosen plays are suppressed
  });
  int agentRuns = 0;
  effect_hook::registerAgentEffectCallback(kGuid, [&](const AgentEffectEvent&) {
    ++agentRuns;
    return true;
  });
  EXPECT_EQ(play(), 0u);
  EXPECT_EQ(seen.effects, 0);
  playOnAgent();
  EXPECT_EQ(agentRuns, 1);
  EXPECT_EQ(seen.agentEffects, 1) << "the agent effect reached the game's function with its five arguments";

  // The game's ground function, patched by the host, plays an effect inside.
  alignas(8) std::array<std::uint8_t, 64> placement{};
  EXPECT_EQ(tsnChosenGroundEffect(nullptr, placement.data()), 55u) << "the game's result comes back";
  EXPECT_THAT(placements, ElementsAre(nullptr, placement.data()));

  // The combat tracker finds no signature here: its failure is logged, and the rest goes on.
  seen.lines.clear();
  combat_tracker::install(&inGame, seen.mumble.data(), &infoLine, &errorLine);
  EXPECT_THAT(seen.lines, ElementsAre("info combat tracker hook: searching the game",
                                      "info combat tracker hook: signature not found",
                                      "error The combat tracker hook could not be installed, so nothing that "
                                      "depends on the hits we take will run: signature not found. Run "
                                      "gamelib_check, see docs/testing.md."));
  combat_tracker::uninstall();

  // Another addon takes the effect slot after us: it cannot be given back.
  calledOnByOther = reinterpret_cast<effect_hook::EffectCall>(current(effectSlot()));
  ASSERT_TRUE(hooks::writeSlot(effectSlot(), reinterpret_cast<void*>(&otherAddonEffect)));
  seen.lines.clear();
  effect_hook::uninstall();
  ASSERT_EQ(seen.lines.size(), 1u);
  EXPECT_THAT(seen.lines[0], StartsWith("error effect hook: could not be taken out, as the slot was swapped after "
                                        "us, by game_process_tests.exe. This DLL stays loaded"));
  EXPECT_EQ(engine::createdCount(), 0) << "the ground hook was taken out";
  EXPECT_EQ(current(agentEffectSlot()), static_cast<const void*>(tsnChosenAgentEffectAddress()));
  EXPECT_EQ(play(), 77u) << "through the other addon and our detour, on to the saved game function";
  EXPECT_EQ(seen.effects, 1);
  EXPECT_EQ(effect_hook::status(effect_hook::Hook::Effect), "not loaded");
  ASSERT_TRUE(hooks::writeSlot(effectSlot(), gameEffect));
}

}  // namespace

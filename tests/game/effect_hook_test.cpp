// The effect hooks over a table of fake game functions: callbacks per GUID, the
// gameplay gate, ground placements, install's lines and uninstall's hand-back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/held_call.h"
#include "fixtures/synthetic_image/loaded_image.h"
#include "fixtures/synthetic_image/planted_records.h"
#include "game/effect_hook.h"
#include "game/hooks.h"
#include "game/signatures.h"

namespace {

using namespace tsn;
using namespace tsn::effect_hook;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// ---------------------------------------------------------------------------
// The fake game: its effect system's table, and what its functions were asked.
// ---------------------------------------------------------------------------
struct Game {
  int effects = 0;      // calls that reached the game's effect function
  int agentEffects = 0;
  // The arguments of the latest call that reached the game, for checking that the detour passes
  // them on unchanged.
  EffectEvent lastEffect{};
  std::uint64_t lastFifth = 0;
  std::function<void()> insideGround;  // what the game's ground function plays
  bool inGame = true;
  alignas(8) std::array<std::uint8_t, 0x500> mumble{};
  std::vector<std::string> lines;

  // Writes the four bytes at 0x484 that decide, together with inGame, whether callbacks may run.
  // memcpy avoids writing a wider type through a byte pointer.
  void setInterfaceState(std::uint32_t state) { std::memcpy(mumble.data() + 0x484, &state, sizeof state); }
};
// Shared by the fake functions, which cannot capture state. SetUp replaces its content before each
// test, while its address, and so that of mumble, stays the same.
Game game;

// Returns 77 so that a caller can tell the game's answer from the 0 that a suppressed effect
// gives. The last field, the ground placement, is null because the game's function is not given
// one.
std::uint64_t gameEffect(void* system, const void* definition, std::uint32_t a, std::uint32_t b,
                         game::Agent* source, void* opaque, game::Agent* target, std::int32_t c, float d,
                         std::int32_t e) {
  ++game.effects;
  game.lastEffect = {system, definition, a, b, source, opaque, target, c, d, e, nullptr};
  return 77;
}
// Runs insideGround while the ground call is still open, which lets a test play effects or start a
// nested ground call from within. The result 55 differs from gameEffect's 77.
std::uint64_t gameGroundEffect(void*, const void*) {
  if (game.insideGround) game.insideGround();
  return 55;
}
// There is no return value to check, so the counter is what shows whether the call got through.
void gameAgentEffect(void*, game::Agent*, const void*, game::Agent*, std::uint64_t fifth) {
  ++game.agentEffects;
  game.lastFifth = fifth;
}

// Slot 0 is the effect function and slot 1 the agent effect function. fullTargets hands out the
// addresses of these slots, and play and playOnAgent call through them.
alignas(8) void* effectSystemTable[2] = {reinterpret_cast<void*>(&gameEffect),
                                         reinterpret_cast<void*>(&gameAgentEffect)};
void* const kGameEffect = reinterpret_cast<void*>(&gameEffect);

// Hook records are never freed, and another test of this program takes every
// free one: these slots are given theirs before any test runs.
const bool slotsReserved = [] {
  std::string reason;
  for (void*& slot : effectSystemTable) {
    void* previous = nullptr;
    // Each slot is hooked with its own content, so the table keeps leading to the fake functions.
    // The table has to be defined above this, as initialisers in one file run in order.
    hooks::hookSlot(&slot, slot, &previous, reason);
    hooks::unhookSlot(&slot, nullptr);
  }
  return true;
}();

// No code is patched. The first operation hands back the game's ground function itself as the
// trampoline, so a test enters by calling groundEffectDetour directly and the detour's onward call
// lands in gameGroundEffect. The other operations just report success.
const host::HookOps kHostOps{
    [](void*, void*, void** trampoline) {
      *trampoline = reinterpret_cast<void*>(&gameGroundEffect);
      return true;
    },
    [](void*) { return true; },
    [](void*) { return true; },
    [](void*) { return true; },
};

void infoLine(std::string_view text) {
  if (text.find("first run") == std::string_view::npos) game.lines.push_back("info " + std::string(text));
}
void errorLine(std::string_view text) { game.lines.push_back("error " + std::string(text)); }
bool inGame() { return game.inGame; }

// The game plays an effect through its table, as its own code would.
std::uint64_t play(const void* definition, const void* system = nullptr) {
  // The slot is read at each call, so the same helper reaches the detour, the bare game function
  // or another addon's hook, depending on what is installed.
  const auto call = reinterpret_cast<EffectCall>(effectSystemTable[0]);
  // The arguments are fixed and mostly distinct so that a swapped pair would show. The agents are
  // made-up addresses, to be compared but never read through.
  return call(const_cast<void*>(system), definition, 1, 2, reinterpret_cast<game::Agent*>(0x30), nullptr,
              reinterpret_cast<game::Agent*>(0x40), 2500, 0.5f, -3);
}
void playOnAgent(const void* definition) {
  const auto call = reinterpret_cast<AgentEffectCall>(effectSystemTable[1]);
  call(nullptr, reinterpret_cast<game::Agent*>(0x50), definition, reinterpret_cast<game::Agent*>(0x60), 9);
}

constexpr const char* kGuidText = "0123456789ABCDEF0F1E2D3C4B5A6978";
// The first sixteen bytes are the digits of kGuidText taken in pairs: "01" gives 0x01 and the last
// pair, "78", gives 0x78. That match is what ties a registered text to this definition.
constexpr std::array<std::uint8_t, 32> kDefinition = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                                      0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
constexpr std::array<std::uint8_t, 32> kOtherDefinition = {0x02};
// Only its address is used, as the object of a ground effect call.
int groundObject = 0;

// The empty texts stand where a reason would be given if that slot were missing.
Targets fullTargets() {
  return {&effectSystemTable[0], {}, reinterpret_cast<void*>(&gameGroundEffect), &effectSystemTable[1], {}};
}

class EffectHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = Game{};
    ASSERT_TRUE(installAt(fullTargets(), kHostOps, &inGame, game.mumble.data(), &infoLine, &errorLine));
    // Drops the lines of a normal install, so each test sees only what it causes itself.
    game.lines.clear();
  }
  void TearDown() override {
    uninstall();
    // uninstall leaves the slot alone when another addon has swapped it, so it is put back by hand
    // for the next test.
    effectSystemTable[0] = kGameEffect;
  }
};

// ---------------------------------------------------------------------------
// Registering
// ---------------------------------------------------------------------------
TEST_F(EffectHookTest, GuidTextsOfAnyOtherShapeAreRefusedWithAnErrorLine) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The last three texts have the right length of 32. The letter G and the dashes fail as digits,
  // and the dashed text counts 28 digits plus 4 dashes. The zeros are valid hex digits but are
  // still refused.
  const Case cases[] = {
      {"31 digits", std::string(kGuidText).substr(0, 31)},
      {"33 digits", std::string(kGuidText) + "0"},
      {"a letter that is no hex digit", "0123456789ABCDEF0F1E2D3C4B5A697G"},
      {"dashes", "01234567-89AB-CDEF-0F1E-2D3C4B5A"},
      {"all zeros", std::string(32, '0')},
  };
  for (const Case& c : cases) {
    game.lines.clear();
    // Ids that name a callback are not 0, so 0 tells the caller that nothing was registered.
    EXPECT_EQ(registerEffectCallback(c.text, [](const EffectEvent&) { return true; }), 0u) << c.name;
    EXPECT_THAT(game.lines,
                ElementsAre("error not 32 hex digits, so no effect callback was registered for it: " + c.text))
        << c.name;
    game.lines.clear();
    EXPECT_EQ(registerAgentEffectCallback(c.text, [](const AgentEffectEvent&) { return true; }), 0u) << c.name;
    EXPECT_THAT(game.lines, ElementsAre("error not 32 hex digits, so no agent effect callback was registered "
                                        "for it: " + c.text))
        << c.name;
  }
  game.lines.clear();
  // The text is valid here, so the missing function alone causes the refusal. The check at the end
  // of this test shows that no line is logged for it.
  EXPECT_EQ(registerEffectCallback(kGuidText, nullptr), 0u) << "an empty callback";

  // Byte order, high digit first, either case.
  EXPECT_EQ(parseGuid("0123456789abcdef0F1e2D3c4B5a6978"), parseGuid(kGuidText));
  EXPECT_EQ(parseGuid(kGuidText)[0], 0x01);
  EXPECT_EQ(parseGuid(kGuidText)[15], 0x78);
  int runs = 0;
  EXPECT_NE(registerEffectCallback("0123456789abcdef0f1e2d3c4b5a6978", [&](const EffectEvent&) {
              ++runs;
              return true;
            }),
            0u);
  play(kDefinition.data());
  EXPECT_EQ(runs, 1) << "a lower-case text names the same effect";
  EXPECT_THAT(game.lines, IsEmpty());
}

// ---------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------
TEST_F(EffectHookTest, EveryCallbackRunsAndAnyFalseKeepsTheGameFromPlayingIt) {
  std::vector<std::string> ran;
  // Returns false first, so the second callback's entry in the list proves that a refusal does not
  // cut the round short. Its true does not overrule the refusal either.
  registerEffectCallback(kGuidText, [&](const EffectEvent& event) {
    ran.push_back("first " + std::to_string(event.valueC));
    return false;
  });
  registerEffectCallback(kGuidText, [&](const EffectEvent& event) {
    ran.push_back("second " + std::to_string(event.valueE));
    return true;
  });
  // A suppressed effect returns 0 to the caller instead of the game's 77.
  EXPECT_EQ(play(kDefinition.data()), 0u);
  EXPECT_THAT(ran, ElementsAre("first 2500", "second -3"));
  EXPECT_EQ(game.effects, 0) << "the game played a suppressed effect";

  // Another effect has no callbacks: the game plays it with every argument.
  int system = 0;
  // The address of a local is passed as the system, so the checks below can tell that this
  // argument arrives unchanged too.
  EXPECT_EQ(play(kOtherDefinition.data(), &system), 77u);
  EXPECT_EQ(game.effects, 1);
  EXPECT_EQ(game.lastEffect.system, &system);
  EXPECT_EQ(game.lastEffect.definition, kOtherDefinition.data());
  EXPECT_EQ(game.lastEffect.valueB, 2u);
  EXPECT_EQ(game.lastEffect.source, reinterpret_cast<game::Agent*>(0x30));
  EXPECT_EQ(game.lastEffect.target, reinterpret_cast<game::Agent*>(0x40));
  EXPECT_EQ(game.lastEffect.valueD, 0.5f);
  EXPECT_EQ(game.lastEffect.valueE, -3);
}

// Both callbacks refuse the effect, so each case has just two outcomes: both run and the game
// plays nothing, or neither runs and the game plays both effects.
TEST_F(EffectHookTest, OutsideGameplayOrInACompetitiveModeTheGamePlaysItAndNoCallbackRuns) {
  int runs = 0;
  registerEffectCallback(kGuidText, [&](const EffectEvent&) {
    ++runs;
    return false;
  });
  registerAgentEffectCallback(kGuidText, [&](const AgentEffectEvent&) {
    ++runs;
    return false;
  });
  struct Case {
    const char* name;
    bool inGame;
    std::uint32_t interfaceState;
    bool ours;
  };
  // Only bit 0x10 of the state closes the gate. 0x51 is 0x40 + 0x10 + 0x01, so it is closed, while
  // 0x40 or 0x01 alone leaves it open.
  const Case cases[] = {
      {"in gameplay", true, 0x00, true},
      {"with the world map open", true, 0x01, true},
      {"in combat", true, 0x40, true},
      {"in a competitive mode", true, 0x10, false},
      {"competitive, map open and in combat", true, 0x51, false},
      {"outside gameplay", false, 0x00, false},
  };
  for (const Case& c : cases) {
    game.inGame = c.inGame;
    game.setInterfaceState(c.interfaceState);
    runs = 0;
    game.effects = game.agentEffects = 0;
    EXPECT_EQ(play(kDefinition.data()), c.ours ? 0u : 77u) << c.name;
    playOnAgent(kDefinition.data());
    // Two runs are one from the effect callback and one from the agent effect callback.
    EXPECT_EQ(runs, c.ours ? 2 : 0) << c.name;
    EXPECT_EQ(game.effects, c.ours ? 0 : 1) << c.name;
    EXPECT_EQ(game.agentEffects, c.ours ? 0 : 1) << c.name;
  }
  game.inGame = true;
  game.setInterfaceState(0);
  // The gate is open again and the refusing callback is still registered, so the 77 comes from the
  // missing definition alone.
  EXPECT_EQ(play(nullptr), 77u) << "a call without a definition goes straight to the game";
}

TEST_F(EffectHookTest, AgentEffectCallbacksSeeTheDefinitionAndBothAgents) {
  AgentEffectEvent seen{};
  // Captured by reference, so changing it later turns the same callback from refusing to allowing
  // without registering another.
  bool answer = false;
  registerAgentEffectCallback(kGuidText, [&](const AgentEffectEvent& event) {
    seen = event;
    return answer;
  });
  playOnAgent(kDefinition.data());
  EXPECT_EQ(seen.definition, kDefinition.data());
  EXPECT_EQ(seen.agent, reinterpret_cast<game::Agent*>(0x50));
  EXPECT_EQ(seen.target, reinterpret_cast<game::Agent*>(0x60));
  EXPECT_EQ(game.agentEffects, 0);
  answer = true;
  playOnAgent(kDefinition.data());
  EXPECT_EQ(game.agentEffects, 1);
  EXPECT_EQ(game.lastFifth, 9u) << "the game is called with the same five arguments";
}

TEST_F(EffectHookTest, TheGroundPlacementIsSeenOnlyInsideAGroundEffectCallOnItsOwnThread) {
  std::vector<const void*> placements;
  registerEffectCallback(kGuidText, [&](const EffectEvent& event) {
    placements.push_back(event.groundPlacement);
    return true;
  });
  alignas(8) std::array<std::uint8_t, 64> outer{}, inner{};
  const float position[3] = {100.0f, -20.5f, 7.25f};
  // The position starts at byte 41, which is not aligned for a float, so it has to be copied and
  // not accessed through a float pointer. Its 12 bytes end at 53, inside the 64.
  std::memcpy(outer.data() + 41, position, sizeof position);

  play(kDefinition.data());
  int depth = 0;
  // Runs once for the outer call and once for the nested one. The outer run plays with outer,
  // opens the nested call, whose run plays with inner, and then plays again to show that outer has
  // been restored.
  game.insideGround = [&] {
    play(kDefinition.data());
    // The nested run finds depth at 2 and returns here. Without this the ground calls would nest
    // without end.
    if (++depth > 1) return;
    EXPECT_EQ(groundEffectDetour(&groundObject, inner.data()), 55u) << "nested";
    play(kDefinition.data());
  };
  EXPECT_EQ(groundEffectDetour(&groundObject, outer.data()), 55u) << "the game's result comes back";
  play(kDefinition.data());
  EXPECT_THAT(placements, ElementsAre(nullptr, outer.data(), inner.data(), outer.data(), nullptr))
      << "outside, outer, innermost, outer again, outside";
  const auto read = groundPosition(outer.data());
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0], 100.0f);
  EXPECT_EQ((*read)[1], -20.5f);
  EXPECT_EQ((*read)[2], 7.25f);
  // A null placement gives an empty result, so callers can pass on an event's placement when there
  // is none.
  EXPECT_FALSE(groundPosition(nullptr));

  // Another thread plays while this one is inside a ground effect call.
  placements.clear();
  // Joining inside the ground call guarantees that the other thread plays while this one is still
  // in it. It also keeps the two from touching placements at the same time.
  game.insideGround = [&] { std::thread([] { play(kDefinition.data()); }).join(); };
  groundEffectDetour(&groundObject, outer.data());
  EXPECT_THAT(placements, ElementsAre(nullptr));
}

// Ids are not reused after clearing. If the first is n, the agent effect callback gets n + 1 and
// the one registered after the clearing gets n + 2, so an old id cannot name a new callback.
TEST_F(EffectHookTest, AfterClearingEffectsReachTheGameAndIdsCountOn) {
  int runs = 0;
  const auto first = registerEffectCallback(kGuidText, [&](const EffectEvent&) {
    ++runs;
    return false;
  });
  const auto second = registerAgentEffectCallback(kGuidText, [&](const AgentEffectEvent&) {
    ++runs;
    return false;
  });
  EXPECT_EQ(second, first + 1) << "one id sequence for both kinds";
  clearCallbacks();
  EXPECT_EQ(play(kDefinition.data()), 77u);
  playOnAgent(kDefinition.data());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(game.effects, 1);
  EXPECT_EQ(game.agentEffects, 1);
  EXPECT_EQ(registerEffectCallback(kGuidText, [](const EffectEvent&) { return true; }), second + 1);
}

// ---------------------------------------------------------------------------
// Install and uninstall
// ---------------------------------------------------------------------------
TEST_F(EffectHookTest, InstallLogsEachHookAndWhatIsMissing) {
  // SetUp has already installed the hooks and cleared their lines, so they are taken out and
  // installed again to see the full list.
  uninstall();
  game.lines.clear();
  ASSERT_TRUE(installAt(fullTargets(), kHostOps, &inGame, game.mumble.data(), &infoLine, &errorLine));
  EXPECT_THAT(game.lines, ElementsAre("info effect hook: searching the game", "info effect hook: installing",
                                      "info effect hook: installed", "info ground effect hook: installing",
                                      "info ground effect hook: hooked", "info agent effect hook: installing",
                                      "info agent effect hook: hooked"));
  EXPECT_EQ(status(Hook::Effect), "hooked");
  EXPECT_EQ(status(Hook::GroundEffect), "hooked");
  EXPECT_EQ(status(Hook::AgentEffect), "hooked");
  uninstall();

  game.lines.clear();
  // Only the effect slot is required. The ground function has no reason text in Targets, so its
  // failure is reported as a signature not found, while the agent slot brings its own text.
  Targets partial = fullTargets();
  partial.groundEffect = nullptr;
  partial.agentEffectSlot = nullptr;
  partial.agentEffectStatus = "vtable slot not found";
  ASSERT_TRUE(installAt(partial, kHostOps, &inGame, game.mumble.data(), &infoLine, &errorLine))
      << "the optional hooks do not stop the start";
  EXPECT_THAT(game.lines,
              ElementsAre("info effect hook: searching the game", "info effect hook: installing",
                          "info effect hook: installed", "info ground effect hook: installing",
                          "error The ground effect hook could not be installed, so ground effects have no "
                          "position: its signature did not resolve. Run gamelib_check, see docs/testing.md.",
                          "info ground effect hook: signature not found", "info agent effect hook: installing",
                          "info agent effect hook: vtable slot not found",
                          "error The agent effect hook could not be installed, so what depends on an effect "
                          "played on someone will not run: vtable slot not found. Run gamelib_check, see "
                          "docs/testing.md."));
  uninstall();

  for (const char* missing : {"signature not found", "vtable slot not found"}) {
    game.lines.clear();
    // Without the effect slot the whole install fails, and nothing is logged about the two
    // optional hooks.
    const Targets none{nullptr, missing, nullptr, nullptr, missing};
    EXPECT_FALSE(installAt(none, kHostOps, &inGame, game.mumble.data(), &infoLine, &errorLine));
    EXPECT_THAT(game.lines, ElementsAre("info effect hook: searching the game",
                                        "error The effect hook could not be installed: " + std::string(missing) +
                                            "."));
    // The reason stays readable through status after the failed install.
    EXPECT_EQ(status(Hook::Effect), missing);
    EXPECT_EQ(effectSystemTable[0], kGameEffect);
  }
  // Natively there is no game image at all (under Wine the image is this test
  // program, which is no game to hook).
  if (gamelib::image() == nullptr) {
    game.lines.clear();
    EXPECT_FALSE(install(kHostOps, &inGame, game.mumble.data(), &infoLine, &errorLine));
    EXPECT_THAT(game.lines, Contains("error The effect hook could not be installed: signature not found."));
  }
}

TEST_F(EffectHookTest, UninstallGivesTheSlotsBackAndDropsTheCallbacks) {
  int runs = 0;
  registerEffectCallback(kGuidText, [&](const EffectEvent&) {
    ++runs;
    return false;
  });
  uninstall();
  EXPECT_EQ(effectSystemTable[0], kGameEffect);
  EXPECT_EQ(effectSystemTable[1], reinterpret_cast<void*>(&gameAgentEffect));
  EXPECT_EQ(status(Hook::Effect), "not loaded");
  EXPECT_EQ(status(Hook::GroundEffect), "not loaded");
  // The slot holds the game's own function again, so this call no longer passes through the
  // detour.
  EXPECT_EQ(play(kDefinition.data()), 77u);
  EXPECT_EQ(runs, 0);
  // An uninstall that succeeds logs nothing, so a line at this point means that a hook stayed in.
  EXPECT_THAT(game.lines, IsEmpty());
}

// Another addon that hooked the slot after us and calls on what it found there.
EffectCall calledOnByOther = nullptr;
std::uint64_t otherAddonEffect(void* system, const void* definition, std::uint32_t a, std::uint32_t b,
                               game::Agent* source, void* opaque, game::Agent* target, std::int32_t c, float d,
                               std::int32_t e) {
  return calledOnByOther(system, definition, a, b, source, opaque, target, c, d, e);
}

TEST_F(EffectHookTest, AfterAFailedUnhookEffectsGoOnThroughTheSavedFunction) {
  // This callback would suppress the effect. The 77 further down therefore shows that uninstall
  // drops callbacks even when the detour cannot be taken out.
  registerEffectCallback(kGuidText, [](const EffectEvent&) { return false; });
  // The detour is saved before the slot is overwritten, otherwise otherAddonEffect would end up
  // calling itself.
  calledOnByOther = reinterpret_cast<EffectCall>(effectSystemTable[0]);
  effectSystemTable[0] = reinterpret_cast<void*>(&otherAddonEffect);
  uninstall();
  ASSERT_EQ(game.lines.size(), 1u);
  EXPECT_THAT(game.lines[0], StartsWith("error effect hook: could not be taken out, as the slot was swapped "
                                        "after us, by "));
  EXPECT_THAT(game.lines[0], HasSubstr(". This DLL stays loaded, and its file cannot be replaced, until the "
                                       "game closes."));
  // The other addon still calls our detour, which passes the effect on.
  EXPECT_EQ(play(kDefinition.data()), 77u);
  EXPECT_EQ(play(kOtherDefinition.data()), 77u);
  // Both effects take the path from the other addon through the detour to the game, and each is
  // counted once.
  EXPECT_EQ(game.effects, 2);
}

const host::HookOps kNotingOps = tsn::testing::notingOps<kHostOps>();

// Each case holds a ground call open while uninstall runs. If the call does not return within the
// wait the hook may have to stay, which the case expects to see as a higher pin count and an error
// line.
TEST_F(EffectHookTest, AGroundEffectCallInsideAtUninstallIsWaitedForBeforeTheHookIsRemoved) {
  for (const auto& c : tsn::testing::kTakeOutCases) {
    SCOPED_TRACE(c.name);
    // Takes out what SetUp or the previous case installed. callOrder is cleared after this, so
    // that removal does not count towards the order being checked.
    uninstall();
    tsn::testing::callOrder.clear();
    ASSERT_TRUE(installAt(fullTargets(), kNotingOps, &inGame, game.mumble.data(), &infoLine, &errorLine));
    game.lines.clear();
    // Keeps the detour's onward call from returning, so uninstall meets a call that is still
    // inside.
    game.insideGround = [] { tsn::testing::heldCall.holdHere(); };
    std::uint64_t answer = 0;
    // Compared with the count afterwards and not with zero, because pins from earlier cases or
    // tests may still be there.
    const int pinsBefore = hooks::pinCount();
    tsn::testing::heldCall.takeOutDuring([&] { answer = groundEffectDetour(&groundObject, nullptr); },
                                    [] { uninstall(); }, c.returnsWithinTheWait);
    game.insideGround = nullptr;

    // The held call still has to come back with the game's result, although uninstall was called
    // while it was inside.
    EXPECT_EQ(answer, 55u);
    EXPECT_THAT(tsn::testing::callOrder.list(), ::testing::ElementsAreArray(c.order));
    EXPECT_EQ(hooks::pinCount() > pinsBefore, c.pinned);
    if (c.pinned) {
      EXPECT_THAT(game.lines, Contains(StartsWith("error ground effect hook: could not be taken out")));
    } else {
      EXPECT_THAT(game.lines, IsEmpty());
    }
  }
}

// ---------------------------------------------------------------------------
// Finding the targets in an image
// ---------------------------------------------------------------------------
TEST(EffectHookTargets, FoundInTheImagesReadOnlyDataOnlyWhenListedOnce) {
  fixtures::SyntheticImage image;
  const auto planted = fixtures::plantRecords(image, 0x1400);
  std::uint32_t effectRva = 0, agentRva = 0;
  for (const auto& p : planted) {
    if (p.number == 3) effectRva = p.rva;
    if (p.number == 5) agentRva = p.rva;
  }
  const std::uint32_t groundRva = 0x1800;
  // The pattern is planted 54 bytes into the function, at 0x1836, while the expected target is
  // 0x1800. findTargets therefore has to go back from the match to the function's start.
  fixtures::placePattern(image, groundRva + 54, gamelib::signatures::kGroundEffectFunction);
  // Rounding up skips at most 7 of the 32 bytes, which leaves 25 for the three 8-byte entries. An
  // offset ending in 4, for example, moves up to the next one ending in 8.
  const std::uint32_t table = (image.appendData(32) + 7) & ~7u;  // vtables are 8-byte aligned
  fixtures::LoadedImage loaded(image);
  ASSERT_TRUE(loaded.game);
  // Writes the function's address as loaded, not its offset in the image, so the entries can be
  // filled only once the image is loaded.
  const auto list = [&](int index, std::uint32_t rva) {
    void* address = loaded.at(rva);
    std::memcpy(loaded.at(table + 8 * index), &address, 8);
  };
  list(0, effectRva);
  list(1, agentRva);
  list(2, agentRva);  // listed twice: which slot the game calls through cannot be told

  // Makes sure the signature itself is found, so a failure in the slot checks below points at the
  // search through the table.
  ASSERT_EQ(loaded.game->findByText(gamelib::signatures::kEffectFunction), loaded.at(effectRva));
  const Targets found = findTargets(loaded.game.get());
  EXPECT_EQ(found.effectSlot, loaded.at(table));
  EXPECT_EQ(found.groundEffect, loaded.at(groundRva));
  // The agent effect function is in entries 1 and 2. An ambiguous slot is reported as not found
  // instead of the first one being taken.
  EXPECT_EQ(found.agentEffectSlot, nullptr);
  EXPECT_EQ(found.agentEffectStatus, "vtable slot not found");

  // Without an image the search stops at the signatures, so both reasons name the signature and
  // not the slot.
  const Targets none = findTargets(nullptr);
  EXPECT_EQ(none.effectSlot, nullptr);
  EXPECT_EQ(none.effectStatus, "signature not found");
  EXPECT_EQ(none.agentEffectStatus, "signature not found");
}

}  // namespace

// The combat tracker hook over a fake tracker table: its lines, the gameplay gate
// on its listeners, and a game function that is always called.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/combat_tracker.h"
#include "game/hooks.h"

namespace {

using namespace tsn;
using namespace tsn::combat_tracker;
using ::testing::ElementsAre;
using ::testing::StartsWith;

struct Game {
  std::vector<const void*> recorded;  // events that reached the game's function
  bool inGame = true;
  // The gate's state word is read from these bytes. It occupies 0x484 to 0x487, so the buffer has
  // to reach at least 0x488.
  alignas(8) std::array<std::uint8_t, 0x500> mumble{};
  std::vector<std::string> lines;
};
Game game;

// Stores the pointer without reading through it, so the tests can pass null or the address of a
// plain int as an event.
void gameCombatEvent(void*, const void* event) { game.recorded.push_back(event); }
alignas(8) void* trackerTable[1] = {reinterpret_cast<void*>(&gameCombatEvent)};

// Hook records are never freed, and another test of this program takes every
// free one: this slot is given its record before any test runs.
const bool slotReserved = [] {
  std::string reason;
  void* previous = nullptr;
  // The slot's own content is passed as the replacement, so the table still leads to the game's
  // function. This initialiser has to stay below trackerTable, as those in one file run from top
  // to bottom.
  hooks::hookSlot(&trackerTable[0], trackerTable[0], &previous, reason);
  hooks::unhookSlot(&trackerTable[0], nullptr);
  return true;
}();

void infoLine(std::string_view text) {
  if (text.find("first run") == std::string_view::npos) game.lines.push_back("info " + std::string(text));
}
void errorLine(std::string_view text) { game.lines.push_back("error " + std::string(text)); }
bool inGame() { return game.inGame; }

// Reads the slot at each call, so the event goes to whatever sits there now: the game's function,
// the detour or the other addon's function.
void record(const void* event) { reinterpret_cast<CombatEventCall>(trackerTable[0])(nullptr, event); }

class CombatTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = Game{};
    installAt({&trackerTable[0], {}}, &inGame, game.mumble.data(), &infoLine, &errorLine);
  }
  void TearDown() override {
    uninstall();
    // A refused unhook leaves a foreign function in the slot, so it is reset by hand for the next
    // test.
    trackerTable[0] = reinterpret_cast<void*>(&gameCombatEvent);
  }
};

// The first lines checked here come from the install in SetUp, which does not clear them.
TEST_F(CombatTrackerTest, InstallSaysWhatBecameOfTheHook) {
  EXPECT_THAT(game.lines, ElementsAre("info combat tracker hook: searching the game",
                                      "info combat tracker hook: installing", "info combat tracker hook: hooked"));
  EXPECT_EQ(status(), "hooked");
  uninstall();
  EXPECT_EQ(status(), "not loaded");
  EXPECT_EQ(trackerTable[0], reinterpret_cast<void*>(&gameCombatEvent));

  for (const char* missing : {"signature not found", "vtable slot not found"}) {
    game.lines.clear();
    // A null slot comes with the reason it is missing, and that same text has to appear in the
    // info line and in the error line.
    installAt({nullptr, missing}, &inGame, game.mumble.data(), &infoLine, &errorLine);
    EXPECT_THAT(game.lines,
                ElementsAre("info combat tracker hook: searching the game",
                            "info combat tracker hook: " + std::string(missing),
                            "error The combat tracker hook could not be installed, so nothing that depends on "
                            "the hits we take will run: " + std::string(missing) +
                                ". Run gamelib_check, see docs/testing.md."));
    uninstall();
  }
  // Natively there is no game image.
  game.lines.clear();
  install(&inGame, game.mumble.data(), &infoLine, &errorLine);
  EXPECT_THAT(game.lines[1], "info combat tracker hook: signature not found");
}

// Five events are recorded and the listener hears only the first. The others meet, in turn, inGame
// being false, the competitive bit, a null event and a cleared listener list.
TEST_F(CombatTrackerTest, ListenersHearHitsInGameplayOnlyAndTheGameAlwaysGetsThem) {
  std::vector<const void*> heard;
  addListener([&](const Hit& hit) { heard.push_back(hit.event); });
  int events[4] = {};
  record(&events[0]);
  game.inGame = false;
  record(&events[1]);
  game.inGame = true;
  const std::uint32_t competitive = 0x10;
  // inGame is true again here, so the state word alone closes the gate. The memset below opens it
  // before the null event is sent.
  std::memcpy(game.mumble.data() + 0x484, &competitive, 4);
  record(&events[2]);
  std::memset(game.mumble.data() + 0x484, 0, 4);
  record(nullptr);
  clearListeners();
  record(&events[3]);
  EXPECT_THAT(heard, ElementsAre(&events[0]));
  EXPECT_THAT(game.recorded, ElementsAre(&events[0], &events[1], &events[2], nullptr, &events[3]));
}

void otherAddonCombatEvent(void* tracker, const void* event);
CombatEventCall calledOnByOther = nullptr;
// Passes the event to what the slot held before, so the detour stays in the chain although the
// slot no longer points at it.
void otherAddonCombatEvent(void* tracker, const void* event) { calledOnByOther(tracker, event); }

TEST_F(CombatTrackerTest, AfterAFailedUnhookEventsGoOnReachingTheGame) {
  // Saved before the slot is overwritten. In the other order the function would call itself
  // without end.
  calledOnByOther = reinterpret_cast<CombatEventCall>(trackerTable[0]);
  trackerTable[0] = reinterpret_cast<void*>(&otherAddonCombatEvent);
  game.lines.clear();
  uninstall();
  ASSERT_EQ(game.lines.size(), 1u);
  EXPECT_THAT(game.lines[0], StartsWith("error combat tracker hook: could not be taken out, as the slot was "
                                        "swapped after us, by "));
  int event = 0;
  // The event goes from the slot to the other addon, then to the detour left behind, then to the
  // game's function, and has to arrive exactly once.
  record(&event);
  EXPECT_THAT(game.recorded, ElementsAre(&event));
}

}  // namespace

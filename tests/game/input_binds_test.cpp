// The key binds over a fake binds object laid out as the game lays out its own,
// with a recording action function that holds actions down as the game would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "fixtures/fake_binds.h"
#include "fixtures/fake_host.h"
#include "fixtures/held_call.h"
#include "game/game_context.h"
#include "game/hooks.h"
#include "game/input_binds.h"

namespace {

using namespace tsn::input_binds;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---------------------------------------------------------------------------
// Reading the slots.
// ---------------------------------------------------------------------------
TEST(ReadSlots, FillsEachSlotFromItsActionsBindRecord) {
  FakeBindsGame fake;
  // The fixture's functions are passed as plain pointers and carry no state of their own, so the
  // fake they act for is chosen through this global before each read.
  activeGame = &fake;
  fake.setGameDown(4, true);
  fake.hold(2, true);
  // A key can be bound in two places; holding the second one must count as much as holding the
  // first, which slot 9 checks against slot 2.
  fake.holdSecondChord(9);
  put(fake.records[6], kSecondValue, 7u);               // first value 0, second set: argument 1
  put(fake.records[7], kFirstValue, 1u);                // first value set: argument 0
  put(fake.records[7], kSecondValue, 1u);
  Slots slots;
  ASSERT_TRUE(readSlots(fake.object, &keyDown, slots));
  for (int slot = 0; slot < 15; ++slot) {
    SCOPED_TRACE(slot);
    const SlotValues& v = slots[static_cast<std::size_t>(slot)];
    EXPECT_EQ(v.record, fake.record(slot));
    EXPECT_TRUE(v.bound);
    EXPECT_EQ(v.gameDown, slot == 4);
    EXPECT_EQ(v.physicallyDown, slot == 2 || slot == 9);
    // The argument is 1 only when the first value is 0 and the second is not. Slot 6 has 0 and 7,
    // which gives 1; slot 7 has 1 and 1, which gives 0.
    EXPECT_EQ(v.argument, slot == 6 ? 1u : 0u);
  }
  EXPECT_EQ(slotAction(14), 110u);
  // Only 0 to 14 are skill slots; an index on either side gives action 0 and reads no table out of
  // range.
  EXPECT_EQ(slotAction(15), 0u);
  EXPECT_EQ(slotAction(-1), 0u);
}

TEST(ReadSlots, AKeyIsUnboundWhenUnknownFlaggedOrMissing) {
  FakeBindsGame fake;
  activeGame = &fake;
  fake.unbind(0);
  fake.setFlags(1, 0x1);
  fake.setFlags(2, 0x4);
  fake.setFlags(3, 0x8);
  fake.setFlags(4, 0x2);  // another flag leaves it bound
  fake.dropKeyRecord(5);
  fake.dropRecord(6);
  // Every key is held, so a slot that reads as not down can only be so because it is unbound.
  for (int slot = 0; slot < 7; ++slot) fake.hold(slot, true);
  Slots slots;
  // Unbound keys and missing records are ordinary states of single slots, so the read as a whole
  // still succeeds.
  ASSERT_TRUE(readSlots(fake.object, &keyDown, slots));
  // Slots 1 to 3 carry flags 0x1, 0x4 and 0x8, each of which unbinds a key by itself; 0x2 on slot
  // 4 does not.
  const std::array<bool, 7> bound = {false, false, false, false, true, false, false};
  for (int slot = 0; slot < 7; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(slots[static_cast<std::size_t>(slot)].bound, bound[static_cast<std::size_t>(slot)]);
    // An unbound key is never down, whatever the query says.
    EXPECT_EQ(slots[static_cast<std::size_t>(slot)].physicallyDown, bound[static_cast<std::size_t>(slot)]);
  }
  EXPECT_EQ(slots[6].record, nullptr);
}

TEST(ReadSlots, TheWalkStopsAfterCountUsedEntries) {
  FakeBindsGame fake;
  activeGame = &fake;
  // Only the used entries before slot 14's (at index 14 * 7 + 3 mod 32 = 5) are counted in.
  std::uint32_t before = 0;
  // Slot 14 sits at entry 5, since 14 * 7 + 3 = 101 and 101 - 96 = 5. The loop therefore counts
  // the used entries among 0 to 4.
  for (std::size_t e = 0; e < FakeBindsGame::entryOf(14); ++e) before += get<std::uint64_t>(fake.entries + e * kEntrySize, kEntryUsed) != 0;
  // With that count the walk has met all the entries it expects before it reaches entry 5, so slot
  // 14 stays without a record though its entry is there.
  put(fake.object, kTableCount, before);
  Slots slots;
  ASSERT_TRUE(readSlots(fake.object, &keyDown, slots));
  EXPECT_EQ(slots[14].record, nullptr);
}

struct NonsenseRow {
  const char* name;
  std::size_t offset;
  std::uint64_t value;
  // Width of the field in bytes. A 4-byte field must be written as such, since an 8-byte write
  // would also overwrite its neighbour.
  int size;
};

TEST(ReadSlots, BindsOutOfTheirLimitsReadAsNonsense) {
  // Each row breaks one limit and keeps the others: 24 is large enough for the 16 used entries but
  // no power of two, 8192 is a power of two but too large, and 33 is one more than the capacity of
  // 32.
  const NonsenseRow rows[] = {
      {"no capacity", kTableCapacity, 0, 4},
      {"capacity not a power of two", kTableCapacity, 24, 4},
      {"capacity above 4096", kTableCapacity, 8192, 4},
      {"more used than the capacity", kTableCount, 33, 4},
      {"entries missing", kTableEntries, 0, 8},
      {"more than 256 key codes", kKeyCodeCount, 257, 4},
      {"key codes missing", kKeyCodes, 0, 8},
  };
  for (const NonsenseRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fake for each row, so that one broken field cannot hide the effect of the next.
    FakeBindsGame fake;
    activeGame = &fake;
    if (row.size == 4) put(fake.object, row.offset, static_cast<std::uint32_t>(row.value));
    else put(fake.object, row.offset, row.value);
    Slots slots;
    EXPECT_FALSE(readSlots(fake.object, &keyDown, slots));
  }
  // An empty table without entries is sane.
  FakeBindsGame empty;
  // The entries pointer is needed only when something is counted in, so a count of 0 with a null
  // pointer must pass where the row above, with entries in use, fails.
  put(empty.object, kTableCount, 0u);
  put(empty.object, kTableEntries, std::uint64_t{0});
  Slots slots;
  EXPECT_TRUE(readSlots(empty.object, &keyDown, slots));
}

// ---------------------------------------------------------------------------
// Computing the actions.
// ---------------------------------------------------------------------------
struct Expected {
  int slot;
  bool down;
};

// One situation and the calls it must lead to. The lists hold slot numbers; governedBefore names
// the slots that were under a rule at the previous computation.
struct ComputeRow {
  const char* name;
  Rules rules;
  std::vector<int> keysDown;
  std::vector<int> gameDown;
  std::vector<int> unbound;
  std::vector<int> governedBefore;
  std::vector<Expected> expected;
};

// Each slot gets the address of its own byte as its record, so a test can tell from the pointer
// alone which slot an action was meant for.
std::array<std::uint8_t, 15> recordTokens;

Slots slotsFor(const ComputeRow& row) {
  Slots slots;
  for (int i = 0; i < 15; ++i) {
    SlotValues& v = slots[static_cast<std::size_t>(i)];
    v.record = &recordTokens[static_cast<std::size_t>(i)];
    const auto has = [i](const std::vector<int>& list) { return std::count(list.begin(), list.end(), i) > 0; };
    v.bound = !has(row.unbound);
    // Keeps the rule readSlots follows: an unbound key is never down. gameDown has no such tie,
    // because the game may still hold a skill whose key has since been unbound.
    v.physicallyDown = v.bound && has(row.keysDown);
    v.gameDown = has(row.gameDown);
  }
  return slots;
}

TEST(ComputeActions, RulesOverBoundAndUnboundSlotsAndHeldKeys) {
  // An action arises only where the wanted state differs from what the game holds. With 0 and 1
  // swapped and key 0 down, slot 1 is wanted down and the game has it up, so slot 1 is pressed;
  // once key 0 is up while the game still holds slot 1, it is let go. Unbound slots are never
  // pressed but can be let go, so that no skill stays stuck.
  const ComputeRow rows[] = {
      {"a slot under no rule is the game's own", {}, {2}, {}, {}, {}, {}},
      {"a blocked key presses nothing", {.blocked = {2}}, {2}, {}, {}, {}, {}},
      {"a block lets go of what the game held", {.blocked = {2}}, {}, {2}, {}, {}, {{2, false}}},
      {"a swapped key presses the other skill", {.swapped = {{0, 1}}}, {0}, {}, {}, {}, {{1, true}}},
      {"and the other key the first skill", {.swapped = {{0, 1}}}, {1}, {}, {}, {}, {{0, true}}},
      {"both swapped keys press both skills", {.swapped = {{0, 1}}}, {0, 1}, {}, {}, {}, {{0, true}, {1, true}}},
      {"a swap lets go of the skill when its key goes up", {.swapped = {{0, 1}}}, {}, {1}, {}, {}, {{1, false}}},
      {"a remap and a swap on one key: the remap wins",
       {.swapped = {{0, 1}}, .remapped = {{0, 5}}}, {0}, {}, {}, {}, {{5, true}}},
      {"a key swapped onto a blocked slot presses nothing",
       {.blocked = {1}, .swapped = {{0, 1}}}, {0}, {}, {}, {}, {}},
      {"a held slot is held down", {.held = {3}}, {}, {}, {}, {}, {{3, true}}},
      {"a held slot already down sends nothing", {.held = {3}}, {}, {3}, {}, {}, {}},
      {"a held slot whose key is unbound is never pressed", {.held = {3}}, {}, {}, {3}, {}, {}},
      {"an unbound slot is still let go", {.blocked = {3}}, {}, {3}, {3}, {}, {{3, false}}},
      {"a remap onto an unbound skill presses nothing", {.remapped = {{0, 4}}}, {0}, {}, {4}, {}, {}},
      {"a slot that left the rules gets the player's held key back", {}, {2}, {}, {}, {2}, {{2, true}}},
      {"a slot that left the rules is let go when its key is up", {}, {}, {2}, {}, {2}, {{2, false}}},
      {"a slot that left the rules and agrees sends nothing", {}, {2}, {2}, {}, {2}, {}},
  };
  for (const ComputeRow& row : rows) {
    SCOPED_TRACE(row.name);
    State state;
    state.rules = row.rules;
    // Stands in for an earlier computation, so that a single call can show what happens to a slot
    // that has just left the rules.
    for (int slot : row.governedBefore) state.governedBefore[static_cast<std::size_t>(slot)] = true;
    Slots slots = slotsFor(row);
    const std::vector<Action> actions = computeActions(state, slots, std::nullopt, 0);
    // Checked as an assertion because the loop below indexes the expected list by the number of
    // actions.
    ASSERT_EQ(actions.size(), row.expected.size());
    for (std::size_t k = 0; k < actions.size(); ++k) {
      EXPECT_EQ(actions[k].slot, row.expected[k].slot);
      EXPECT_EQ(actions[k].down, row.expected[k].down);
      EXPECT_EQ(actions[k].record, &recordTokens[static_cast<std::size_t>(row.expected[k].slot)]);
      // What was sent is what the game now holds.
      EXPECT_EQ(slots[static_cast<std::size_t>(actions[k].slot)].gameDown, row.expected[k].down);
    }
  }
}

TEST(ComputeActions, ASlotLeavingTheRulesIsPutBackOnceThenLeftAlone) {
  State state;
  state.rules.blocked = {2};
  ComputeRow row{"", {}, {2}, {}, {}, {}, {}};
  Slots slots = slotsFor(row);
  // Slot 2 is blocked and the game has it up, so nothing needs sending. The call still matters: it
  // marks the slot as governed for the next one.
  EXPECT_THAT(computeActions(state, slots, std::nullopt, 0), IsEmpty());

  state.rules = {};
  slots = slotsFor(row);
  const auto putBack = computeActions(state, slots, std::nullopt, 0);
  ASSERT_EQ(putBack.size(), 1u);
  // The key is still held and the game has the slot up, so leaving the block gives the player the
  // press back.
  EXPECT_TRUE(putBack[0].down);
  // From now on the player's key events are the game's own: nothing more is sent.
  row.keysDown = {};
  // Key up but game down is a mismatch that would be corrected if slot 2 still counted as
  // governed. No action shows that the mark was cleared by the put-back.
  row.gameDown = {2};
  slots = slotsFor(row);
  EXPECT_THAT(computeActions(state, slots, std::nullopt, 0), IsEmpty());
}

TEST(ComputeActions, ThePlayersCallLendsItsArgumentToItsOwnSlotOnly) {
  State state;
  state.rules.held = {4, 5};
  ComputeRow row{"", {}, {}, {}, {}, {}, {}};
  Slots slots = slotsFor(row);
  slots[5].argument = 1;
  // The player's call is for slot 4 with argument 1. It replaces that slot's own argument of 0 and
  // leaves slot 5 with what its record says.
  const auto actions = computeActions(state, slots, PlayerCall{4, 1}, 0);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].argument, 1u);  // the call's
  EXPECT_EQ(actions[1].argument, 1u);  // slot 5's own
  slots = slotsFor(row);
  // Starts from an empty state, so that nothing remembered from the first computation affects the
  // second.
  state = {};
  state.rules.held = {4};
  EXPECT_EQ(computeActions(state, slots, PlayerCall{4, 0}, 0).at(0).argument, 0u);
}

// ---------------------------------------------------------------------------
// The module, installed over the fake game.
// ---------------------------------------------------------------------------
// The game's event dispatch: a context whose dispatch object keeps the callbacks
// subscribed at its handler table.
struct FakeDispatch {
  // Only the pointer at offset 48 of the context is filled in. It leads to the dispatch object,
  // whose handler table starts 64 bytes in.
  alignas(8) std::uint8_t context[700] = {};
  alignas(8) std::uint8_t object[128] = {};
  std::set<std::pair<std::uint32_t, tsn::game::EventCallback>> subscribed;
  // A null pointer stands for a game whose dispatch is not there: nothing can then be subscribed,
  // nor a subscription withdrawn.
  void setDispatch(bool present) { put(context, 48, present ? address(object) : std::uint64_t{0}); }
};
FakeDispatch dispatch;

tsn::game::Context* dispatchContext() { return reinterpret_cast<tsn::game::Context*>(dispatch.context); }
void registerHandler(void* table, std::uint32_t id, tsn::game::EventCallback callback, std::uint64_t) {
  // Catches a wrong offset in the module, which would otherwise pass unnoticed, as the fake stores
  // subscriptions in its own set and not in the table.
  EXPECT_EQ(table, dispatch.object + 64);
  dispatch.subscribed.insert({id, callback});
}
void unregisterHandler(void* table, std::uint32_t id, tsn::game::EventCallback callback) {
  EXPECT_EQ(table, dispatch.object + 64);
  dispatch.subscribed.erase({id, callback});
}
// The module reaches the game's context and its subscribe and unsubscribe functions only through
// this source, so swapping it puts the fake in the game's place.
const tsn::game::Source kDispatchSource{&dispatchContext, &registerHandler, &unregisterHandler};

class InputBindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    dispatch.subscribed.clear();
    dispatch.setDispatch(true);
    // Set before the unload below, which needs the source to withdraw whatever is still
    // subscribed.
    tsn::game::setSource(&kDispatchSource);
    unloadWhileTicking();  // no rule or press left from another test
    activeGame = &fake_;
    // Starting at 5 s makes the times in the expected lists read as 5'000 ms and up.
    clockNs = 5'000'000'000;
    setClock(&fakeNow);
    // Cleared after the unload, since ending leftover presses may itself have added entries.
    sent.clear();
    hookCalls.clear();
    infoLines.clear();
    errorLines.clear();
    createSucceeds = enableSucceeds = bindsFound = actionFound = true;
    // A first byte that is no jump, so the inline-hook rule lets the target be hooked.
    actionTarget[0] = 0x48;
  }
  void TearDown() override {
    // Runs before the source is taken away, as the subscriptions are withdrawn through it, and
    // before the clock is reset, as presses still under way end by the fake time.
    unloadWhileTicking();
    tsn::game::setSource(nullptr);
    setClock(nullptr);
    tsn::log::end();
  }

  // The game goes on ticking while the host's thread unloads, as it does.
  static void unloadWhileTicking() {
    std::atomic<bool> done{false};
    // unload blocks until the presses have run out, and they advance only on ticks. It therefore
    // gets its own thread, while this one plays the game and moves the time on by 10 ms a tick; on
    // one thread both would wait for each other.
    std::thread host([&done] {
      unload();
      done.store(true);
    });
    while (!done.load()) {
      actionTick();
      clockNs += 10'000'000;
      std::this_thread::yield();
    }
    host.join();
  }

  void installFake() { install(kLookup, kOps, &recordInfo, &recordError); }
  // Ticks every 10 ms for the given time, starting now.
  void tickFor(std::int64_t ms) {
    // Ticks first and advances afterwards, so the first tick falls on the current time:
    // tickFor(600) from 5'000 ticks at 5'000, 5'010 and so on up to 5'590.
    for (std::int64_t t = 0; t < ms; t += 10) {
      actionTick();
      clockNs += 10'000'000;
    }
  }
  FakeBindsGame fake_;
};

TEST_F(InputBindsTest, APressIsHeld100MsAndPressesOfOneSlotStart250MsApart) {
  installFake();
  queuePress(2);
  queuePress(2);
  // A queued press takes hold of its slot only when a tick starts it.
  EXPECT_FALSE(isGoverned(2));  // queued, not running yet
  tickFor(600);
  // The first press goes down at 5'000 and up 100 ms later. The second is measured from the start
  // of the first, not from its end, so it begins at 5'000 + 250 and ends at 5'350.
  EXPECT_THAT(sent, ElementsAre(Sent{2, true, 0, 5'000}, Sent{2, false, 0, 5'100}, Sent{2, true, 0, 5'250},
                                Sent{2, false, 0, 5'350}));
  EXPECT_FALSE(isGoverned(2));
}

TEST_F(InputBindsTest, APressOfASlotTheGameHoldsLetsGoFirst) {
  installFake();
  // The game sees no new press on a skill it already has down, so the slot must go up before it
  // can go down.
  fake_.setGameDown(3, true);
  queuePress(3);
  tickFor(200);
  // Letting go takes a tick of its own, and the 100 ms run from the press at 5'010, not from the
  // release at 5'000.
  EXPECT_THAT(sent, ElementsAre(Sent{3, false, 0, 5'000}, Sent{3, true, 0, 5'010}, Sent{3, false, 0, 5'110}));
}

TEST_F(InputBindsTest, PressesOfDifferentSlotsRunSideBySide) {
  installFake();
  queuePress(3);
  queuePress(5);
  tickFor(150);
  // The 250 ms gap applies within one slot, so slot 5 need not wait for slot 3.
  EXPECT_THAT(sent, ElementsAre(Sent{3, true, 0, 5'000}, Sent{5, true, 0, 5'000}, Sent{3, false, 0, 5'100},
                                Sent{5, false, 0, 5'100}));
}

TEST_F(InputBindsTest, APressThatCanNeverStartIsDroppedAndTheSlotFreed) {
  struct Row {
    const char* name;
    void (*breakSlot)(FakeBindsGame&);
  };
  const Row rows[] = {
      {"unbound key", [](FakeBindsGame& g) { g.unbind(6); }},
      {"flagged key", [](FakeBindsGame& g) { g.setFlags(6, 0x4); }},
      {"no key record", [](FakeBindsGame& g) { g.dropKeyRecord(6); }},
      {"no bind record", [](FakeBindsGame& g) { g.dropRecord(6); }},
  };
  installFake();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Repairs what the previous row broke, leaving one defect at a time.
    fake_.reset();
    row.breakSlot(fake_);
    sent.clear();
    tsn::testing::fakeHost().lines.clear();
    queuePress(6);
    // The second press shows that a dropped one does not block the queue behind it.
    queuePress(6);
    actionTick();
    EXPECT_FALSE(isGoverned(6));
    // 300 ms is past the 250 ms gap, so the second press is due on the next tick.
    clockNs += 300'000'000;
    actionTick();  // the second one's turn: dropped too
    EXPECT_FALSE(isGoverned(6));
    EXPECT_THAT(sent, IsEmpty());
    const auto texts = tsn::testing::fakeHost().texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("a press of slot 6 is dropped") != std::string::npos; }),
              2);
    // Lets the gap after the second dropped press pass too, so that the next row's first press is
    // due at once.
    clockNs += 300'000'000;
  }
  // Bound again, the slot's next press runs.
  fake_.reset();
  queuePress(6);
  actionTick();
  // Each of the four rows moved the clock by 600 ms, so this press starts at 7'400 ms; it is taken
  // from the clock so that adding a row does not break it.
  EXPECT_THAT(sent, ElementsAre(Sent{6, true, 0, clockNs / 1'000'000}));
}

TEST_F(InputBindsTest, PressesOfNoSkillSlotAreRefused) {
  installFake();
  // 15 and -1 lie just outside the slots 0 to 14.
  queuePress(15);
  queuePress(-1);
  tickFor(50);
  EXPECT_THAT(sent, IsEmpty());
  for (int slot = 0; slot < 15; ++slot) EXPECT_FALSE(isGoverned(slot));
}

TEST_F(InputBindsTest, ThePressLogKeepsTheLast16SlotsPressed) {
  installFake();
  std::vector<int> pressed;
  for (int n = 0; n < 20; ++n) {
    // Steps of 4 modulo 15 visit all fifteen slots before one repeats: 0, 4, 8, 12, 1 and so on.
    // Neighbouring presses are thus of different slots.
    const int slot = (n * 4) % 15;
    pressed.push_back(slot);
    fake_.hold(slot, true);
    actionTick();
    actionTick();  // held across ticks: one press
    fake_.hold(slot, false);
    // A tick with the key up is needed for the next hold of that slot to count as a new press.
    actionTick();
  }
  // Presses 4 to 19 remain, and the first and last of them are both slot 1 (16 mod 15 and 76 mod
  // 15), so the log keeps repeats and is no set of slots.
  EXPECT_THAT(takePressLog(), ElementsAreArray(pressed.end() - 16, pressed.end()));
  EXPECT_THAT(takePressLog(), IsEmpty());
  EXPECT_THAT(sent, IsEmpty());  // the player's own keys are never driven
}

TEST_F(InputBindsTest, TheDetourPassesUngovernedCallsAndReplacesGovernedOnes) {
  installFake();
  // Slot 2 is blocked and slots 0 and 1 are swapped; slot 7 stays free of rules.
  setRules({2}, {{0, 1}}, {}, {});
  put(fake_.records[1], kSecondValue, 1u);  // slot 1's own argument: 1

  // A slot under no rule: the player's call reaches the game, with its result.
  fake_.hold(7, true);
  // 0x5EED is what the fake game's action function returns, so getting it back shows that the call
  // went through and its result was not replaced.
  EXPECT_EQ(actionDetour(fake_.record(7), 1, 0), 0x5EEDu);
  EXPECT_THAT(sent, ElementsAre(Sent{7, true, 0, 5'000}));
  sent.clear();

  // A blocked key: withheld.
  fake_.hold(2, true);
  actionDetour(fake_.record(2), 1, 0);
  EXPECT_THAT(sent, IsEmpty());

  // A swapped key: its own call withheld, the other skill pressed with its own argument.
  fake_.hold(0, true);
  actionDetour(fake_.record(0), 1, 0);
  // The argument is 1 because it comes from slot 1's record; the player's call carried 0 and was
  // meant for slot 0.
  EXPECT_THAT(sent, ElementsAre(Sent{1, true, 1, 5'000}));
  sent.clear();
  fake_.hold(0, false);
  // The detour works from the state of the keys, so the release has to be set on the fake before
  // the call that reports it.
  actionDetour(fake_.record(0), 0, 0);
  EXPECT_THAT(sent, ElementsAre(Sent{1, false, 1, 5'000}));
  sent.clear();

  // A record the slots do not know passes untouched.
  EXPECT_EQ(actionDetour(fake_.stray, 1, 3), 0x5EEDu);
  // The slot reads -1 as the record belongs to no skill, and the argument 3 arrives as it was
  // given.
  EXPECT_THAT(sent, ElementsAre(Sent{-1, true, 3, 5'000}));
  // The log names the key that went down, before any rule: the blocked 2 is in it, and the swapped
  // press counts as 0 and not as the skill 1 it caused.
  EXPECT_THAT(takePressLog(), ElementsAre(7, 2, 0));
}

TEST_F(InputBindsTest, AHeldSlotsOwnCallGivesItsArgument) {
  installFake();
  setRules({}, {}, {4}, {});
  fake_.hold(4, true);
  // The player's call says up with argument 1. The held rule turns it into a press, yet the
  // argument of the call is kept because it is for the same slot.
  actionDetour(fake_.record(4), 0, 1);
  EXPECT_THAT(sent, ElementsAre(Sent{4, true, 1, 5'000}));
}

TEST_F(InputBindsTest, RulesLeavingPutTheSlotsBackOnTheNextTick) {
  installFake();
  setRules({}, {}, {8}, {});
  actionTick();
  EXPECT_TRUE(fake_.gameDown(8));
  setRules({}, {}, {}, {});
  actionTick();
  // The second tick must add nothing: the slot was put back on the first and is the game's own
  // again.
  actionTick();
  // Both times are 5'000 because the test never moves the clock; only the ticks separate the two
  // calls.
  EXPECT_THAT(sent, ElementsAre(Sent{8, true, 0, 5'000}, Sent{8, false, 0, 5'000}));
}

// One way for the installation to fail, with all it must leave behind: the lines in both logs, the
// status and the calls made to the hook engine.
struct InstallRow {
  const char* name;
  void (*arrange)(FakeBindsGame&);
  std::vector<std::string> info;
  std::vector<std::string> errors;
  std::string status;
  std::vector<std::string> hookCalls;
};

TEST_F(InputBindsTest, InstallSaysWhatWillNotWork) {
  const std::string finding = "input binds: finding the client's binds";
  const std::string holds = "input binds: the client holds 16 actions of 32 slots, allocated";
  const std::string detouring = "input binds: detouring the actions";
  const std::string loaded = "input binds: loaded";
  const std::string unchanged = ", so the player's input will not be changed.";
  // Each row stops at a later step than the one before, so its lists show how far the installation
  // came. The detour is attempted only once the binds have read as sane, and the closing loaded
  // line is written in every case.
  const InstallRow rows[] = {
      {"no binds", [](FakeBindsGame&) { bindsFound = false; }, {finding, loaded},
       {"The game's key binds could not be found" + unchanged}, "not loaded", {}},
      {"binds out of limits", [](FakeBindsGame& g) { put(g.object, kTableCapacity, 24u); },
       {finding, "input binds: the client holds 16 actions of 24 slots, allocated", loaded},
       {"The game's key binds read as nonsense" + unchanged}, "not loaded", {}},
      {"no action function", [](FakeBindsGame&) { actionFound = false; },
       {finding, holds, detouring, "input binds: actions signature not found", loaded},
       {"The game's actions could not be detoured (signature not found)" + unchanged}, "signature not found", {}},
      {"another addon's jump", [](FakeBindsGame&) { actionTarget[0] = 0xE9; },
       {finding, holds, detouring, "input binds: actions held by another addon", loaded},
       {"The game's actions could not be detoured (held by another addon)" + unchanged}, "held by another addon",
       {}},
      {"create refused", [](FakeBindsGame&) { createSucceeds = false; },
       {finding, holds, detouring, "input binds: actions MinHook.Create failed", loaded},
       {"The game's actions could not be detoured (MinHook.Create failed)" + unchanged}, "MinHook.Create failed",
       {"create"}},
      {"enable refused", [](FakeBindsGame&) { enableSucceeds = false; },
       {finding, holds, detouring, "input binds: actions MinHook.Enable failed", loaded},
       {"The game's actions could not be detoured (MinHook.Enable failed)" + unchanged}, "MinHook.Enable failed",
       {"create", "enable", "remove"}},
  };
  for (const InstallRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeBindsGame fresh;
    activeGame = &fresh;
    // Puts every switch back to success before the row flips its own, as the switches are globals
    // that outlive a row.
    createSucceeds = enableSucceeds = bindsFound = actionFound = true;
    actionTarget[0] = 0x48;
    infoLines.clear();
    errorLines.clear();
    hookCalls.clear();
    row.arrange(fresh);
    installFake();
    EXPECT_EQ(infoLines, row.info);
    EXPECT_EQ(errorLines, row.errors);
    EXPECT_EQ(status(), row.status);
    EXPECT_EQ(hookCalls, row.hookCalls);
    // Nothing governs: a blocked key still reaches the game, a press presses nothing.
    setRules({2}, {}, {}, {});
    // The queued press must neither run nor hold up the unload below, though nothing will ever
    // tick it in earnest.
    queuePress(3);
    actionTick();
    EXPECT_THAT(sent, IsEmpty());
    // Without a working detour the tick is not subscribed either, so a failed installation leaves
    // nothing for the game to call.
    EXPECT_THAT(dispatch.subscribed, IsEmpty());
    unloadWhileTicking();
    EXPECT_EQ(status(), "not loaded");
  }
  // The row's own fake is gone by now, and the teardown still ticks, so the pointer must go back
  // to the fixture's.
  activeGame = &fake_;
}

TEST_F(InputBindsTest, HookedAndSubscribedTheDetourGoverns) {
  installFake();
  EXPECT_EQ(status(), "hooked");
  EXPECT_THAT(infoLines, Contains("input binds: actions hooked"));
  EXPECT_THAT(errorLines, IsEmpty());
  EXPECT_THAT(hookCalls, ElementsAre("create", "enable"));
  // Event 2 drives the tick and event 7 takes the subscriptions out again. The set orders its
  // pairs by event number, so the order here says nothing about which was subscribed first.
  EXPECT_THAT(dispatch.subscribed, ElementsAre(std::pair{2u, &actionTick}, std::pair{7u, &dropHandler}));
  setRules({2}, {}, {}, {});
  EXPECT_TRUE(isGoverned(2));
  fake_.hold(2, true);
  actionDetour(fake_.record(2), 1, 0);
  EXPECT_THAT(sent, IsEmpty());
}

TEST_F(InputBindsTest, UnloadLetsPressesEndAndPutsGovernedSlotsBack) {
  installFake();
  setRules({}, {}, {8}, {});
  queuePress(3);
  queuePress(3);
  // One tick starts the first press of slot 3 and presses the held slot 8; the second press of
  // slot 3 is still queued when the unload begins.
  actionTick();
  ASSERT_THAT(sent, ElementsAre(Sent{3, true, 0, 5'000}, Sent{8, true, 0, 5'000}));
  unloadWhileTicking();
  // The held slot let go, and both presses ran their course, 250 ms apart.
  EXPECT_FALSE(fake_.gameDown(3));
  EXPECT_FALSE(fake_.gameDown(8));
  // Slot 8's release falls among the presses of slot 3, so the two slots are checked apart.
  std::vector<Sent> ofThree;
  std::copy_if(sent.begin(), sent.end(), std::back_inserter(ofThree), [](const Sent& s) { return s.slot == 3; });
  EXPECT_THAT(ofThree, ElementsAre(Sent{3, true, 0, 5'000}, Sent{3, false, 0, 5'100}, Sent{3, true, 0, 5'250},
                                   Sent{3, false, 0, 5'350}));
  // Exactly one release: the unload puts the slot back once and does not repeat it on the ticks
  // that follow.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.slot == 8 && !s.down; }), 1);
  // The hook goes only after the presses have ended, because they are sent through the function it
  // leads to.
  EXPECT_THAT(hookCalls, ElementsAre("create", "enable", "disable", "remove"));
  EXPECT_THAT(dispatch.subscribed, IsEmpty());
  EXPECT_EQ(status(), "not loaded");
  EXPECT_FALSE(isGoverned(8));
  // Unloaded, the detour passes every call on.
  sent.clear();
  EXPECT_EQ(actionDetour(fake_.record(8), 1, 0), 0u);
}

TEST_F(InputBindsTest, TheWithdrawEventTakesBothSubscriptionsOut) {
  installFake();
  dropHandler();
  EXPECT_THAT(dispatch.subscribed, IsEmpty());
  // A marker that the module never subscribed. It lets the final count of 1 show that the second
  // withdrawal and the unload neither removed nor added anything.
  dispatch.subscribed.insert({99, nullptr});
  dropHandler();  // once only
  unload();       // nothing subscribed: no wait for ticks, nothing withdrawn again
  EXPECT_EQ(dispatch.subscribed.size(), 1u);
}

TEST_F(InputBindsTest, WithoutTheGamesTickOnlyTheDetourGoverns) {
  // Must be arranged before the installation, which looks for the dispatch in order to subscribe
  // its tick.
  dispatch.setDispatch(false);
  installFake();
  EXPECT_THAT(errorLines, ElementsAre("The game's tick could not be reached, so no action will be pressed for "
                                      "the player, nor what they already hold changed."));
  EXPECT_EQ(status(), "hooked");
  setRules({2}, {}, {}, {});
  fake_.hold(2, true);
  // 0 is the detour's own answer for a withheld call; the game would have returned 0x5EED.
  EXPECT_EQ(actionDetour(fake_.record(2), 1, 0), 0u);
  EXPECT_THAT(sent, IsEmpty());
}

// Reported once per process: the only test here that breaks the table on a tick.
TEST_F(InputBindsTest, SlotsReadAsNonsenseOnATickAreReportedOnceBySetRules) {
  installFake();
  errorLines.clear();
  // Sets rules while the binds are still sound, to show that the report needs a failed read and
  // not merely a call to setRules.
  setRules({}, {}, {}, {});
  EXPECT_THAT(errorLines, Not(Contains(HasSubstr("read as nonsense"))));
  queuePress(2);
  // 40 used entries in a table of 32 break the limit, so the read on the next tick fails.
  put(fake_.object, kTableCount, 40u);
  actionTick();
  EXPECT_THAT(sent, IsEmpty());  // nothing changed on that tick
  // The tick only notes the failure, and the next setRules writes the error. The second call must
  // stay silent, which is why exactly one line is expected.
  setRules({1}, {}, {}, {});
  setRules({1}, {}, {}, {});
  EXPECT_THAT(errorLines, ElementsAre("The game's actions read as nonsense, so the player's input will not be changed."));
  put(fake_.object, kTableCount, 16u);  // readable again, the queued press can run before unload
}

// ---------------------------------------------------------------------------
// Unload while the game is inside the detour, and a tick the game keeps.
// ---------------------------------------------------------------------------
constexpr tsn::host::HookOps kNotingOps = notingOps<kOps>();

TEST_F(InputBindsTest, ACallInsideTheDetourAtUnloadIsWaitedForBeforeTheHookIsRemoved) {
  // The cases differ in whether the held call returns while the unload is still waiting. If it
  // does, the hook is removed; if it does not, the hook stays and the module is pinned.
  for (const auto& c : tsn::testing::kTakeOutCases) {
    SCOPED_TRACE(c.name);
    errorLines.clear();
    dispatch.setDispatch(false);  // no tick: unload has no presses to wait for
    callOrder.clear();
    install(kLookup, kNotingOps, &recordInfo, &recordError);
    // Runs inside the fake game's action function, so the call is stopped beyond the trampoline
    // with the detour still on its stack. That is the moment when removing the hook would pull
    // code from under it.
    insideGameAction = [] { heldCall.holdHere(); };
    std::uint64_t answer = 0;
    const int pinsBefore = tsn::hooks::pinCount();
    // The first function makes the call that gets held, and the second unloads while it is held.
    heldCall.takeOutDuring([&] { answer = actionDetour(fake_.record(3), 1, 0); }, [] { unload(); },
                           c.returnsWithinTheWait);
    // Taken out again, so that later calls to the game's action are not held as well.
    insideGameAction = nullptr;

    // The game's own answer, through a trampoline that was still there.
    EXPECT_EQ(answer, 0x5EEDu);
    EXPECT_THAT(callOrder.list(), ElementsAreArray(c.order));
    // Pins add up over the process and are never expected to fall, so each case compares with the
    // count taken just before it.
    EXPECT_EQ(tsn::hooks::pinCount() > pinsBefore, c.pinned);
    const auto notTakenOut = HasSubstr("the action detour could not be taken out");
    if (c.pinned) {
      EXPECT_THAT(errorLines, Contains(notTakenOut));
    } else {
      EXPECT_THAT(errorLines, Not(Contains(notTakenOut)));
    }
  }
}

TEST_F(InputBindsTest, AWithdrawalTheGameRefusesIsReportedPinsTheModuleAndLeavesTheTickIdle) {
  installFake();
  ASSERT_EQ(dispatch.subscribed.size(), 2u);
  // The subscriptions were made while the dispatch was there, so the game still holds both
  // callbacks, but the module has no way left to reach the table.
  dispatch.setDispatch(false);  // the game's dispatch is gone: nothing can be withdrawn
  const int pinsBefore = tsn::hooks::pinCount();
  unloadWhileTicking();
  EXPECT_THAT(errorLines, Contains("input binds: the game's tick could not be withdrawn, so this DLL stays "
                                   "loaded, and its file cannot be replaced, until the game closes."));
  // The game will go on calling the tick, so its code must stay in memory: unloading the module
  // would leave the game a pointer to nothing.
  EXPECT_GT(tsn::hooks::pinCount(), pinsBefore);
  // The game still calls the tick it holds: it changes nothing.
  setRules({}, {}, {3}, {});
  sent.clear();
  actionTick();
  EXPECT_THAT(sent, IsEmpty());
  // Cleared by hand, since the module could not withdraw these entries itself.
  dispatch.subscribed.clear();
}

}  // namespace

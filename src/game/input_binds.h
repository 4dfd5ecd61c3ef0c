#pragma once
// The player's skill keys: read from the game's key-binds object, governed through
// a detour of the game's action function, and pressed for the player on the
// game's tick. Fifteen skill slots stand for fifteen of the game's actions; the
// encounters' rules (through the input hold) say what the game should see for each.
//
// Threads: the tick and the detour run on the game's threads; setRules, queuePress
// and takePressLog on the render thread; install and unload on the host's thread.
// One mutex guards rules, presses, per-slot state and the press log, held only
// while computing: the game's function is always called outside it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/log.h"

namespace tsn::input_binds {

inline constexpr int kSlotCount = 15;
// The action id the game's key-binds table is keyed by; 0 for anything but 0..14.
std::uint32_t slotAction(int slot);
constexpr bool isSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

using SlotPair = std::pair<int, int>;

// ---------------------------------------------------------------------------
// The game's objects, as read (outside formats).
// ---------------------------------------------------------------------------
namespace layout {

// The key-binds object, read from its start up to the key-code count.
struct ActionTable {
  std::uint32_t capacity;
  std::uint32_t count;  // used entries
  std::uint64_t entries;
};
static_assert(sizeof(ActionTable) == 16);
static_assert(offsetof(ActionTable, count) == 4 && offsetof(ActionTable, entries) == 8);

struct BindsObject {
  std::uint8_t unknown0[0x50];
  ActionTable actions;  // 0x50
  std::uint8_t unknown60[0xB0];
  std::uint64_t keyCodes;  // 0x110: unsigned 32-bit key codes
  std::uint32_t unknown118;
  std::uint32_t keyCodeCount;  // 0x11C
};
static_assert(sizeof(BindsObject) == 0x120);
static_assert(offsetof(BindsObject, actions) == 0x50);
static_assert(offsetof(BindsObject, keyCodes) == 0x110);
static_assert(offsetof(BindsObject, keyCodeCount) == 0x11C);

struct ActionEntry {
  std::uint32_t actionId;
  std::uint32_t unknown4;
  std::uint64_t record;  // the bind record
  std::uint64_t used;    // non-zero for a used entry
};
static_assert(sizeof(ActionEntry) == 24);
static_assert(offsetof(ActionEntry, record) == 8 && offsetof(ActionEntry, used) == 16);

struct BindRecord {
  std::uint8_t unknown0[8];
  std::uint64_t keyRecord;  // 0x08
  std::uint8_t firstChord[0x20];  // 0x10: handed to the key-down query by address
  std::uint32_t firstValue;  // 0x30
  std::uint8_t unknown34[0x2C];
  std::uint8_t secondChord[0x20];  // 0x60
  std::uint32_t secondValue;  // 0x80
  std::uint8_t unknown84[0x2C];
  std::uint8_t state;  // 0xB0: bit 0 while the game holds the action down
};
static_assert(offsetof(BindRecord, keyRecord) == 0x08);
static_assert(offsetof(BindRecord, firstChord) == 0x10);
static_assert(offsetof(BindRecord, firstValue) == 0x30);
static_assert(offsetof(BindRecord, secondChord) == 0x60);
static_assert(offsetof(BindRecord, secondValue) == 0x80);
static_assert(offsetof(BindRecord, state) == 0xB0);
// Only this much of a record is read: the game's record ends somewhere after it.
inline constexpr std::size_t kBindRecordRead = offsetof(BindRecord, state) + 1;

struct KeyRecord {
  std::uint8_t unknown0[0x30];
  std::uint32_t keyCode;  // 0x30
  std::uint32_t unknown34;
  std::uint32_t flags;  // 0x38
};
static_assert(sizeof(KeyRecord) == 0x3C);
static_assert(offsetof(KeyRecord, keyCode) == 0x30 && offsetof(KeyRecord, flags) == 0x38);
// A key record with any of these flags does not press its action.
inline constexpr std::uint32_t kUnboundFlags = 0x1 | 0x4 | 0x8;

inline constexpr std::uint32_t kMaxActionCapacity = 4096;
inline constexpr std::uint32_t kMaxKeyCodes = 256;

}  // namespace layout

// The game's action function: (bind record, down 0 or 1, argument). Its result is
// passed back to the game's caller untouched.
using ActionCall = std::uint64_t (*)(void* record, std::uint32_t down, std::uint32_t argument);
// The game's key-down query: (binds object, chord) → non-zero while the chord is down.
using KeyDownCall = std::uint32_t (*)(void* binds, const void* chord);

// One slot as the game shows it now.
struct SlotValues {
  void* record = nullptr;  // null: the game's table has no bind for the slot's action
  bool gameDown = false;
  bool bound = false;
  bool physicallyDown = false;
  std::uint32_t argument = 0;
};
using Slots = std::array<SlotValues, kSlotCount>;

// The table is sane: a power-of-two capacity of at most 4096, count within it,
// entries present unless there are none.
bool isSane(const layout::ActionTable& table);
// False when the binds read as nonsense (table or key-code array out of limits).
bool readSlots(void* binds, KeyDownCall keyDown, Slots& slots);

// ---------------------------------------------------------------------------
// The computation, on a state of its own (the module keeps one under its mutex).
// ---------------------------------------------------------------------------
struct Rules {
  std::vector<int> blocked{};
  std::vector<SlotPair> swapped{};
  std::vector<int> held{};
  std::vector<SlotPair> remapped{};  // (from, to)
};

struct RunningPress {
  int slot = 0;
  std::int64_t downSentNs = 0;  // steady clock, set when it starts
  bool started = false;
};

struct State {
  Rules rules;
  std::deque<int> queue;
  std::vector<RunningPress> running;
  std::array<std::int64_t, kSlotCount> lastPressStart{};
  std::array<bool, kSlotCount> governedBefore{};
  std::array<bool, kSlotCount> physicallyDownBefore{};
  std::vector<int> pressLog;  // the last kPressLogSize slots the player pressed
};

inline constexpr std::int64_t kPressSpacingNs = 250'000'000;
inline constexpr std::int64_t kPressHoldNs = 100'000'000;
inline constexpr std::size_t kPressLogSize = 16;

// One change for the game's action function.
struct Action {
  int slot = 0;
  void* record = nullptr;
  bool down = false;
  std::uint32_t argument = 0;
};

// The player's own call, seen by the detour.
struct PlayerCall {
  int slot = 0;
  std::uint32_t argument = 0;
};

bool isGoverned(const State& state, int slot);
// The changes to send, in slot order. Updates slots' gameDown to what was sent.
std::vector<Action> computeActions(State& state, Slots& slots, std::optional<PlayerCall> call,
                                   std::int64_t nowNs);
void startQueuedPresses(State& state, std::int64_t nowNs);
void logPlayerPresses(State& state, const Slots& slots);
// Drops the presses that could never send their down: the slot has no bind
// record, or its key is unbound or flagged. (A press whose action the game
// already holds sends an up first; that one can still start.)
void dropUnpressable(State& state, const Slots& slots);
// What a tick does under the mutex: ends presses held their 100 ms, starts
// queued ones, logs the player's presses and computes the changes.
std::vector<Action> tickActions(State& state, Slots& slots, std::int64_t nowNs);

// ---------------------------------------------------------------------------
// The module.
// ---------------------------------------------------------------------------

// Where install finds the game. The DLL's lookup resolves the game's signatures;
// a test hands objects and functions of its own.
struct Lookup {
  void* (*bindsObject)() = nullptr;
  void* (*actionFunction)() = nullptr;
  KeyDownCall (*keyDownQuery)() = nullptr;
};
Lookup gameLookup();

void install(const host::HookOps& hooks, log::LogFunction info, log::LogFunction error);
void install(const Lookup& lookup, const host::HookOps& hooks, log::LogFunction info,
             log::LogFunction error);
void unload();
// "not loaded", "signature not found" or the inline hook's status.
std::string status();

void setRules(std::vector<int> blocked, std::vector<SlotPair> swapped, std::vector<int> held,
              std::vector<SlotPair> remapped);
void queuePress(int slot);
std::vector<int> takePressLog();
bool isGoverned(int slot);

// The detour installed over the game's action function.
std::uint64_t actionDetour(void* record, std::uint32_t down, std::uint32_t argument);
// The game's tick (event 2) and the withdraw event (7), on the game's thread.
std::uint64_t actionTick();
std::uint64_t dropHandler();

// The clock the tick and the detour read (steady clock, nanoseconds); null puts
// the steady clock back. For tests.
void setClock(std::int64_t (*now)());

}  // namespace tsn::input_binds

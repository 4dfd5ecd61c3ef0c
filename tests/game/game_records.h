#pragma once
// Synthetic game objects for the readers of characters, squad and gadgets: each
// holds the game's layout in `bytes` (its first word the virtual table), written
// at the game's offsets, and after it what the test's slot functions answer. A
// FakeGame hands them to the readers while it lives.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "game/game_objects.h"
#include "game/squad.h"

namespace tsn::testing {

struct VirtualTable {
  std::array<void*, 96> slots{};
  template <typename Function>
  void set(int index, Function function) {
    slots[static_cast<std::size_t>(index)] = std::bit_cast<void*>(function);
  }
};

template <std::size_t Size>
struct Bytes {
  alignas(8) std::array<unsigned char, Size> bytes{};

  template <typename T>
  void put(std::size_t offset, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
  template <typename T>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  void setTable(const VirtualTable& table) { put<const void*>(0, table.slots.data()); }
  void* address() { return bytes.data(); }
};

struct Xyz {
  float x, y, z;
};
struct Xyzw {
  float x, y, z;
  std::uint32_t w;
};
struct Quaternion {
  float x, y, z, w;
};

// Agent: kind at 0x08, id at 0x0C, owner at 0x10, movement object at 0x50,
// movement byte at 0x1B8 (4 jumping, 5 falling); slot 4 its movement kind, slot
// 58 its position, slot 59 its facing.
struct FakeAgent : Bytes<0x1C0> {
  Xyz position{0.0f, 0.0f, 0.0f};
  Xyz facing{1.0f, 0.0f, 0.0f};
  std::int32_t movementKind = 0;

  explicit FakeAgent(std::uint32_t id);
  void setGadget(void* owner) { put<std::uint32_t>(0x08, 10), put<void*>(0x10, owner); }
  void setMovement(void* movement) { put<void*>(0x50, movement); }
  void setMovementByte(std::uint8_t movement) { put<std::uint8_t>(0x1B8, movement); }
};

// Character: agent handle at 0x08, species record at 0xA8, effects at 0xD0, flag
// byte 0x178, state word 0x188, attitude 0x18C, flag word 0x190, health record at 0x3E8 (current at 0x0C, maximum
// at 0x10); slot 19 its action object, slot 50 its agent id.
struct FakeCharacter : Bytes<0x400> {
  FakeAgent agent;
  std::uint32_t slotAgentId;
  void* actionObject = nullptr;
  bool agentAnswers = true;  // false: the handle is there but gives no agent
  Bytes<0x30> speciesRecord;
  Bytes<0x20> healthRecord;

  explicit FakeCharacter(std::uint32_t id);
  void dropAgentHandle() { put<void*>(0x08, nullptr); }
  void setSpecies(std::uint32_t species);
  void setInCombat(bool inCombat) { put<std::uint8_t>(0x178, inCombat ? 0x20 : 0x00); }
  void setState(std::uint32_t state) { put<std::uint32_t>(0x188, state); }
  void setAttitude(std::int32_t attitude) { put<std::int32_t>(0x18C, attitude); }
  void setFlags(std::uint64_t flags) { put<std::uint64_t>(0x190, flags); }
  void setEffects(void* table) { put<void*>(0xD0, table); }
  void setHealth(float current, float maximum) {
    healthRecord.put<float>(0x0C, current);
    healthRecord.put<float>(0x10, maximum);
    put<void*>(0x3E8, healthRecord.address());
  }
};

// Player: slot 16 its character, its account id at 0x78.
struct FakePlayer : Bytes<0x90> {
  FakeCharacter* character = nullptr;
  explicit FakePlayer(FakeCharacter* character, std::array<std::uint32_t, 4> account = {});
};

// Character list: slot 13 the own character; characters at 0x60 / 0x6C, players at 0x80 / 0x8C.
struct FakeCharacterList : Bytes<0x90> {
  FakeCharacter* own = nullptr;
  std::vector<void*> characters;
  std::vector<void*> players;

  FakeCharacterList();
  // Writes the arrays' addresses and counts; call after changing them.
  void publish();
};

// The action object holds two action records at 0x28 and 0x30; a record has its
// state at 0x10 (108 the dodge roll, 120 using a skill), its skill definition at
// 0x78 (skill id at 0x28) and two times at 0x98 and 0xF0. Hand `object` to a
// character's actionObject.
struct FakeActions {
  Bytes<0x40> object;
  Bytes<0x100> records[2];
  Bytes<0x30> skills[2];

  FakeActions() {
    for (int i = 0; i < 2; ++i) records[i].put<void*>(0x78, skills[i].address());
  }
  void use(int index, std::uint32_t state, std::uint32_t skillId = 0, std::uint32_t t0 = 0,
           std::uint32_t t1 = 0) {
    records[index].put<std::uint32_t>(0x10, state);
    records[index].put<std::uint32_t>(0xF0, t0);
    records[index].put<std::uint32_t>(0x98, t1);
    skills[index].put<std::uint32_t>(0x28, skillId);
    object.put<void*>(0x28 + 8 * static_cast<std::size_t>(index), records[index].address());
  }
  void drop(int index) { object.put<void*>(0x28 + 8 * static_cast<std::size_t>(index), nullptr); }
};

// The effects table: slot count at 0x20, live entries at 0x24, slots at 0x28 (24
// bytes: the effect record at 0x08, occupied at 0x10). An effect record: id at
// 0x08, duration at 0x40, start at 0x44, active at 0x4C.
struct FakeEffects {
  Bytes<0x30> table;
  std::vector<Bytes<24>> slots;
  std::deque<Bytes<0x50>> effects;

  void add(std::uint32_t id, std::uint32_t durationMs, std::uint32_t start, bool active = true) {
    Bytes<0x50>& effect = effects.emplace_back();
    effect.put<std::uint32_t>(0x08, id);
    effect.put<std::uint32_t>(0x40, durationMs);
    effect.put<std::uint32_t>(0x44, start);
    effect.put<std::uint32_t>(0x4C, active ? 1 : 0);
    Bytes<24> slot;
    slot.put<void*>(0x08, effect.address());
    slot.put<std::uint32_t>(0x10, 1);
    slots.push_back(slot);
  }
  void addFree() { slots.emplace_back(); }
  void publish(std::uint32_t liveCount) {
    table.put<std::uint32_t>(0x20, static_cast<std::uint32_t>(slots.size()));
    table.put<std::uint32_t>(0x24, liveCount);
    table.put<void*>(0x28, slots.data());
  }
};

// Squad object: in a squad while the 8 bytes at 0xF0 are set; member table of
// 28-byte slots at 0x98, its slot count at 0x90 and member count at 0x94.
struct FakeSquad : Bytes<0xF8> {
  using Slot = std::array<unsigned char, 28>;  // packed: no alignment padding between slots
  std::vector<Slot> slots;

  void setInSquad(bool in) { put<std::uint64_t>(0xF0, in ? 0x0000'0001'0000'0000ull : 0); }
  void add(squad::AccountId id, std::uint32_t state) {
    const std::uint32_t occupied = 1;
    Slot slot{};
    std::memcpy(slot.data(), &id, sizeof id);
    std::memcpy(slot.data() + 0x10, &state, sizeof state);
    std::memcpy(slot.data() + 0x18, &occupied, sizeof occupied);
    slots.push_back(slot);
  }
  void addFree() { slots.emplace_back(); }
  void publish(std::uint32_t members) {
    put<void*>(0x98, slots.data());
    put<std::uint32_t>(0x90, static_cast<std::uint32_t>(slots.size()));
    put<std::uint32_t>(0x94, members);
  }
};

// Agent view: slot 16 its agent, slot 28 its head position.
struct FakeView : Bytes<0x10> {
  FakeAgent* agent = nullptr;
  Xyzw head{0.0f, 0.0f, 0.0f, 0};
  FakeView();
};

// Agent-view table: views at 0x70, indexed by agent id, length at 0x7C.
struct FakeViewTable : Bytes<0x80> {
  std::vector<void*> views;
  void place(std::uint32_t agentId, FakeView* view);
  void publish();
};

// Gadget object, the owner record 0x30 bytes into it: five u16 at 0x254, slot 33 its state value.
struct FakeGadget : Bytes<0x260> {
  std::int32_t stateValue = 0;
  FakeGadget();
  void* owner() { return bytes.data() + 0x30; }
};

// Movement object: run record at 0x70 (byte 0x210 bit 0: moving), u32 at 0x40,
// state word at 0x158; slot 55 its rotation, slot 65 starts a move.
struct FakeMovement : Bytes<0x160> {
  struct Move {
    Xyz target;
    std::uint32_t word;
    Quaternion rotation;
    std::int32_t durationMs;
  };
  Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
  bool answersRotation = true;
  std::vector<Move> moves;
  Bytes<0x218> run;

  FakeMovement();
  void setMoving(bool moving) { run.put<std::uint8_t>(0x210, moving ? 1 : 0); }
};

// Member record: account id at 0x18, in the squad's instance at 0x144.
struct FakeMember : Bytes<0x148> {
  FakeMember(squad::AccountId id, bool inInstance) {
    put(0x18, id);
    put<std::uint32_t>(0x144, inInstance ? 1 : 0);
  }
};

// Squad panel: entries at 0xAA8 (length at 0xAB4), each holding a member record
// at 0x78; slot 32 the commander's record.
struct FakePanel : Bytes<0xAB8> {
  FakeMember* commander = nullptr;
  std::deque<Bytes<0x80>> entries;
  std::vector<void*> entryPointers;

  FakePanel() { setTable(table()); }
  void add(FakeMember* member) {
    Bytes<0x80>& entry = entries.emplace_back();
    entry.put<void*>(0x78, member == nullptr ? nullptr : member->address());
    entryPointers.push_back(entry.address());
    put<void*>(0xAA8, entryPointers.data());
    put<std::uint32_t>(0xAB4, static_cast<std::uint32_t>(entryPointers.size()));
  }
  static void* commanderSlot(void* self) {
    FakeMember* member = reinterpret_cast<FakePanel*>(self)->commander;
    return member == nullptr ? nullptr : member->address();
  }
  static const VirtualTable& table() {
    static const VirtualTable t = [] {
      VirtualTable v;
      v.set(32, &commanderSlot);
      return v;
    }();
    return t;
  }
};

// Account context: slot 29 the own member record, slot 84 the squad panel.
struct FakeAccountContext : Bytes<0x10> {
  FakeMember* own = nullptr;
  FakePanel* panel = nullptr;

  FakeAccountContext() { setTable(table()); }
  static void* ownSlot(void* self) {
    FakeMember* member = reinterpret_cast<FakeAccountContext*>(self)->own;
    return member == nullptr ? nullptr : member->address();
  }
  static void* panelSlot(void* self) {
    FakePanel* panel = reinterpret_cast<FakeAccountContext*>(self)->panel;
    return panel == nullptr ? nullptr : panel->address();
  }
  static const VirtualTable& table() {
    static const VirtualTable t = [] {
      VirtualTable v;
      v.set(29, &ownSlot);
      v.set(84, &panelSlot);
      return v;
    }();
    return t;
  }
};

// The game as the readers see it while this lives.
struct FakeGame {
  void* characterList = nullptr;
  void* agentViews = nullptr;
  void* clock = nullptr;
  void* accountContext = nullptr;
  void* squadObject = nullptr;
  bool subscribeWorks = true;
  int subscribeFailsAt = -1;  // the number of the subscribe call that fails
  std::uint32_t timerMs = 0;
  std::multimap<std::uint32_t, game_objects::EventCallback> subscriptions;
  int subscribeCalls = 0;

  FakeGame();
  ~FakeGame();
  FakeGame(const FakeGame&) = delete;
  FakeGame& operator=(const FakeGame&) = delete;

  // Calls every callback subscribed to the event (copied first: a callback may withdraw).
  void fire(std::uint32_t event);
};

}  // namespace tsn::testing

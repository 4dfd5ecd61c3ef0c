/*
 * Takes over functions either by swapping a table slot or by having the host patch the function's
 * start. For slots, hookSlot keeps the old value in a record that unhookSlot later restores from,
 * pinning the module when it cannot. Detours count themselves through DetourGuard, and both ways
 * of unhooking first stop new calls where they can, then wait on that count.
 */
#include "game/hooks.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "game/hooks_platform.h"

namespace tsn::hooks {
namespace {

// Constant-initialised, so a second load of a pinned module finds it as the
// first load left it.
constinit std::array<SlotHook, kSlotHookCount> records{};
constinit std::atomic<int> inFlight{0};
constinit std::atomic<int> pins{0};
// This thread's own share of inFlight. Without it, an unhook called from inside a detour would
// wait for itself.
thread_local int depth = 0;

void* loadSlot(void* slot) { return __atomic_load_n(static_cast<void**>(slot), __ATOMIC_ACQUIRE); }

// Asking for null finds a free record, since free ones have a null slot; hookSlot relies on this.
// A record keeps its slot after unhooking, so the same slot gets the same record again.
SlotHook* recordOf(void* slot) {
  for (SlotHook& record : records) {
    if (record.slot == slot) return &record;
  }
  return nullptr;
}

template <typename T>
T readAt(const std::uint8_t* base, std::uint64_t offset) {
  // Copied bytewise because header fields are read at computed offsets that need not be aligned
  // for T.
  T value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

void publish(void** previous, void* value) {
  if (previous != nullptr) __atomic_store_n(previous, value, __ATOMIC_RELEASE);
}

}  // namespace

std::span<const SlotHook> slotHooks() { return records; }

void* findSlot(const void* function, const void* moduleBase) {
  if (function == nullptr || moduleBase == nullptr) return nullptr;
  const auto* base = static_cast<const std::uint8_t*>(moduleBase);
  const auto lfanew = readAt<std::uint32_t>(base, 60);
  const auto sections = readAt<std::uint16_t>(base, lfanew + 6);
  const auto optionalSize = readAt<std::uint16_t>(base, lfanew + 20);
  // The section table follows the 24 bytes of signature and file header and the optional header.
  // With lfanew 0x100 and an optional header of 0xF0 bytes it starts at 0x208, and section 2 is 80
  // bytes on, at 0x258.
  const std::uint64_t table = std::uint64_t{lfanew} + 24 + optionalSize;
  const auto wanted = reinterpret_cast<std::uintptr_t>(function);
  void* found = nullptr;
  for (std::uint16_t i = 0; i < sections; ++i) {
    const std::uint64_t header = table + std::uint64_t{i} * 40;
    char name[8];
    std::memcpy(name, base + header, sizeof name);
    // Seven bytes take in the terminating zero, so a longer name such as ".rdata2" does not match.
    if (std::memcmp(name, ".rdata\0", 7) != 0) continue;
    const auto virtualSize = readAt<std::uint32_t>(base, header + 8);
    const auto virtualAddress = readAt<std::uint32_t>(base, header + 12);
    const std::uint8_t* words = base + virtualAddress;
    // The division drops a partial word at the end: 20 bytes give two words to check.
    for (std::uint32_t w = 0; w < virtualSize / 8; ++w) {
      if (readAt<std::uintptr_t>(words, std::uint64_t{w} * 8) != wanted) continue;
      // Listed twice (two tables, or a table and a stored pointer): which slot
      // the game calls through cannot be told.
      if (found != nullptr) return nullptr;
      found = const_cast<std::uint8_t*>(words + std::uint64_t{w} * 8);
    }
  }
  return found;
}

bool hookSlot(void* slot, void* detour, void** previous, std::string& reason) {
  if (slot == nullptr) {
    reason = kSlotNotWritable;
    return false;
  }
  SlotHook* record = recordOf(slot);
  if (record == nullptr) record = recordOf(nullptr);
  if (record == nullptr) {
    reason = kRecordsInUse;
    return false;
  }
  const void* current = loadSlot(slot);
  // Saving the current value here could make our own detour its own previous, and it would call
  // itself without end. If the slot already holds the saved function again, the hook was undone
  // elsewhere and the normal path below writes it anew.
  if (record->slot == slot && record->active && current != record->previous) {
    // Still ours from a load before a pinned unload: the saved function is the
    // game's own, whatever the slot holds now.
    record->detour = detour;
    publish(previous, record->previous);
    return true;
  }
  record->slot = slot;
  record->previous = const_cast<void*>(current);
  record->detour = detour;
  publish(previous, record->previous);
  if (!writeSlot(slot, detour)) {
    // An inactive record makes unhookSlot leave the slot alone.
    record->active = false;
    reason = kSlotNotWritable;
    return false;
  }
  record->active = true;
  return true;
}

bool unhookSlot(void* slot, std::string* reason) {
  bool given = true;
  SlotHook* record = slot ? recordOf(slot) : nullptr;
  if (record != nullptr && record->active) {
    const void* current = loadSlot(slot);
    // The old value goes back only while the slot still holds our detour; writing over a later
    // hook would cut that one off.
    if (current == record->detour && writeSlot(slot, record->previous)) {
      record->active = false;
    } else {
      // The slot keeps pointing at us, or at someone who calls on us: our code
      // must outlive the unload.
      pinModule();
      given = false;
      if (reason != nullptr) {
        const void* now = loadSlot(slot);
        if (now == record->detour) {
          *reason = kSlotWriteFailed;
        } else {
          const std::string owner = platform::moduleNameOf(now);
          *reason = std::string(kSwappedAfterUs) + (owner.empty() ? std::string(kOutsideAnyModule) : owner);
        }
      }
    }
  }
  waitForOtherDetours();
  return given;
}

DetourGuard::DetourGuard() {
  inFlight.fetch_add(1);
  ++depth;
}

DetourGuard::~DetourGuard() {
  --depth;
  inFlight.fetch_sub(1);
}

int detoursInFlight() { return inFlight.load(); }

// Sleeps at most 50 times for 5 ms, so at least 250 ms pass before the last answer, which is the
// 51st call.
bool waitBriefly(bool (*done)()) {
  for (int check = 0; check < 50; ++check) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

bool waitForOtherDetours() {
  // A caller inside one detour has depth 1: with inFlight at 1 it goes on at once, with 2 it waits
  // for the other call.
  return waitBriefly([] { return inFlight.load() <= depth; });
}

void pinModule() {
  pins.fetch_add(1);
  platform::pinSelf();
}

int pinCount() { return pins.load(); }

std::string_view hookInline(const host::HookOps& ops, void* target, void* detour, void** trampoline) {
  if (target == nullptr) return kCreateFailed;
  const auto first = *static_cast<const std::uint8_t*>(target);
  // These bytes begin x86 jumps: 0xE9 near, 0xEB short, and 0xFF for the jump through a pointer.
  if (first == 0xE9 || first == 0xEB || first == 0xFF) return kHeldByAnotherAddon;
  if (!ops.create || !ops.create(target, detour, trampoline)) return kCreateFailed;
  if (!ops.enable || !ops.enable(target)) {
    // The hook was created but never switched on, so it is removed again rather than left with the
    // host.
    if (ops.remove) ops.remove(target);
    return kEnableFailed;
  }
  return kHooked;
}

bool unhookInline(const host::HookOps& ops, void* target) {
  if (target == nullptr) return true;
  // Disabling comes before the wait so that new calls stop entering through this target while the
  // running ones finish.
  if (ops.disable) ops.disable(target);
  if (!waitForOtherDetours()) {
    pinModule();
    return false;
  }
  if (ops.remove) ops.remove(target);
  return true;
}

}  // namespace tsn::hooks

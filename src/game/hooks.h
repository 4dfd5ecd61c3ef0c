#pragma once
// Taking over game and graphics functions. A vtable hook swaps one 8-byte slot of
// a function table for a detour and keeps what the slot held; taking it out puts
// that back, and when it cannot (someone hooked the slot after us) the module pins
// itself, so the slot never points into unloaded code. Inline hooks are the host's
// to patch; the rule here decides when to ask for one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/host.h"

namespace tsn::hooks {

// One taken slot. The table of them lives in static storage that nothing resets:
// when the module is pinned and loaded again, its records are still there.
struct SlotHook {
  void* slot = nullptr;  // the 8-byte table entry; null: the record is free
  void* detour = nullptr;
  void* previous = nullptr;  // what the detour calls on
  bool active = false;
};
inline constexpr std::size_t kSlotHookCount = 16;
std::span<const SlotHook> slotHooks();

// The status texts the hook operations give.
inline constexpr std::string_view kRecordsInUse = "every vtable hook record is in use";
inline constexpr std::string_view kSlotNotWritable = "vtable slot not writable";
inline constexpr std::string_view kSlotWriteFailed = "the slot could not be written";
inline constexpr std::string_view kSwappedAfterUs = "the slot was swapped after us, by ";
inline constexpr std::string_view kOutsideAnyModule = "memory outside any module, as a trampoline is";
inline constexpr std::string_view kHeldByAnotherAddon = "held by another addon";
inline constexpr std::string_view kCreateFailed = "MinHook.Create failed";
inline constexpr std::string_view kEnableFailed = "MinHook.Enable failed";
inline constexpr std::string_view kHooked = "hooked";
inline constexpr std::string_view kNotLoaded = "not loaded";

// The only 8-byte-aligned word of the loaded module's ".rdata" that holds the
// function's address; null when there is none or more than one.
void* findSlot(const void* function, const void* moduleBase);

// Takes the slot over; previous is what the detour calls on. Hand the variable the
// detour itself reads: it is written (atomically) before the slot leads to the
// detour, so a call on another thread never finds it empty.
bool hookSlot(void* slot, void* detour, void** previous, std::string& reason);
// What a detour calls on, read from the variable that hookSlot (or the host's
// create) wrote before the hook led to the detour.
template <typename Call>
Call calledOn(void*& saved) {
  return reinterpret_cast<Call>(std::atomic_ref<void*>(saved).load(std::memory_order_acquire));
}
// Gives the slot back; false with the reason (when asked) when it stays taken, in
// which case the module is pinned. Waits briefly for other threads' detours.
bool unhookSlot(void* slot, std::string* reason);
// One protected, atomic 8-byte write.
bool writeSlot(void* slot, void* value);
// This module stays loaded until the process ends.
void pinModule();
// How often something asked to pin this module; 0 while it is not pinned. A later
// load of a pinned module sees the count of the loads before it.
int pinCount();

// Opened first and closed last by every vtable detour, so that unhookSlot can
// wait for the detours other threads are inside.
class DetourGuard {
 public:
  DetourGuard();
  ~DetourGuard();
  DetourGuard(const DetourGuard&) = delete;
  DetourGuard& operator=(const DetourGuard&) = delete;
};
int detoursInFlight();
// Waits, briefly and bounded like unhookSlot's wait, until only the calling
// thread's own detours are in flight; false when others are still inside.
bool waitForOtherDetours();
// The bounded wait of an unload for calls still in flight: asks until the
// condition holds, 50 times 5 ms apart, and gives its last answer.
bool waitBriefly(bool (*done)());

// The inline-hook rule for game functions, through the host: a target that
// already starts with a jump is another addon's. Gives the status text; on
// "hooked" the detour calls *trampoline.
std::string_view hookInline(const host::HookOps& ops, void* target, void* detour, void** trampoline);
// Takes an inline hook out: disables it, waits for the detours other threads are
// inside, and only then removes it, since the host frees a removed hook's
// trampoline under whoever is still calling through it. When calls remain after
// the wait, the hook stays created (disabled), the module is pinned and the
// result is false: the caller keeps its trampoline and logs the error.
// The detour of such a hook opens a DetourGuard.
bool unhookInline(const host::HookOps& ops, void* target);

}  // namespace tsn::hooks

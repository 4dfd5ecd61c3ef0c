// The vtable hook records, the in-flight accounting and the inline-hook rule.
// The record table is process-wide and never frees a record, so these tests
// hook only the slots of one table of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/synthetic_image/synthetic_image.h"
#include "game/hooks.h"

namespace {

using namespace tsn::hooks;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The slot tests compare addresses and never call through the table, so these bodies can be empty,
// but the three must stay distinct functions.
void gameFunction() {}
void ourDetour() {}
void otherDetour() {}
void* fn(void (*f)()) { return reinterpret_cast<void*>(f); }

// The table the tests hook: every test takes its own slots.
alignas(8) void* table[kSlotHookCount + 1];
// A record stays tied to its slot for the life of the process, so two tests sharing a slot would
// see each other's leftovers. kFirstFree must stay last: the test that uses up the records takes
// every slot from there to the end of the table.
enum Slot { kRoundTrip, kSwappedByModule, kSwappedToTrampoline, kAdopted, kUnwritten, kGuarded, kFirstFree };

TEST(SlotHooks, HookAndUnhookRoundTrip) {
  table[kRoundTrip] = fn(gameFunction);
  void* previous = nullptr;
  std::string reason;
  ASSERT_TRUE(hookSlot(&table[kRoundTrip], fn(ourDetour), &previous, reason)) << reason;
  EXPECT_EQ(previous, fn(gameFunction));
  EXPECT_EQ(table[kRoundTrip], fn(ourDetour));
  // The slot still holds our detour here, which is the condition for writing the previous value
  // back.
  EXPECT_TRUE(unhookSlot(&table[kRoundTrip], &reason));
  EXPECT_EQ(table[kRoundTrip], fn(gameFunction));
  // Given back: unhooking again has nothing to do.
  EXPECT_TRUE(unhookSlot(&table[kRoundTrip], nullptr));
  // Hooked again, the same record is used and the slot's value is taken anew.
  const auto used = [] {
    int n = 0;
    // Counts the records that name this slot. A second record for the same slot would make it 2
    // and use up the fixed table on repeated loads.
    for (const auto& r : slotHooks()) n += r.slot == &table[kRoundTrip];
    return n;
  };
  ASSERT_TRUE(hookSlot(&table[kRoundTrip], fn(ourDetour), &previous, reason));
  EXPECT_EQ(previous, fn(gameFunction));
  EXPECT_EQ(used(), 1);
  EXPECT_TRUE(unhookSlot(&table[kRoundTrip], nullptr));
  // A slot never hooked is no failure.
  EXPECT_TRUE(unhookSlot(&table[kSlotHookCount], nullptr));
}

TEST(SlotHooks, ASlotSwappedAfterUsStaysAndNamesWhoHoldsIt) {
  std::string reason;
  void* previous = nullptr;
  table[kSwappedByModule] = fn(gameFunction);
  ASSERT_TRUE(hookSlot(&table[kSwappedByModule], fn(ourDetour), &previous, reason));
  table[kSwappedByModule] = fn(otherDetour);  // another party hooks after us
  // Writing the game's function back here would cut the other party out of the chain, so the
  // unhook refuses and reports the holder instead.
  EXPECT_FALSE(unhookSlot(&table[kSwappedByModule], &reason));
  EXPECT_EQ(table[kSwappedByModule], fn(otherDetour)) << "the other party's hook is left alone";
  // otherDetour is code of the test program itself, so the address resolves to that module's name.
  EXPECT_THAT(reason, StartsWith("the slot was swapped after us, by game_tests"));

  // Heap memory belongs to no loaded module, so there is no name to give and the reason falls back
  // to its general wording.
  void* trampoline = std::malloc(64);
  table[kSwappedToTrampoline] = fn(gameFunction);
  ASSERT_TRUE(hookSlot(&table[kSwappedToTrampoline], fn(ourDetour), &previous, reason));
  table[kSwappedToTrampoline] = trampoline;
  EXPECT_FALSE(unhookSlot(&table[kSwappedToTrampoline], &reason));
  EXPECT_EQ(reason, "the slot was swapped after us, by memory outside any module, as a trampoline is");
  EXPECT_FALSE(unhookSlot(&table[kSwappedToTrampoline], nullptr)) << "no reason asked for, still refused";
  std::free(trampoline);
}

TEST(SlotHooks, ARecordStillActiveIsAdoptedWithItsFirstPreviousValue) {
  std::string reason;
  void* previous = nullptr;
  table[kAdopted] = fn(gameFunction);
  ASSERT_TRUE(hookSlot(&table[kAdopted], fn(ourDetour), &previous, reason));
  table[kAdopted] = fn(otherDetour);  // the other party now calls on our detour
  // The refusal leaves the record active, and that is what lets the next hookSlot recognise the
  // slot as already its own.
  ASSERT_FALSE(unhookSlot(&table[kAdopted], &reason));
  // The next load hooks the same slot: nothing is written, and the function
  // handed back is the game's, not the other party's detour.
  ASSERT_TRUE(hookSlot(&table[kAdopted], fn(ourDetour), &previous, reason));
  // Handing back otherDetour would make a loop: that detour calls on to ours, and ours would call
  // it again without end.
  EXPECT_EQ(previous, fn(gameFunction));
  EXPECT_EQ(table[kAdopted], fn(otherDetour));
}

TEST(SlotHooks, DetoursOfOtherThreadsAreWaitedForAndOurOwnAreNot) {
  std::string reason;
  void* previous = nullptr;
  table[kGuarded] = fn(gameFunction);
  ASSERT_TRUE(hookSlot(&table[kGuarded], fn(ourDetour), &previous, reason));
  {
    // Both guards belong to this thread, so the count is 2 although no other thread is inside. An
    // unhook that waited for them would never finish, as they end only after it has returned.
    DetourGuard outer;
    DetourGuard nested;
    EXPECT_EQ(detoursInFlight(), 2);
    EXPECT_TRUE(unhookSlot(&table[kGuarded], &reason)) << "a detour may take its own hook out";
  }
  EXPECT_EQ(detoursInFlight(), 0);

  ASSERT_TRUE(hookSlot(&table[kGuarded], fn(ourDetour), &previous, reason));
  // The flags fix the order: the game thread is inside its guard before the unhook starts, and
  // leaves only after it was told that the unhook is about to begin.
  std::atomic<bool> entered{false}, unhooking{false}, left{false};
  std::thread game([&] {
    DetourGuard guard;
    entered = true;
    while (!unhooking) std::this_thread::yield();
    // Keeps the guard alive for a while after the unhook has begun, so that an unhook that did not
    // wait would return with left still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before the guard's destructor runs, so once the in-flight count has dropped, left is
    // already true.
    left = true;
  });
  while (!entered) std::this_thread::yield();
  unhooking = true;
  EXPECT_TRUE(unhookSlot(&table[kGuarded], &reason));
  EXPECT_TRUE(left) << "the unhook returned while another thread was inside the detour";
  game.join();
}

TEST(SlotHooks, WhenEveryRecordIsTakenTheHookIsRefusedAndNothingWritten) {
  std::string reason;
  void* previous = nullptr;
  std::size_t slot = kFirstFree;
  // A record counts as taken as soon as it names a slot, even after the slot was given back. The
  // tests above leave five such records, and table[6] to table[kSlotHookCount] supply the other
  // kSlotHookCount - 5, so this test relies on those having run first.
  while (std::any_of(slotHooks().begin(), slotHooks().end(), [](const SlotHook& r) { return r.slot == nullptr; })) {
    // Stops the loop at the end of the table, before a slot past it would be written.
    ASSERT_LT(slot, kSlotHookCount + 1);
    table[slot] = fn(gameFunction);
    ASSERT_TRUE(hookSlot(&table[slot], fn(ourDetour), &previous, reason));
    ASSERT_TRUE(unhookSlot(&table[slot], nullptr));
    ++slot;
  }
  static void* extra = fn(gameFunction);
  // extra lies outside the table and has no record, so it needs a free one; table[kFirstFree]
  // below has its own and needs none.
  EXPECT_FALSE(hookSlot(&extra, fn(ourDetour), &previous, reason));
  EXPECT_EQ(reason, "every vtable hook record is in use");
  EXPECT_EQ(extra, fn(gameFunction));
  // A slot that has a record still hooks.
  EXPECT_TRUE(hookSlot(&table[kFirstFree], fn(ourDetour), &previous, reason));
  EXPECT_TRUE(unhookSlot(&table[kFirstFree], nullptr));
}

// ---------------------------------------------------------------------------
// findSlot over a module laid out in memory
// ---------------------------------------------------------------------------
TEST(FindSlot, TheOnlyAlignedWordOfRdataThatHoldsTheFunction) {
  tsn::fixtures::SyntheticImage image;
  // These are only values to search for; nothing is ever read or called at these addresses.
  const std::uint64_t once = 0x140001230, twice = 0x140001240, inCode = 0x140001250, unaligned = 0x140001260;
  auto put = [&](std::uint32_t rva, std::uint64_t value) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    image.write(rva, std::span<const std::uint8_t>(bytes, 8));
  };
  put(image.dataRva() + 0x10, once);
  // Two aligned hits leave it open which slot is meant, so the search gives null and does not pick
  // the first.
  put(image.dataRva() + 0x20, twice);
  put(image.dataRva() + 0x28, twice);
  // Aligned, but outside the read-only data, so it must not count as a slot.
  put(0x1100, inCode);
  // Offset 0x33 is 51, which is 3 past a multiple of 8, so a search in steps of 8 bytes never
  // meets the value whole.
  put(image.dataRva() + 0x33, unaligned);
  // Taken after the last put, so that the laid-out memory holds all the values. The result of
  // findSlot is an address within this memory, not within the image's own address range.
  const auto memory = image.mapped();
  const void* base = memory.data();
  auto address = [](std::uint64_t v) { return reinterpret_cast<const void*>(v); };
  EXPECT_EQ(findSlot(address(once), base), memory.data() + image.dataRva() + 0x10);
  EXPECT_EQ(findSlot(address(twice), base), nullptr);
  EXPECT_EQ(findSlot(address(inCode), base), nullptr);
  EXPECT_EQ(findSlot(address(unaligned), base), nullptr);
  EXPECT_EQ(findSlot(address(0x140009999), base), nullptr);
  EXPECT_EQ(findSlot(nullptr, base), nullptr);
}

// ---------------------------------------------------------------------------
// The inline-hook rule
// ---------------------------------------------------------------------------
std::vector<std::string> calls;
// The fake operations are lambdas without captures, so their answers and their call list have to
// live in globals, which each case sets anew.
bool createResult = true, enableResult = true;
void* theTrampoline = reinterpret_cast<void*>(0x1234);
const tsn::host::HookOps fakeOps{
    [](void*, void*, void** trampoline) {
      calls.push_back("create");
      // Written only on success, so a refused create leaves the caller's pointer as it was.
      if (createResult) *trampoline = theTrampoline;
      return createResult;
    },
    [](void*) { calls.push_back("enable"); return enableResult; },
    [](void*) { calls.push_back("disable"); return true; },
    [](void*) { calls.push_back("remove"); return true; },
};

TEST(InlineHooks, TheRuleAndItsStatuses) {
  struct Case {
    const char* name;
    std::uint8_t firstByte;
    bool create, enable;
    std::string_view status;
    std::vector<std::string> calls;
  };
  // The three jump opcodes expect an empty call list: the rule must refuse before it touches the
  // engine. When enable fails, the hook already created has to be removed again, or the target
  // would stay registered with the engine.
  const Case cases[] = {
      {"jmp rel32 is another addon's", 0xE9, true, true, "held by another addon", {}},
      {"jmp rel8 is another addon's", 0xEB, true, true, "held by another addon", {}},
      {"an indirect jump is another addon's", 0xFF, true, true, "held by another addon", {}},
      {"create refused", 0x40, false, true, "MinHook.Create failed", {"create"}},
      {"enable refused removes it again", 0x40, true, false, "MinHook.Enable failed", {"create", "enable", "remove"}},
      {"hooked", 0x48, true, true, "hooked", {"create", "enable"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    createResult = c.create;
    enableResult = c.enable;
    // Plain data that is never executed. The second byte is 0x90 in every row, so only the first
    // can decide the status.
    std::uint8_t code[16] = {c.firstByte, 0x90};
    void* trampoline = nullptr;
    EXPECT_EQ(hookInline(fakeOps, code, fn(ourDetour), &trampoline), c.status) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    if (c.status == kHooked) {
      EXPECT_EQ(trampoline, theTrampoline);
    }
  }
  calls.clear();
  std::uint8_t code[16] = {0x48};
  unhookInline(fakeOps, code);
  // Disable comes first, so that the target no longer jumps to the detour when its trampoline is
  // given up.
  EXPECT_THAT(calls, ElementsAre("disable", "remove"));
}

}  // namespace

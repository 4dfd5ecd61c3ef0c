// The game interface inside a real process: this test executable is the main
// module, and carries the chosen code of chosen_code_win.S and a TLS directory.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/fault_guard.h"
#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"

extern "C" {
const unsigned char* tsnChosenAgentEffectAddress();
// Declared as arrays so that each name stands for the address of its label, which the tests
// compare with what the searches return.
extern const unsigned char tsnChosenContextOffsetOperand[];
extern const unsigned char tsnChosenAgentViewsTarget[];
extern const unsigned char tsnChosenJumpNear[];
extern const unsigned char tsnChosenJumpShort[];
extern const unsigned char tsnChosenJumpIndirect[];
extern void* const tsnChosenTable[3];
extern ULONG _tls_index;
}

// A variable in the image's TLS template gives the executable its TLS directory.
__attribute__((section(".tls$BBB"), used)) int tsnTlsValue = 7;

namespace {

using namespace tsn::gamelib;
using ::testing::StartsWith;

// With a null name Windows returns the handle of the executable, and a module handle is its base
// address.
std::uintptr_t exeBase() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)); }

// Each thread writes only its own element, and the vector has its full size before the first
// thread starts, so the references stay valid. The joins come before the first read of the
// results.
TEST(ProcessImage, TheFirstCallsFromManyThreadsShareOneImage) {
  std::vector<const GameImage*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = image(); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const GameImage* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(image(), seen[0]);
}

TEST(ProcessImage, PassesTheHeaderCheckAndResolvesToAddressesOfTheModule) {
  const GameImage* game = image();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->moduleBase(), exeBase());
  // The expected addresses come from the linker through the labels, so the searches are checked
  // against something other than their own result.
  EXPECT_EQ(game->find(signatures::kAgentEffectFunction), tsnChosenAgentEffectAddress());
  EXPECT_EQ(game->find(signatures::kContextOffset), tsnChosenContextOffsetOperand);
  EXPECT_EQ(game->findByText(signatures::kAgentViewsFirst), tsnChosenAgentViewsTarget);
  // The TLS directory refers to the index variable by address; taking off the module base gives
  // the RVA that the image reports.
  EXPECT_EQ(game->tlsIndexRva(), reinterpret_cast<std::uintptr_t>(&_tls_index) - exeBase());
  EXPECT_TRUE(game->isCode(tsnChosenAgentEffectAddress()));
  EXPECT_FALSE(game->isCode(tsnChosenTable));
  EXPECT_FALSE(game->isCode(&tsnTlsValue));
}

// With the fault guard in place a read is a copy that a fault ends; without it,
// each page is checked and the read goes through the system. Both answer alike.
class ProcessRead : public ::testing::TestWithParam<bool> {
 protected:
  // A failed assertion here skips the test body, but googletest still runs TearDown.
  void SetUp() override {
    if (GetParam()) {
      ASSERT_TRUE(tsn::fault_guard::start());
    }
  }
  void TearDown() override {
    if (GetParam()) tsn::fault_guard::stop();
  }
};

TEST_P(ProcessRead, ReadMemoryFailsOnPagesThatCannotBeRead) {
  // Shows that the guard is in the state this run is meant to test, and that no earlier test left
  // it on.
  EXPECT_EQ(tsn::fault_guard::isActive(), GetParam());
  const int value = 1234;
  int copy = 0;
  EXPECT_TRUE(readMemory(&value, &copy, sizeof copy));
  EXPECT_EQ(copy, value);
  EXPECT_FALSE(readMemory(nullptr, &copy, sizeof copy));

  // Three pages with different fates: the first stays readable, the second becomes inaccessible
  // and the third a guard page. Their order lets a read cross from good memory into bad.
  auto* pages = static_cast<unsigned char*>(VirtualAlloc(nullptr, 0x3000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + 0x1000, 0x1000, PAGE_NOACCESS, &old));
  ASSERT_TRUE(VirtualProtect(pages + 0x2000, 0x1000, PAGE_READWRITE | PAGE_GUARD, &old));
  unsigned char buffer[16] = {};
  // These 16 bytes end exactly at 0x1000, so a check that looks one byte too far would wrongly
  // refuse them.
  EXPECT_TRUE(readMemory(pages + 0x1000 - 16, buffer, 16));
  EXPECT_FALSE(readMemory(pages + 0x1000, buffer, 16)) << "an unreadable page";
  // Starts 8 bytes before the boundary: the first half is readable and the second is not, and the
  // read must fail as a whole.
  EXPECT_FALSE(readMemory(pages + 0x1000 - 8, buffer, 16)) << "a read running into one";
  // Touching a guard page raises a fault and clears its guard flag, after which the page reads
  // normally. A second read here could therefore answer differently.
  EXPECT_FALSE(readMemory(pages + 0x2000, buffer, 16)) << "a guard page";
  // With MEM_RELEASE the size must be 0 and the address the one VirtualAlloc returned; the whole
  // range goes at once.
  VirtualFree(pages, 0, MEM_RELEASE);
  EXPECT_FALSE(readMemory(pages, buffer, 16)) << "a released page, as of a freed object";
}

// Runs each test of the fixture twice, with the parameter false and true. The returned text
// becomes part of the test's name, so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Guard, ProcessRead, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "InPlace" : "NotInPlace";
});

// ---------------------------------------------------------------------------
// Slot hooks on the const table in .rdata
// ---------------------------------------------------------------------------
TEST(ProcessSlots, FindSlotTakesOnlyAFunctionListedOnce) {
  void* const* table = tsnChosenTable;
  EXPECT_EQ(tsn::hooks::findSlot(table[0], GetModuleHandleW(nullptr)), &table[0]);
  // This function is listed more than once in the table, so no single slot can be named and the
  // answer is null.
  EXPECT_EQ(tsn::hooks::findSlot(table[1], GetModuleHandleW(nullptr)), nullptr);
}

using HookCall = int (*)(void*, void**, char*, int);
using UnhookCall = int (*)(void*, char*, int);
using DetourCall = void* (*)();

// The table is const to the compiler; the hooks change it behind its back.
void* current(void** slot) { return __atomic_load_n(slot, __ATOMIC_ACQUIRE); }

template <typename T>
T exported(HMODULE module, const char* name) {
  // The step through void* keeps the compiler from warning about a cast between unrelated function
  // types. A name the module does not export gives null, which the caller has to check.
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Plays one slot through four stages: hooked by our DLL, overwritten by another, refused on
// unhooking, and hooked again after a reload. The table is shared with the other tests, so the
// original value must be back at the end.
TEST(ProcessSlots, SwappedAfterUsPinsTheModuleAndAReloadGetsTheFirstSavedValue) {
  void** slot = const_cast<void**>(&tsnChosenTable[0]);
  void* const original = *slot;
  HMODULE user = LoadLibraryW(L"tsn_hook_user.dll");
  HMODULE other = LoadLibraryW(L"tsn_other_addon.dll");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(other, nullptr);
  auto hook = exported<HookCall>(user, "tsnHookUserHook");
  auto unhook = exported<UnhookCall>(user, "tsnHookUserUnhook");
  auto detour = exported<DetourCall>(user, "tsnHookUserDetour");
  ASSERT_TRUE(hook && unhook && detour);

  char reason[300] = {};
  void* previous = nullptr;
  ASSERT_EQ(hook(slot, &previous, reason, sizeof reason), 1) << reason;
  EXPECT_EQ(previous, original);
  EXPECT_EQ(current(slot), detour());
  EXPECT_EQ(reinterpret_cast<int (*)()>(current(slot))(), 100) << "the table calls through the detour";

  // Another addon hooks the slot after us, calling on our detour.
  void* otherDetour = reinterpret_cast<void*>(GetProcAddress(other, "tsnOtherAddonDetour"));
  // Written straight into the slot, as another addon would do it, so our hook record still expects
  // our own detour there.
  ASSERT_TRUE(tsn::hooks::writeSlot(slot, otherDetour));
  // Unhooking is refused because the slot no longer holds our detour; writing the original back
  // would cut the other addon off.
  EXPECT_EQ(unhook(slot, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "the slot was swapped after us, by tsn_other_addon.dll");
  EXPECT_EQ(current(slot), otherDetour);

  // The host frees the DLL; pinned, it stays, and its hook records with it.
  FreeLibrary(user);
  // GetModuleHandleW adds no reference, so the check itself cannot be what keeps the module
  // loaded.
  EXPECT_EQ(GetModuleHandleW(L"tsn_hook_user.dll"), user) << "the module was not pinned";
  // As the module never left, this returns the same handle and its variables still hold the first
  // hook's record.
  HMODULE again = LoadLibraryW(L"tsn_hook_user.dll");
  ASSERT_EQ(again, user);
  // Cleared so that the value left from the first hook cannot pass for the answer of the second.
  previous = nullptr;
  ASSERT_EQ(hook(slot, &previous, reason, sizeof reason), 1) << reason;
  EXPECT_EQ(previous, original) << "the reload must call on the game's function, not on the other addon";
  EXPECT_EQ(current(slot), otherDetour) << "nothing is written over the other addon's hook";

  // The slot must leave the other addon's detour before that DLL is freed, or the table would
  // point into unmapped code.
  ASSERT_TRUE(tsn::hooks::writeSlot(slot, original));
  FreeLibrary(other);
}

TEST(ProcessSlots, ASlotLeftPointingAtATrampolineSaysSo) {
  void** slot = const_cast<void**>(&tsnChosenTable[1]);
  void* const original = *slot;
  void* previous = nullptr;
  std::string reason;
  // The target serves only as an address that differs from the original; nothing calls through the
  // slot in this test.
  ASSERT_TRUE(tsn::hooks::hookSlot(slot, const_cast<unsigned char*>(tsnChosenAgentViewsTarget), &previous, reason)) << reason;
  // Memory from VirtualAlloc belongs to no loaded module, so looking up the owner of the new slot
  // value finds no name to report.
  void* page = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(tsn::hooks::writeSlot(slot, page));
  EXPECT_FALSE(tsn::hooks::unhookSlot(slot, &reason));
  EXPECT_EQ(reason, "the slot was swapped after us, by memory outside any module, as a trampoline is");
  // The refused unhook left the slot on the page, so the test restores it itself, and does so
  // before the page is released.
  ASSERT_TRUE(tsn::hooks::writeSlot(slot, original));
  VirtualFree(page, 0, MEM_RELEASE);
}

// ---------------------------------------------------------------------------
// The inline rule on real code
// ---------------------------------------------------------------------------
int creates = 0;
// Stands in for the host's hooking functions without changing any code. Creating counts the call
// and refuses, so a target that gets past the jump check is seen both in the counter and in the
// error text.
const tsn::host::HookOps countingOps{
    [](void*, void*, void** trampoline) {
      ++creates;
      *trampoline = nullptr;
      return false;
    },
    [](void*) { return false; },
    [](void*) { return true; },
    [](void*) { return true; },
};

TEST(ProcessInline, TargetsStartingWithAJumpAreHeldByAnotherAddon) {
  void* trampoline = nullptr;
  // Three encodings of a jump, since a check that knew just one would let the others through.
  for (const unsigned char* target : {tsnChosenJumpNear, tsnChosenJumpShort, tsnChosenJumpIndirect}) {
    EXPECT_EQ(tsn::hooks::hookInline(countingOps, const_cast<unsigned char*>(target), nullptr, &trampoline),
              "held by another addon");
  }
  EXPECT_EQ(creates, 0) << "the host is never asked";
  // The counterpart: a target that does not start with a jump reaches the host, whose refusal
  // gives a different text. This shows that the answers above came from the jump check.
  EXPECT_EQ(tsn::hooks::hookInline(countingOps, const_cast<unsigned char*>(tsnChosenAgentEffectAddress()),
                                   nullptr, &trampoline),
            "MinHook.Create failed");
  EXPECT_EQ(creates, 1);
}

}  // namespace

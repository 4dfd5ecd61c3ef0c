/*
 * Forwards each service call to a function pointer read out of the host's record at the moment of
 * the call. The record and the two data links sit in atomics, set through setApi and setDataLinks.
 * Nearly everything goes through member, which yields null without a record, and each wrapper
 * turns that null into a harmless answer: nothing done, null, false, zero or an empty path.
 */
#include "core/host.h"

#include "core/ansi_path.h"

#include <atomic>
#include <cstring>
#include <string>

namespace tsn::host {
namespace {

std::atomic<const void*> hostApi{nullptr};
std::atomic<const void*> hostState{nullptr};
std::atomic<void*> mumble{nullptr};

// The byte of the host's state block that is non-zero while in gameplay.
constexpr std::size_t kInGameByte = 0x0E;

// T must have the size and kind of what the record holds at that offset, since nothing checks it.
// Without a record the zeroed value comes back, which is null for the pointer types used here.
template <typename T>
T member(std::size_t offset) {
  T value{};
  if (const void* record = hostApi.load()) {
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
  }
  return value;
}

}  // namespace

void setApi(const void* api) { hostApi.store(api); }
const void* api() { return hostApi.load(); }

int hostLevel(int level) {
  switch (level) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    // Debug, and any level outside 0 to 2, becomes the host's 4.
    default: return 4;
  }
}

void log(int level, std::string_view text) {
  if (auto call = member<LogCall>(api_offset::kLog)) {
    // A string_view need not end in a null character, and the host takes a C string, so the text
    // is copied first.
    std::string line(text);
    call(hostLevel(level), "Tessarine", line.c_str());
  }
}

const char* hostName() { return "Nexus"; }

void* dataLink(const char* name) {
  auto call = member<GetDataLinkCall>(api_offset::kGetDataLink);
  return call ? call(name) : nullptr;
}

void setDataLinks(const void* state, void* mumbleLink) {
  hostState.store(state);
  mumble.store(mumbleLink);
}

bool isInGame() {
  const auto* state = static_cast<const unsigned char*>(hostState.load());
  return state != nullptr && state[kInGameByte] != 0;
}

void* mumbleLink() { return mumble.load(); }

IDXGISwapChain* swapChain() { return member<IDXGISwapChain*>(api_offset::kSwapChain); }

std::filesystem::path addonFolder() {
  using AddonDirectoryCall = const char* (*)(const char* name);
  auto call = member<AddonDirectoryCall>(api_offset::kAddonDirectory);
  const char* folder = call ? call("Tessarine") : nullptr;
  return folder ? pathFromAnsi(folder) : std::filesystem::path();
}

std::intptr_t sendToGame(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto call = member<SendToGameCall>(api_offset::kSendToGame);
  // Zero also stands for a missing host, so a caller cannot tell it from a zero the call returned.
  return call ? call(nullptr, message, wParam, lParam) : 0;
}

bool createHook(void* target, void* detour, void** trampoline) {
  auto call = member<HookCreateCall>(api_offset::kCreateHook);
  // The host's 0 for success becomes true; a missing host counts as a failure.
  return call && call(target, detour, trampoline) == 0;
}

namespace {
bool hookTargetCall(std::size_t offset, void* target) {
  auto call = member<HookTargetCall>(offset);
  return call && call(target) == 0;
}
}  // namespace

bool enableHook(void* target) { return hookTargetCall(api_offset::kEnableHook, target); }
bool disableHook(void* target) { return hookTargetCall(api_offset::kDisableHook, target); }
bool removeHook(void* target) { return hookTargetCall(api_offset::kRemoveHook, target); }

const HookOps& hookOps() {
  // The table holds these wrappers, not the host's own pointers, so it can be handed out at any
  // time and each call looks up the record afresh.
  static constexpr HookOps ops{&createHook, &enableHook, &disableHook, &removeHook};
  return ops;
}

void* imguiContext() { return member<void*>(api_offset::kImGuiContext); }
ImGuiAllocCall imguiAlloc() { return member<ImGuiAllocCall>(api_offset::kImGuiAlloc); }
ImGuiFreeCall imguiFree() { return member<ImGuiFreeCall>(api_offset::kImGuiFree); }

}  // namespace tsn::host

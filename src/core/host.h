#pragma once
// Thin wrappers through which the rest of the addon reaches the Nexus host.
// The host hands load a record of its services; members are read by byte offset,
// since the record is the host's format, not ours.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

struct IDXGISwapChain;

namespace tsn::host {

// Byte offsets of the members the addon uses in the host's API record.
namespace api_offset {
inline constexpr std::size_t kSwapChain = 0x00;
inline constexpr std::size_t kImGuiContext = 0x08;
inline constexpr std::size_t kImGuiAlloc = 0x10;
inline constexpr std::size_t kImGuiFree = 0x18;
inline constexpr std::size_t kRegisterRenderer = 0x20;
inline constexpr std::size_t kDeregisterRenderer = 0x28;
inline constexpr std::size_t kLog = 0x38;
inline constexpr std::size_t kAddonDirectory = 0x60;
inline constexpr std::size_t kCreateHook = 0x70;
inline constexpr std::size_t kRemoveHook = 0x78;
inline constexpr std::size_t kEnableHook = 0x80;
inline constexpr std::size_t kDisableHook = 0x88;
inline constexpr std::size_t kSubscribe = 0xB0;
inline constexpr std::size_t kUnsubscribe = 0xB8;
inline constexpr std::size_t kRegisterWndProc = 0xC0;
inline constexpr std::size_t kDeregisterWndProc = 0xC8;
inline constexpr std::size_t kSendToGame = 0xD0;
inline constexpr std::size_t kGetDataLink = 0x128;
}  // namespace api_offset

// The host's calls, as the record holds them.
using LogCall = void (*)(int hostLevel, const char* channel, const char* text);
using GetDataLinkCall = void* (*)(const char* name);
using ImGuiAllocCall = void* (*)(std::size_t size, void* userData);
using ImGuiFreeCall = void (*)(void* pointer, void* userData);

using HookCreateCall = int (*)(void* target, void* detour, void** trampoline);
using HookTargetCall = int (*)(void* target);
using SendToGameCall = std::intptr_t (*)(void* window, unsigned message, std::uintptr_t wParam,
                                         std::intptr_t lParam);

// Kept from load to unload; null outside, when every call here does nothing.
void setApi(const void* api);
const void* api();

// The log's level (0 error .. 3 debug) as the host numbers it (1 .. 4).
int hostLevel(int level);
// One line under the channel "Tessarine".
void log(int level, std::string_view text);

const char* hostName();
void* dataLink(const char* name);
void* imguiContext();

// The two data links load asks for, kept from load to unload.
void setDataLinks(const void* hostState, void* mumbleLink);
// True while the player is in gameplay, as the host's state block says.
bool isInGame();
void* mumbleLink();

IDXGISwapChain* swapChain();
// The host's folder for this addon, "Tessarine"; empty when there is no host.
std::filesystem::path addonFolder();
// Sends a window message to the game alone (no addon sees it).
std::intptr_t sendToGame(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// The host's inline hooks. Each is true when the host returns 0.
bool createHook(void* target, void* detour, void** trampoline);
bool enableHook(void* target);
bool disableHook(void* target);
bool removeHook(void* target);

// The four hook operations, handed to the installers that hook the game so that
// they never touch the host record themselves (and tests can hand their own).
struct HookOps {
  bool (*create)(void* target, void* detour, void** trampoline);
  bool (*enable)(void* target);
  bool (*disable)(void* target);
  bool (*remove)(void* target);
};
const HookOps& hookOps();
ImGuiAllocCall imguiAlloc();
ImGuiFreeCall imguiFree();

}  // namespace tsn::host

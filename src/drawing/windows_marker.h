#pragma once
// A marker of our own in the game's interface, drawn before the game's windows:
// its handler makes the game's interface renderer bind a 1x1 frame buffer for an
// instant, which the pass recogniser takes for the moment before the windows.
// The game keeps calling code we hand it after we unload, so that code lives in
// two pages that outlive this library and that the next load finds again through
// the process environment.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/log.h"

namespace tsn::windows_marker {

// With the device hooks (render thread); false when the marker cannot work, and
// moment 4 then falls back to the end of the interface pass.
bool install(log::LogFunction info, log::LogFunction error);
// Once a frame, from the end of the drawing moments' frame.
void frame();
// First step of taking the device hooks out. The pages, the element and the
// frame buffer stay for the next load.
void uninstall();

// The game's functions and objects the marker uses, as install's signatures
// find them; a test hands its own. The code table's head may be null: it is
// then found by its signature on first use.
struct GameCalls {
  void* createElement = nullptr;
  void* setterA = nullptr;
  void* setterB = nullptr;
  void* rendererContext = nullptr;
  void* submitPendingViewWork = nullptr;
  void* setViewFrameBuffer = nullptr;
  void* setViewRectangle = nullptr;
  void* touchView = nullptr;
  void* createTexture2D = nullptr;
  void* createFrameBuffer = nullptr;
  const void* worldViewPointer = nullptr;  // the static pointer to the world view
  const void* codeTableHead = nullptr;
};
// Install's steps after the search: the pages and this load's handler.
bool installWith(const GameCalls& calls, log::LogFunction info, log::LogFunction error);

// ---------------------------------------------------------------------------
// The pages, shared by successive loads in one game process
// ---------------------------------------------------------------------------
inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kPagesSize = 2 * kPageSize;  // code page, then data page
inline constexpr std::uint32_t kLayoutVersion = 2;
inline constexpr std::uint16_t kNoHandle = 0xFFFF;
inline constexpr int kVtableEntries = 256;
inline constexpr int kFrameEntry = 42;  // the world view's per-frame function
inline constexpr std::size_t kStubSize = 16;
inline constexpr std::size_t kStubCount = 3;  // jump to the handler, jump to the frame, return
inline constexpr char kEnvironmentName[] = "Tessarine.WindowsMarker";

struct DataPage {
  char magic[8];  // "TSMARKER", no terminator
  std::uint32_t version;
  std::uint16_t texture;      // the 1x1 texture's handle in the game's renderer
  std::uint16_t frameBuffer;  // the 1x1 frame buffer's handle
  std::uint64_t handlerTarget;  // where stub 0 jumps: this load's element handler, or stub 2
  std::uint64_t frameTarget;    // where stub 1 jumps: the frame replacement, or the game's own
  std::uint64_t worldView;      // the object whose vtable was swapped
  std::uint64_t ownVtable;      // that object's own vtable
  std::uint64_t vtableCopy[kVtableEntries];
};
static_assert(offsetof(DataPage, version) == 8);
static_assert(offsetof(DataPage, texture) == 12);
static_assert(offsetof(DataPage, frameBuffer) == 14);
static_assert(offsetof(DataPage, handlerTarget) == 16);
static_assert(offsetof(DataPage, frameTarget) == 24);
static_assert(offsetof(DataPage, worldView) == 32);
static_assert(offsetof(DataPage, ownVtable) == 40);
static_assert(offsetof(DataPage, vtableCopy) == 48);
static_assert(sizeof(DataPage) == 48 + 2048 && sizeof(DataPage) <= kPageSize);

// The first bytes of the code page, the same in every load.
std::array<std::uint8_t, kStubCount * kStubSize> buildStubs();
// A data page as a new load leaves it: magic, version, no handles, both jumps to
// the return stub at stubReturn.
void initialiseDataPage(unsigned char* data, std::uint64_t stubReturn);
// The magic and the version of this layout.
bool dataPageMatches(const unsigned char* data);

// The pages of a previous load, named by the environment and checked, or null.
unsigned char* takeUpPages();
// New pages, named in the environment; null when they cannot be made. A name
// that cannot be set goes to `error`.
unsigned char* makePages(log::LogFunction error = nullptr);

// ---------------------------------------------------------------------------
// The game's interface, as the marker reads it (through the guarded read)
// ---------------------------------------------------------------------------
inline constexpr std::uint32_t kMarkerTag = 0x54534E;  // 'T' 'S' 'N'
inline constexpr int kMaxLinks = 1000;

// The pointer in the interface code table's head, 96 bytes into the root; 0 or
// a value with bit 0 set: no root.
std::uint64_t rootFromHead(std::uint64_t head);
// The marker element under the root (tag ours, one of its first handlers the
// code page's stub 0): its id, or 0 when none is found.
std::uint32_t findMarkerElement(std::uint64_t root, std::uint64_t stub0);

}  // namespace tsn::windows_marker

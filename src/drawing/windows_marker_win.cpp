// The windows marker in the game: its pages, the swap of the world view's
// vtable that runs our frame replacement once, the element it creates under the
// game's interface root, and the element's handler that binds the 1x1 target.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <utility>

#include "drawing/windows_marker.h"
#include "game/game_image.h"
#include "game/hooks.h"
#include "game/signatures.h"

namespace tsn::windows_marker {
namespace {

// ---------------------------------------------------------------------------
// The game's calls, as the signatures find them
// ---------------------------------------------------------------------------
using CreateElementCall = std::uint32_t (*)(std::uint64_t, std::uint64_t, std::uint32_t, void* handler,
                                             std::uint64_t);
using SetterCall = void (*)(std::uint32_t id, std::uint32_t value);
using RendererContextCall = void* (*)();
using SubmitCall = void (*)(void* context);
using SetViewFrameBufferCall = void (*)(std::uint16_t view, std::uint16_t frameBuffer);
using SetViewRectangleCall = void (*)(void* view, const std::uint32_t* rectangle);
using TouchViewCall = void (*)(std::uint16_t view);
using CreateTextureCall = std::uint16_t (*)(std::uint16_t width, std::uint16_t height, bool mips,
                                             std::uint16_t layers, std::uint32_t format, std::uint64_t flags,
                                             const void* memory, std::uint64_t);
using CreateFrameBufferCall = std::uint16_t (*)(std::uint8_t count, const std::uint16_t* textures,
                                                 bool destroyTextures);
using FrameCall = void (*)(void* object, float value, std::uint32_t flags);

// The addresses of GameCalls cast to callable types by typed(). The frame replacement and the
// element handler call through it on the game's threads, so installWith fills it before it lets
// the game reach either of them.
struct Game {
  CreateElementCall createElement = nullptr;
  SetterCall setterA = nullptr;
  SetterCall setterB = nullptr;
  RendererContextCall rendererContext = nullptr;
  SubmitCall submit = nullptr;
  SetViewFrameBufferCall setViewFrameBuffer = nullptr;
  SetViewRectangleCall setViewRectangle = nullptr;
  TouchViewCall touchView = nullptr;
  CreateTextureCall createTexture = nullptr;
  CreateFrameBufferCall createFrameBuffer = nullptr;
  void* const* worldViewPointer = nullptr;  // the static pointer to the world view
};

constexpr std::uint32_t kTextureFormat = 66;
constexpr std::uint64_t kRenderTargetFlags = 0x1000000000ull;
constexpr std::uint32_t kMessageDraw = 9;
constexpr std::uint32_t kMessageGone = 14;
constexpr std::uint32_t kSetterBValue = 0x7FFFFFFF;
// Upper limit on createElement calls between an install and its uninstall. When the eighth still
// leaves no element under the root, findOrCreateElement gives up instead of adding elements on
// every frame.
constexpr int kMaxCreations = 8;
// The interface renderer's context and its current view record (outside formats).
constexpr std::size_t kContextCurrentView = 0x14B320;
// Holds the address of the view's frame buffer handle, not the handle itself, so the handler
// follows it once more to get the 16-bit value.
constexpr std::size_t kViewFrameBufferPointer = 8;
constexpr std::size_t kViewRectangle = 0x10;
// A 32-bit field that the handler takes as "work pending" when it is not 0; it also writes 1 here
// to mark the view itself.
constexpr std::size_t kViewPendingWork = 0x20;

// ---------------------------------------------------------------------------
// Module state. The game's threads reach the handler and the frame replacement:
// what they share with the render thread is atomic.
// ---------------------------------------------------------------------------
Game game;
// Base of both pages. It keeps its value after uninstall; dataPage() and stubAddress() only add to
// it, so neither may be used before installWith has set it.
unsigned char* pages = nullptr;
bool tookUp = false;
bool installed = false;
const void* codeTableHead = nullptr;
// Set even when the search finds nothing, so a missing signature costs one search of the image and
// not one per upkeep.
bool codeTableHeadResolved = false;
// While false, the element handler returns at once and the frame replacement does no work beyond
// restoring the vtable and calling the game's function.
std::atomic<bool> active{false};
// Stops frame() from swapping the vtable again; cleared by uninstall.
std::atomic<bool> givenUp{false};
std::atomic<bool> textureFailed{false};
// The id of the element last found under the interface root. 0 asks frame() for another vtable
// swap; any other value keeps it idle until the game reports that element gone.
std::atomic<std::uint32_t> pendingId{0};
std::atomic<int> creations{0};
std::atomic<int> inFlight{0};  // calls inside the frame replacement or the element handler
std::atomic<std::uint8_t> handlerTraced{0};
std::atomic<std::uint8_t> frameTraced{0};
log::LogFunction infoLog = nullptr;
log::LogFunction errorLog = nullptr;

unsigned char* dataPage() { return pages + kPageSize; }
// The stubs lie 16 bytes apart from the start of the code page, so index 2, the return stub, is at
// pages + 32.
std::uint64_t stubAddress(int index) { return reinterpret_cast<std::uint64_t>(pages) + index * kStubSize; }

// The offset must be a multiple of 8 for the atomic reference; the 64-bit fields sit at 16, 24, 32
// and 40 of a page-aligned base. Access is atomic because game threads use these fields while the
// render thread changes them.
std::atomic_ref<std::uint64_t> field64(std::size_t offset) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(dataPage() + offset));
}
std::atomic_ref<std::uint16_t> field16(std::size_t offset) {
  return std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(dataPage() + offset));
}
std::uint64_t* vtableCopy() { return reinterpret_cast<std::uint64_t*>(dataPage() + offsetof(DataPage, vtableCopy)); }

// The object's vtable pointer, exchanged only with a compare-and-swap.
std::atomic_ref<std::uint64_t> vtableOf(void* object) {
  return std::atomic_ref<std::uint64_t>(*static_cast<std::uint64_t*>(object));
}

void* worldView() {
  // Stays null when there is no static pointer or the guarded read fails. The game may replace the
  // object, so callers ask again instead of keeping the result.
  void* object = nullptr;
  if (game.worldViewPointer == nullptr ||
      !gamelib::readMemory(game.worldViewPointer, &object, sizeof object)) {
    return nullptr;
  }
  return object;
}

std::uint64_t interfaceRoot() {
  if (!codeTableHeadResolved) {
    codeTableHeadResolved = true;
    if (const gamelib::GameImage* image = gamelib::image()) {
      codeTableHead = image->find(gamelib::signatures::kCodeTableHead);
    }
  }
  std::uint64_t head = 0;
  if (codeTableHead == nullptr || !gamelib::readMemory(codeTableHead, &head, sizeof head)) return 0;
  // The head is read afresh on each call, as only its address is cached; rootFromHead then turns
  // an unusable value into 0.
  return rootFromHead(head);
}

// Committed, executable memory of the game's main module.
bool isGameCode(std::uint64_t address) {
  MEMORY_BASIC_INFORMATION region{};
  if (address == 0 || VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) {
    return false;
  }
  // A mapped module's allocation base equals its module handle, which rules out code in other
  // DLLs. The mask 0xF0 covers the four execute protections, 0x10 to 0x80, so a PAGE_READWRITE
  // (0x04) address is refused.
  return region.State == MEM_COMMIT && region.AllocationBase == GetModuleHandleW(nullptr) &&
         (region.Protect & 0xF0) != 0;
}

// ---------------------------------------------------------------------------
// What the game calls through the stubs
// ---------------------------------------------------------------------------
// Counts a call of the game's into this module for as long as it lasts.
struct InFlight {
  InFlight() { inFlight.fetch_add(1); }
  ~InFlight() { inFlight.fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

// Runs inside the frame replacement, on the game's thread. The handles are kept in the data page,
// so a later load that takes up the pages finds them there and creates nothing; one failure ends
// the attempts until uninstall.
void makeFrameBuffer() {
  if (field16(offsetof(DataPage, frameBuffer)).load() != kNoHandle || textureFailed.load()) return;
  const std::uint16_t texture =
      game.createTexture(1, 1, false, 1, kTextureFormat, kRenderTargetFlags, nullptr, 0);
  if (texture == kNoHandle) {
    textureFailed.store(true);
    return;
  }
  // The last argument, destroyTextures, ties the texture's life to the frame buffer, so the
  // texture is not destroyed separately here.
  const std::uint16_t frameBuffer = game.createFrameBuffer(1, &texture, true);
  if (frameBuffer == kNoHandle) {
    textureFailed.store(true);
    return;
  }
  // The frame buffer handle is stored last because it is the one tested, here and in the handler:
  // once it is set, both creations have succeeded.
  field16(offsetof(DataPage, texture)).store(texture);
  field16(offsetof(DataPage, frameBuffer)).store(frameBuffer);
}

void findOrCreateElement() {
  const std::uint64_t root = interfaceRoot();
  if (root == 0) return;  // the pending id stays as it is
  const std::uint64_t stub0 = stubAddress(0);
  std::uint32_t id = findMarkerElement(root, stub0);
  // An element left by an earlier load carries the same tag and the same stub address, so it is
  // found here and reused without a creation.
  if (id == 0 && creations.load() < kMaxCreations) {
    creations.fetch_add(1);
    const std::uint32_t created =
        game.createElement(0, 0, kMarkerTag, reinterpret_cast<void*>(stub0), 0);
    if (created != 0) {
      game.setterA(created, 1);
      game.setterB(created, kSetterBValue);
    }
    // The id returned by the creation is not relied on; only an element that the search really
    // finds under the root counts as present.
    id = findMarkerElement(root, stub0);
  }
  // Storing 0 makes frame() swap the vtable again, so the search is repeated through a later frame
  // call.
  pendingId.store(id);
  if (id == 0 && creations.load() >= kMaxCreations) givenUp.store(true);
}

// Reached from entry 42 of the copied vtable through stub 1. It does the upkeep at a point where
// the game itself runs its world view's frame, then passes the same arguments on to the game's
// function.
void frameReplacement(void* object, float value, std::uint32_t flags) {
  const InFlight counted;
  const auto* own = reinterpret_cast<const std::uint64_t*>(field64(offsetof(DataPage, ownVtable)).load());
  const auto gameFrame = reinterpret_cast<FrameCall>(own[kFrameEntry]);
  {
    log::FirstRunTrace trace(frameTraced, infoLog != nullptr ? infoLog : &log::info, "windows marker frame");
    // Back to its own table: the replacement runs once per swap.
    std::uint64_t expected = reinterpret_cast<std::uint64_t>(vtableCopy());
    // If the object no longer points at our copy, the exchange fails and whatever table was put
    // there meanwhile stays.
    vtableOf(object).compare_exchange_strong(expected, reinterpret_cast<std::uint64_t>(own));
    if (active.load()) {
      makeFrameBuffer();
      findOrCreateElement();
    }
  }
  // Called even when the marker is inactive, since the game would otherwise miss this frame's
  // work. The call is still counted as in flight because control returns through this function.
  gameFrame(object, value, flags);
}

void elementHandler(const void* message) {
  // Counted before active is read: uninstall clears active first and reads the count afterwards,
  // so a call that still saw active as true is one it waits for.
  const InFlight counted;
  if (!active.load() || message == nullptr) return;
  std::uint32_t id = 0;
  std::uint32_t kind = 0;
  // The message starts with the element's id in four bytes, followed by the message kind in the
  // next four.
  std::memcpy(&id, message, sizeof id);
  std::memcpy(&kind, static_cast<const unsigned char*>(message) + 4, sizeof kind);
  if (kind == kMessageGone) {
    // The game let the element go: the next upkeep finds or makes it again.
    std::uint32_t expected = id;
    // Only a message about the current element clears the id: with 7 pending, a message for 7 sets
    // it to 0, while one for an older element 5 leaves 7 in place.
    if (id != 0) pendingId.compare_exchange_strong(expected, 0);
    return;
  }
  if (kind != kMessageDraw) return;
  log::FirstRunTrace trace(handlerTraced, infoLog != nullptr ? infoLog : &log::info, "windows marker");
  const std::uint16_t frameBuffer = field16(offsetof(DataPage, frameBuffer)).load();
  // The element can be drawn before the frame buffer exists, or after its creation failed; nothing
  // is marked then.
  if (frameBuffer == kNoHandle) return;
  auto* context = static_cast<unsigned char*>(game.rendererContext());
  if (context == nullptr) return;
  unsigned char* view = nullptr;
  std::memcpy(&view, context + kContextCurrentView, sizeof view);
  if (view == nullptr) return;
  const std::uint16_t* ownFrameBuffer = nullptr;
  std::memcpy(&ownFrameBuffer, view + kViewFrameBufferPointer, sizeof ownFrameBuffer);
  if (ownFrameBuffer == nullptr) return;

  std::uint16_t viewId = 0;
  std::uint32_t saved[4] = {};
  std::uint32_t pending = 0;
  std::memcpy(&viewId, view, sizeof viewId);
  // Copied before the view is changed, as the 1x1 rectangle set below replaces these values.
  std::memcpy(saved, view + kViewRectangle, sizeof saved);
  std::memcpy(&pending, view + kViewPendingWork, sizeof pending);
  // Work already waiting belongs to the view's own target. It is submitted before the switch so
  // that it does not end up in the 1x1 frame buffer.
  if (pending != 0) game.submit(context);
  // Submitting a touched view of the 1x1 frame buffer makes the renderer bind it
  // on the immediate context: the recogniser's moment before the windows.
  const std::uint32_t pixel[4] = {0, 0, 1, 1};
  game.setViewFrameBuffer(viewId, frameBuffer);
  game.setViewRectangle(view, pixel);
  game.touchView(viewId);
  const std::uint32_t marked = 1;
  // Nothing has been drawn into the view since the switch, so its pending field is set by hand for
  // the submit that follows.
  std::memcpy(view + kViewPendingWork, &marked, sizeof marked);
  game.submit(context);
  // The pointer was copied before the switch, but the handle is read through it only now. The view
  // and its rectangle must both be back before the game draws its next element.
  game.setViewFrameBuffer(viewId, *ownFrameBuffer);
  game.setViewRectangle(view, saved);
}

// ---------------------------------------------------------------------------
// Install
// ---------------------------------------------------------------------------
Game typed(const GameCalls& calls) {
  Game typed;
  typed.createElement = reinterpret_cast<CreateElementCall>(calls.createElement);
  typed.setterA = reinterpret_cast<SetterCall>(calls.setterA);
  typed.setterB = reinterpret_cast<SetterCall>(calls.setterB);
  typed.rendererContext = reinterpret_cast<RendererContextCall>(calls.rendererContext);
  typed.submit = reinterpret_cast<SubmitCall>(calls.submitPendingViewWork);
  typed.setViewFrameBuffer = reinterpret_cast<SetViewFrameBufferCall>(calls.setViewFrameBuffer);
  typed.setViewRectangle = reinterpret_cast<SetViewRectangleCall>(calls.setViewRectangle);
  typed.touchView = reinterpret_cast<TouchViewCall>(calls.touchView);
  typed.createTexture = reinterpret_cast<CreateTextureCall>(calls.createTexture2D);
  typed.createFrameBuffer = reinterpret_cast<CreateFrameBufferCall>(calls.createFrameBuffer);
  typed.worldViewPointer = static_cast<void* const*>(calls.worldViewPointer);
  return typed;
}

// In the order of the marker's table: the first miss ends the search.
bool resolveGame(GameCalls& calls) {
  namespace s = gamelib::signatures;
  const gamelib::GameImage* image = gamelib::image();
  if (image == nullptr) return false;
  const std::pair<const gamelib::Signature*, void**> roles[] = {
      {&s::kCreateInterfaceElement, &calls.createElement},
      {&s::kElementSetterA, &calls.setterA},
      {&s::kElementSetterB, &calls.setterB},
      {&s::kRendererContext, &calls.rendererContext},
      {&s::kSubmitPendingViewWork, &calls.submitPendingViewWork},
      {&s::kSetViewFrameBuffer, &calls.setViewFrameBuffer},
      {&s::kSetViewRectangle, &calls.setViewRectangle},
      {&s::kTouchView, &calls.touchView},
      {&s::kCreateTexture2D, &calls.createTexture2D},
      {&s::kCreateFrameBuffer, &calls.createFrameBuffer},
  };
  // Each hit is written straight into its GameCalls field. After a miss the fields are only partly
  // filled, so the caller must not use them when this returns false.
  for (const auto& [signature, out] : roles) {
    *out = image->find(*signature);
    if (*out == nullptr) return false;
  }
  calls.worldViewPointer = image->find(s::kWorldViewObject);
  return calls.worldViewPointer != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------
unsigned char* takeUpPages() {
  wchar_t text[32] = {};
  const DWORD length = GetEnvironmentVariableW(L"Tessarine.WindowsMarker", text, 32);
  // 0 means the variable is missing or empty. When the buffer is too small the call returns the
  // size it needs, at least 33 here, so anything above 31 has no usable text.
  if (length == 0 || length > 31) return nullptr;
  std::uint64_t value = 0;
  for (DWORD i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    int digit = -1;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    // The top four bits must be free before another digit is shifted in, so a 17th significant
    // digit is refused instead of overflowing.
    if (digit < 0 || (value >> 60) != 0) return nullptr;
    // For "1A0" the value goes 1, 26, 416, which is 0x1A0.
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  auto* base = reinterpret_cast<unsigned char*>(value);
  MEMORY_BASIC_INFORMATION code{};
  MEMORY_BASIC_INFORMATION data{};
  if (base == nullptr || VirtualQuery(base, &code, sizeof code) == 0 ||
      VirtualQuery(base + kPageSize, &data, sizeof data) == 0) {
    return nullptr;
  }
  // The variable is only text, so the address has to prove itself: the start of one allocation,
  // its first page executable and read-only, its second page writable and part of the same
  // allocation. The bytes are read only after this.
  if (code.AllocationBase != base || code.BaseAddress != base || code.State != MEM_COMMIT ||
      code.Protect != PAGE_EXECUTE_READ || data.AllocationBase != base || data.State != MEM_COMMIT ||
      data.Protect != PAGE_READWRITE) {
    return nullptr;
  }
  const auto stubs = buildStubs();
  // Pages with another layout version or other stub bytes are turned down, and installWith then
  // makes new ones.
  if (!dataPageMatches(base + kPageSize) || std::memcmp(base, stubs.data(), stubs.size()) != 0) return nullptr;
  return base;
}

unsigned char* makePages(log::LogFunction error) {
  // Both pages start writable so that the stubs can be copied in; the code page becomes executable
  // only afterwards and loses write access in the same step.
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, kPagesSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base == nullptr) return nullptr;
  // Base + 32 is the return stub, so both jumps lead somewhere valid before a handler or frame
  // function is set.
  initialiseDataPage(base + kPageSize, reinterpret_cast<std::uint64_t>(base) + 2 * kStubSize);
  const auto stubs = buildStubs();
  std::memcpy(base, stubs.data(), stubs.size());
  DWORD old = 0;
  // Only the first page changes. The data page must stay writable, because each load and unload
  // exchanges the jump targets in it.
  if (!VirtualProtect(base, kPageSize, PAGE_EXECUTE_READ, &old)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  FlushInstructionCache(GetCurrentProcess(), base, kPageSize);
  wchar_t text[32] = {};
  // Plain hexadecimal without a prefix, the form takeUpPages parses; a "0x" would make it reject
  // the text.
  std::swprintf(text, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(base)));
  if (!SetEnvironmentVariableW(L"Tessarine.WindowsMarker", text) && error != nullptr) {
    // The pages are never freed: without the variable each load makes new ones.
    error("windows marker: its pages could not be named in the environment, so every load of this DLL in "
          "this game makes new ones.");
  }
  return base;
}

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------
bool install(log::LogFunction info, log::LogFunction error) {
  if (installed) return true;
  info("windows marker: searching the game");
  GameCalls calls;
  if (!resolveGame(calls)) {
    error("BeforeWindows draws over the game's windows: a signature of the windows marker did not resolve. "
          "Run gamelib_check, see docs/testing.md.");
    return false;
  }
  return installWith(calls, info, error);
}

bool installWith(const GameCalls& calls, log::LogFunction info, log::LogFunction error) {
  if (installed) return true;
  game = typed(calls);
  codeTableHead = calls.codeTableHead;
  // A null head leaves the search to interfaceRoot, on its first use.
  codeTableHeadResolved = codeTableHead != nullptr;
  pages = takeUpPages();
  tookUp = pages != nullptr;
  if (pages == nullptr) pages = makePages(error);
  if (pages == nullptr) {
    error("BeforeWindows draws over the game's windows: the windows marker's pages could not be allocated.");
    return false;
  }
  infoLog = info;
  errorLog = error;
  active.store(true);
  // From here the game can enter elementHandler at any time through stub 0, at once if an earlier
  // load's element still exists, so the calls, the pages, the log functions and active are all set
  // before it. The frame target waits until frame() has a vtable to swap.
  field64(offsetof(DataPage, handlerTarget)).exchange(reinterpret_cast<std::uint64_t>(&elementHandler));
  installed = true;
  info(tookUp ? "windows marker: took up a previous load's pages" : "windows marker: made its pages");
  return true;
}

void frame() {
  // Once the element is known, a frame costs only these checks. A swap is tried again when the id
  // falls back to 0.
  if (!installed || pendingId.load() != 0 || givenUp.load()) return;
  void* object = worldView();
  std::uint64_t own = 0;
  if (object == nullptr || !gamelib::readMemory(object, &own, sizeof own)) return;
  const auto copy = reinterpret_cast<std::uint64_t>(vtableCopy());
  // An earlier swap is still waiting for the game to call its frame function. Going on would
  // record our copy as the object's own vtable, and the replacement would then call itself.
  if (own == copy) return;

  const auto* entries = reinterpret_cast<const std::uint64_t*>(own);
  // The table's length is unknown, so entries are counted up to the first that is unreadable or
  // not game code. With 60 valid entries, those 60 are copied and the other 196 become 0.
  int counted = 0;
  for (; counted < kVtableEntries; ++counted) {
    std::uint64_t entry = 0;
    if (!gamelib::readMemory(entries + counted, &entry, sizeof entry) || !isGameCode(entry)) break;
  }
  // Entry 42 must be among those checked, which takes a count of at least 43; otherwise there is
  // no known frame function to replace.
  if (counted <= kFrameEntry) {
    givenUp.store(true);
    return;
  }
  field64(offsetof(DataPage, frameTarget)).exchange(reinterpret_cast<std::uint64_t>(&frameReplacement));
  std::uint64_t* table = vtableCopy();
  for (int i = 0; i < kVtableEntries; ++i) {
    std::atomic_ref<std::uint64_t>(table[i]).store(i < counted ? entries[i] : 0);
  }
  // The entry names the stub in the lasting page, not our function, so the table remains usable
  // after this library is gone.
  std::atomic_ref<std::uint64_t>(table[kFrameEntry]).store(stubAddress(1));
  field64(offsetof(DataPage, worldView)).store(reinterpret_cast<std::uint64_t>(object));
  field64(offsetof(DataPage, ownVtable)).store(own);
  std::uint64_t expected = own;
  // The swap comes last: once it succeeds, a game thread may go through the copy, so the frame
  // target, the table and the own vtable must already be in place. If the object's vtable changed
  // since it was read, nothing is swapped and the next frame tries again.
  vtableOf(object).compare_exchange_strong(expected, copy);
}

void uninstall() {
  if (!installed) return;
  // Cleared before the jumps are redirected, so a call that has already passed a stub finds the
  // marker inactive.
  active.store(false);
  field64(offsetof(DataPage, handlerTarget)).exchange(stubAddress(2));
  const std::uint64_t own = field64(offsetof(DataPage, ownVtable)).load();
  // 0 means no vtable was ever swapped with these pages, so there is no frame function to redirect
  // to.
  if (own != 0) {
    // After the unload the game's frame goes through stub 1 to its own function.
    field64(offsetof(DataPage, frameTarget)).exchange(reinterpret_cast<const std::uint64_t*>(own)[kFrameEntry]);
    const auto object = field64(offsetof(DataPage, worldView)).load();
    // The recorded object is touched only while the game's static pointer still names it; its
    // memory may otherwise have been freed or reused.
    if (object != 0 && reinterpret_cast<std::uint64_t>(worldView()) == object) {
      std::uint64_t expected = reinterpret_cast<std::uint64_t>(vtableCopy());
      vtableOf(reinterpret_cast<void*>(object)).compare_exchange_strong(expected, own);
    }
  }
  // Up to 50 waits of about 5 ms, roughly a quarter of a second, for calls that entered before the
  // jumps were changed.
  for (int wait = 0; wait < 50 && inFlight.load() != 0; ++wait) Sleep(5);
  if (inFlight.load() != 0) {
    // A game thread is still inside our code: it must not be unloaded under it.
    hooks::pinModule();
    if (errorLog != nullptr) {
      errorLog("windows marker: a call of the game's was still inside it, so this DLL stays loaded, and its "
               "file cannot be replaced, until the game closes.");
    }
  }
  // The flags return to their starting values so that an install in the same loaded module begins
  // afresh, with its creations counted from 0.
  tookUp = false;
  installed = false;
  givenUp.store(false);
  textureFailed.store(false);
  pendingId.store(0);
  creations.store(0);
  // Only the object is forgotten. The own vtable and the two handles stay in the data page, which
  // the next install can take up.
  field64(offsetof(DataPage, worldView)).store(0);
}

}  // namespace tsn::windows_marker

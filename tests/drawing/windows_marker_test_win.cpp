// The windows marker in a real process: its pages, which one load makes and the
// next finds again through the process environment; and the module over a fake
// game interface whose functions are this executable's own (the main module).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "drawing/windows_marker.h"
#include "game/hooks.h"

namespace {

using namespace tsn::windows_marker;

// An unset variable gives length 0. A value that does not fit makes the call return the size it
// needs, 64 or more, and is read as empty too.
std::wstring environmentValue() {
  wchar_t text[64] = {};
  const DWORD length = GetEnvironmentVariableW(L"Tessarine.WindowsMarker", text, 64);
  return std::wstring(text, length < 64 ? length : 0);
}

// A null value removes the variable.
void setEnvironment(const wchar_t* value) { SetEnvironmentVariableW(L"Tessarine.WindowsMarker", value); }

// Writes the address as upper-case hex without a prefix, the form makePages is expected to
// publish.
void pointEnvironmentAt(const void* address) {
  wchar_t text[32] = {};
  std::swprintf(text, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  setEnvironment(text);
}

const void* seenMessage = nullptr;
void handler(const void* message) { seenMessage = message; }

// The slots lie in the data page, one page after the stubs.
void setSlot(unsigned char* pages, std::size_t offset, const void* target) {
  const auto value = reinterpret_cast<std::uint64_t>(target);
  std::memcpy(pages + kPageSize + offset, &value, sizeof value);
}

// Follows one set of pages through a whole life: none published, made and published, called
// through, left with the return stub, and found once more.
TEST(WindowsMarkerPagesTest, ASecondLoadTakesUpThePagesTheFirstMade) {
  setEnvironment(nullptr);
  EXPECT_EQ(takeUpPages(), nullptr);

  unsigned char* made = makePages();
  ASSERT_NE(made, nullptr);
  wchar_t expected[32] = {};
  std::swprintf(expected, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made)));
  EXPECT_EQ(environmentValue(), expected);
  EXPECT_EQ(takeUpPages(), made);

  MEMORY_BASIC_INFORMATION code{};
  ASSERT_NE(VirtualQuery(made, &code, sizeof code), 0u);
  // The stubs' page must be executable but not writable. The data page behind it has to stay
  // writable, since setSlot stores into it.
  EXPECT_EQ(code.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));

  // The game's calls run through the stubs: stub 0 to the handler in slot 16,
  // and, once the handler is gone, to the return stub.
  using Handler = void (*)(const void*);
  const auto stub0 = reinterpret_cast<Handler>(made);
  // Only the address matters: the stub is a bare jump, so the argument reaches the handler
  // untouched.
  const int message[2] = {7, 9};
  setSlot(made, offsetof(DataPage, handlerTarget), reinterpret_cast<const void*>(&handler));
  stub0(message);
  EXPECT_EQ(seenMessage, message);
  seenMessage = nullptr;
  // The return stub is the third one, two stub sizes into the code.
  setSlot(made, offsetof(DataPage, handlerTarget), made + 2 * kStubSize);
  stub0(message);
  EXPECT_EQ(seenMessage, nullptr);
  // A load that finds them after ours left them: still the same pages.
  EXPECT_EQ(takeUpPages(), made);
}

// Points the variable at one wrong target after another and expects a null each time, never a
// fault, then checks that makePages publishes new pages over the last bad value.
TEST(WindowsMarkerPagesTest, AVariableNamingAnythingElseIsRefusedAndNewPagesReplaceIt) {
  unsigned char* pages = makePages();
  ASSERT_NE(pages, nullptr);

  // Pages of another layout version.
  DataPage page;
  // Kept so the page can be put back below; that the same pages are then accepted shows the
  // version alone caused the refusal.
  std::memcpy(&page, pages + kPageSize, sizeof page);
  const std::uint32_t otherVersion = kLayoutVersion + 1;
  std::memcpy(pages + kPageSize + offsetof(DataPage, version), &otherVersion, sizeof otherVersion);
  EXPECT_EQ(takeUpPages(), nullptr);
  std::memcpy(pages + kPageSize, &page, sizeof page);
  EXPECT_EQ(takeUpPages(), pages);

  // Freed memory, and read-write memory that is not ours.
  void* freed = VirtualAlloc(nullptr, kPagesSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(freed, nullptr);
  VirtualFree(freed, 0, MEM_RELEASE);
  // Nothing is mapped here any more, so takeUpPages has to find that out before it reads the page.
  pointEnvironmentAt(freed);
  EXPECT_EQ(takeUpPages(), nullptr);
  void* other = VirtualAlloc(nullptr, kPagesSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  // Fresh memory from VirtualAlloc is zeroed, so it carries no magic.
  ASSERT_NE(other, nullptr);
  pointEnvironmentAt(other);
  EXPECT_EQ(takeUpPages(), nullptr);
  // Inside our pages, not at their start.
  pointEnvironmentAt(pages + kPageSize);
  EXPECT_EQ(takeUpPages(), nullptr);

  // Empty, not a number, and two values with more digits than the 16 that a 64-bit address can
  // have.
  for (const wchar_t* text : {L"", L"not hex", L"10000000000000000000", L"123456789ABCDEF0123456789ABCDEF01"}) {
    setEnvironment(text);
    EXPECT_EQ(takeUpPages(), nullptr) << std::wstring(text).size();
  }

  unsigned char* fresh = makePages();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(takeUpPages(), fresh);
  VirtualFree(other, 0, MEM_RELEASE);
}

// ---------------------------------------------------------------------------
// A fake game: a world view with its vtable, an interface root with its
// elements, and a renderer whose calls are recorded.
// ---------------------------------------------------------------------------
constexpr std::int32_t kLinkOffset = 0x300;
// Where the renderer context keeps the pointer to its current view; the renderer buffer below ends
// right after that pointer.
constexpr std::size_t kContextCurrentView = 0x14B320;

// Uses the same offsets as the element lookup: the link is 0x60 bytes in, and put counts from the
// link.
struct FakeElement {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(0x400, 0);
  unsigned char* link() { return bytes.data() + 0x60; }
  template <typename T>
  void put(std::size_t offsetFromLink, T value) {
    std::memcpy(link() + offsetFromLink, &value, sizeof value);
  }
};

// Memory laid out at the offsets the module reads, plus a record of the calls it makes. Several
// fields hold addresses of other parts of the same object, such as the view's pointer to
// viewFrameBuffer, so it must not be copied or moved.
struct FakeGame {
  // The world view: its vtable pointer first.
  struct WorldView {
    const void* const* vtable;
  } worldView{};
  // The module is given the address of this pointer, not of the world view itself.
  const void* worldViewPointer = &worldView;
  std::vector<const void*> ownVtable;

  std::vector<unsigned char> root = std::vector<unsigned char>(0x100, 0);
  std::uint64_t codeTableHead = 0;
  // Owned here and deleted by the destructor, which runs after TearDown has uninstalled the
  // module.
  std::vector<FakeElement*> elements;
  // The first element made in a test therefore has id 40, the one the tests send messages to.
  std::uint32_t nextId = 40;
  bool elementsStick = true;  // false: created elements never show up under the root

  std::vector<unsigned char> renderer = std::vector<unsigned char>(kContextCurrentView + 8, 0);
  // The view's number is at 0, a pointer to its frame buffer number at 8, its rectangle at 0x10
  // and a pending word at 0x20.
  unsigned char view[0x28] = {};
  // The value the draw message must put back after drawing into its own target.
  std::uint16_t viewFrameBuffer = 77;

  std::vector<std::string> calls;
  int frames = 0;
  float frameValue = 0.0f;
  std::uint32_t frameFlags = 0;
  int textures = 0;

  FakeGame() {
    std::memcpy(root.data() + 0x90, &kLinkOffset, sizeof kLinkOffset);
    // With no elements yet this only writes the end mark into the root.
    relink();
    // The head lies 96 (0x60) bytes into the root, the distance rootFromHead takes off.
    codeTableHead = reinterpret_cast<std::uint64_t>(root.data()) + 96;
    unsigned char* viewRecord = view;
    std::memcpy(renderer.data() + kContextCurrentView, &viewRecord, sizeof viewRecord);
    const std::uint16_t viewId = 5;
    std::memcpy(view, &viewId, sizeof viewId);
    std::uint16_t* frameBuffer = &viewFrameBuffer;
    std::memcpy(view + 8, &frameBuffer, sizeof frameBuffer);
    const std::uint32_t rectangle[4] = {10, 20, 300, 400};
    std::memcpy(view + 0x10, rectangle, sizeof rectangle);
    const std::uint32_t pending = 1;
    std::memcpy(view + 0x20, &pending, sizeof pending);
  }
  ~FakeGame() {
    for (FakeElement* e : elements) delete e;
  }
  // Works from the last element back, so each one's successor is already known. With A and B, B
  // gets the end mark 1, A gets B's link and the root gets A's.
  void relink() {
    std::uint64_t first = 1;
    for (std::size_t i = elements.size(); i-- > 0;) {
      elements[i]->put<std::uint64_t>(kLinkOffset + 8, first);
      first = reinterpret_cast<std::uint64_t>(elements[i]->link());
    }
    std::memcpy(root.data() + 0xA0, &first, sizeof first);
  }
};

// The game functions below are called by bare address with no context argument, so they find their
// state here. It is set for the length of one test.
FakeGame* fake = nullptr;

// A game call held inside the marker's code, as an unload can find one: the
// game's own frame function or its renderer context, called from the marker.
enum class Hold { None, Frame, RendererContext };
// These three are atomic because the thread playing the game and the test's own thread both use
// them.
std::atomic<Hold> holdIn{Hold::None};
std::atomic<bool> held{false};
std::atomic<bool> letGo{false};
// Reports through held that the call is inside, then stays until letGo. With any other place armed
// it returns at once, so tests that hold nothing are not slowed.
void holdHere(Hold where) {
  if (holdIn.load() != where) return;
  held = true;
  while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sits in entry 42 of the world view's table. It may hold before it counts, so a held call has not
// yet been added to frames.
void fakeFrame(void* object, float value, std::uint32_t flags) {
  holdHere(Hold::Frame);
  ++fake->frames;
  fake->frameValue = value;
  fake->frameFlags = flags;
  // Called through the object's own table, never through the copy.
  EXPECT_EQ(static_cast<FakeGame::WorldView*>(object)->vtable, fake->ownVtable.data());
}
// Fills the other table entries with the address of real code in this executable.
void otherEntry() {}

// Builds a live element with one handler and links it under the root, where the next lookup can
// find it.
std::uint32_t createElement(std::uint64_t, std::uint64_t, std::uint32_t tag, void* handler, std::uint64_t) {
  fake->calls.push_back("create element");
  const std::uint32_t id = fake->nextId++;
  // The call is recorded and a normal id returned, but the root never shows the element; this is
  // how the giving-up test gets its failures.
  if (!fake->elementsStick) return id;
  auto* e = new FakeElement;
  e->put<std::uint64_t>(0, 1);
  e->put<std::uint32_t>(8, tag);
  e->put<std::uint64_t>(0x1C0, reinterpret_cast<std::uint64_t>(handler));
  e->put<std::uint32_t>(0x208, 1);
  e->put<std::uint32_t>(0x270 - 0x60, id);
  fake->elements.push_back(e);
  fake->relink();
  return id;
}
void setterA(std::uint32_t id, std::uint32_t value) {
  fake->calls.push_back("setter A " + std::to_string(id) + " " + std::to_string(value));
}
void setterB(std::uint32_t id, std::uint32_t value) {
  fake->calls.push_back("setter B " + std::to_string(id) + " " + std::to_string(value));
}
void* rendererContext() {
  holdHere(Hold::RendererContext);
  return fake->renderer.data();
}
void submit(void* context) {
  EXPECT_EQ(context, fake->renderer.data());
  fake->calls.push_back("submit");
}
// The text holds the view first and the frame buffer second, so "frame buffer 5 12" binds buffer
// 12 to view 5.
void setViewFrameBuffer(std::uint16_t view, std::uint16_t frameBuffer) {
  fake->calls.push_back("frame buffer " + std::to_string(view) + " " + std::to_string(frameBuffer));
}
void setViewRectangle(void* view, const std::uint32_t* r) {
  EXPECT_EQ(view, fake->view);
  fake->calls.push_back("rectangle " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " +
                        std::to_string(r[2]) + " " + std::to_string(r[3]));
}
void touchView(std::uint16_t view) { fake->calls.push_back("touch " + std::to_string(view)); }
// Returns 11 where the frame buffer function returns 12, so a mix-up of the two numbers would show
// in the recorded calls.
std::uint16_t createTexture(std::uint16_t width, std::uint16_t height, bool, std::uint16_t, std::uint32_t format,
                            std::uint64_t flags, const void*, std::uint64_t) {
  ++fake->textures;
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  EXPECT_EQ(format, 66u);
  EXPECT_EQ(flags, 0x1000000000ull);
  return 11;
}
std::uint16_t createFrameBuffer(std::uint8_t count, const std::uint16_t* textures, bool destroy) {
  EXPECT_EQ(count, 1);
  EXPECT_EQ(*textures, 11);
  EXPECT_TRUE(destroy);
  return 12;
}

// A global because the module is handed logLine as a plain function; each line is copied, so it
// outlives the view it came in.
std::vector<std::string> markerLog;
void logLine(std::string_view text) { markerLog.emplace_back(text); }

// Gives each test a new game and no published pages, and uninstalls the module before that game
// goes away.
class WindowsMarkerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &game_;
    markerLog.clear();
    // Fifty entries, with the frame function at index 42, the one the module replaces.
    game_.ownVtable.assign(50, reinterpret_cast<const void*>(&otherEntry));
    game_.ownVtable[42] = reinterpret_cast<const void*>(&fakeFrame);
    game_.worldView.vtable = game_.ownVtable.data();
    // Pages published by an earlier test must not be found, or the first install would log that it
    // took them up.
    setEnvironment(nullptr);
  }
  void TearDown() override {
    // Comes first because the module can still have its table in the world view, and game calls
    // need the global pointer.
    uninstall();
    fake = nullptr;
  }

  GameCalls calls() {
    GameCalls c;
    c.createElement = reinterpret_cast<void*>(&createElement);
    c.setterA = reinterpret_cast<void*>(&setterA);
    c.setterB = reinterpret_cast<void*>(&setterB);
    c.rendererContext = reinterpret_cast<void*>(&rendererContext);
    c.submitPendingViewWork = reinterpret_cast<void*>(&submit);
    c.setViewFrameBuffer = reinterpret_cast<void*>(&setViewFrameBuffer);
    c.setViewRectangle = reinterpret_cast<void*>(&setViewRectangle);
    c.touchView = reinterpret_cast<void*>(&touchView);
    c.createTexture2D = reinterpret_cast<void*>(&createTexture);
    c.createFrameBuffer = reinterpret_cast<void*>(&createFrameBuffer);
    c.worldViewPointer = &game_.worldViewPointer;
    c.codeTableHead = &game_.codeTableHead;
    return c;
  }
  // The game's per-frame call, through whatever table the object has now.
  void gameFrame() {
    using Frame = void (*)(void*, float, std::uint32_t);
    // The table is read at the moment of the call, so this runs the replacement after a swap and
    // fakeFrame otherwise. 1.5 and 7 are the arguments the tests look for on the far side.
    reinterpret_cast<Frame>(const_cast<void*>(game_.worldView.vtable[42]))(&game_.worldView, 1.5f, 7);
  }
  // A message from the game's interface to the element's handler, through stub 0.
  void message(std::uint32_t id, std::uint32_t kind) {
    // The element's id comes first and the kind of message second.
    const std::uint32_t bytes[2] = {id, kind};
    // Stub 0 is at the very start of the pages, so their address can be called directly. This
    // needs the environment variable to name good pages.
    reinterpret_cast<void (*)(const void*)>(takeUpPages())(bytes);
  }
  bool swapped() const { return game_.worldView.vtable != game_.ownVtable.data(); }

  FakeGame game_;
};

using ::testing::ElementsAre;

TEST_F(WindowsMarkerModuleTest, OneSwapFindsOrMakesTheElementAndItsDrawMessageBindsThe1x1Target) {
  ASSERT_TRUE(installWith(calls(), &logLine, &logLine));
  EXPECT_THAT(markerLog, ElementsAre("windows marker: made its pages"));

  // frame only swaps the table; looking for the element and making it wait for the game's own
  // call.
  frame();
  ASSERT_TRUE(swapped());
  gameFrame();
  // The replacement ran once, put the object's own table back and went on to
  // the game's own function with the same arguments.
  EXPECT_FALSE(swapped());
  EXPECT_EQ(game_.frames, 1);
  EXPECT_FLOAT_EQ(game_.frameValue, 1.5f);
  EXPECT_EQ(game_.frameFlags, 7u);
  EXPECT_EQ(game_.textures, 1);
  // The new element has id 40, and the second setter gets the largest signed 32-bit value.
  EXPECT_THAT(game_.calls, ElementsAre("create element", "setter A 40 1", "setter B 40 2147483647"));

  // With the element found, no swap until the game lets it go.
  frame();
  EXPECT_FALSE(swapped());

  game_.calls.clear();
  // Kind 9 draws: pending work goes out first, view 5 is bound to buffer 12 with a 1x1 rectangle
  // and touched, that is submitted, and then the view gets back buffer 77 and the rectangle set in
  // FakeGame's constructor.
  message(40, 9);
  EXPECT_THAT(game_.calls, ElementsAre("submit", "frame buffer 5 12", "rectangle 0 0 1 1", "touch 5", "submit",
                                       "frame buffer 5 77", "rectangle 10 20 300 400"));

  game_.calls.clear();
  message(41, 14);  // another element's
  frame();
  EXPECT_FALSE(swapped());
  // Kind 14 for our own id makes the module forget the element, so the next frame swaps again; the
  // same message for id 41 changed nothing.
  message(40, 14);
  frame();
  EXPECT_TRUE(swapped());
  gameFrame();
  // Found again under the root: not made twice, and the frame buffer is kept.
  EXPECT_THAT(game_.calls, ::testing::IsEmpty());
  EXPECT_EQ(game_.textures, 1);
}

TEST_F(WindowsMarkerModuleTest, AfterUninstallTheStubsKeepTheGamesCallsHarmlessAndTheNextLoadTakesThemUp) {
  ASSERT_TRUE(installWith(calls(), &logLine, &logLine));
  frame();
  ASSERT_TRUE(swapped());
  // The copy of the table the game may still hold, as an unload can race it.
  const void* const* copy = game_.worldView.vtable;
  // Puts the object's own table back even though the game never ran the swapped one.
  uninstall();
  EXPECT_FALSE(swapped());

  // Stub 1 now runs the game's own frame function, stub 0 returns at once.
  using Frame = void (*)(void*, float, std::uint32_t);
  game_.worldView.vtable = game_.ownVtable.data();
  // The copied table has to stay readable after uninstall, since a game thread may have loaded its
  // address just before.
  reinterpret_cast<Frame>(const_cast<void*>(copy[42]))(&game_.worldView, 2.5f, 3);
  EXPECT_EQ(game_.frames, 1);
  // The pages are still published, so stub 0 can be called; its slot leads to the return stub and
  // no game function is reached.
  message(40, 9);
  EXPECT_THAT(game_.calls, ::testing::IsEmpty());

  markerLog.clear();
  ASSERT_TRUE(installWith(calls(), &logLine, &logLine));
  EXPECT_THAT(markerLog, ElementsAre("windows marker: took up a previous load's pages"));
}

TEST_F(WindowsMarkerModuleTest, EightElementsThatNeverShowUpAreGivenUp) {
  game_.elementsStick = false;
  ASSERT_TRUE(installWith(calls(), &logLine, &logLine));
  // Twelve rounds, of which the first eight swap and create an element; after that frame leaves
  // the table alone.
  for (int i = 0; i < 12; ++i) {
    frame();
    // Called only after a swap, so the frame count equals the number of swaps.
    if (swapped()) gameFrame();
  }
  EXPECT_EQ(std::count(game_.calls.begin(), game_.calls.end(), "create element"), 8);
  EXPECT_EQ(game_.frames, 8);
}

TEST_F(WindowsMarkerModuleTest, AWorldViewTableOf42EntriesOrFewerIsGivenUp) {
  game_.ownVtable.resize(42);
  // Index 42, where the frame function would be, now holds null, so there is nothing to replace
  // and no swap may happen.
  game_.ownVtable.push_back(nullptr);
  game_.worldView.vtable = game_.ownVtable.data();
  ASSERT_TRUE(installWith(calls(), &logLine, &logLine));
  frame();
  EXPECT_FALSE(swapped());
}

// Runs the game's call on a second thread, holds it inside the marker's code, and uninstalls
// meanwhile. If the call returns in time the module may unload; otherwise it has to pin itself and
// log that once.
TEST_F(WindowsMarkerModuleTest, AGameCallStillInsideAtUninstallIsWaitedForOrPinsTheModule) {
  struct Case {
    const char* name;
    Hold where;
    bool returnsWithinTheWait;
  };
  const Case cases[] = {
      {"frame replacement, returning while uninstall waits", Hold::Frame, true},
      {"frame replacement, still inside after the wait", Hold::Frame, false},
      {"element handler, still inside after the wait", Hold::RendererContext, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    markerLog.clear();
    // Left over from the case before, a true letGo would let the call straight through and nothing
    // would be held.
    held = false;
    letGo = false;
    ASSERT_TRUE(installWith(calls(), &logLine, &logLine));
    frame();
    ASSERT_TRUE(swapped());
    if (c.where == Hold::RendererContext) {
      gameFrame();  // finds the element and makes the 1x1 frame buffer the handler needs
    }
    // Armed only after the preparation above, which runs on this thread and would have nobody to
    // release it.
    holdIn = c.where;
    std::thread game([&] {
      if (c.where == Hold::Frame) {
        gameFrame();
      } else {
        message(40, 9);
      }
    });
    while (!held) std::this_thread::yield();

    // The pin count carries on from case to case, so only the difference tells.
    const int pinsBefore = tsn::hooks::pinCount();
    const auto started = std::chrono::steady_clock::now();
    if (c.returnsWithinTheWait) {
      // The thread touches nothing but a global flag, so it can be detached. It releases the call
      // 30 ms later, while uninstall is still waiting.
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        letGo = true;
      }).detach();
    }
    uninstall();
    const auto waited = std::chrono::steady_clock::now() - started;
    // Lets a call that outlasted the wait finish, without which the join would never return.
    letGo = true;
    game.join();
    holdIn = Hold::None;

    const bool pinned = tsn::hooks::pinCount() > pinsBefore;
    EXPECT_EQ(pinned, !c.returnsWithinTheWait);
    EXPECT_EQ(std::count_if(markerLog.begin(), markerLog.end(),
                            [](const std::string& line) { return line.find("stays loaded") != std::string::npos; }),
              pinned ? 1 : 0);
    if (c.returnsWithinTheWait) {
      // A little under the 30 ms delay, to leave room for coarse timers.
      EXPECT_GE(waited, std::chrono::milliseconds(25)) << "uninstall waited for the call";
    }
  }
}

}  // namespace

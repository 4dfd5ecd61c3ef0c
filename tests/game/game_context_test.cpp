// The context's thread search over fake threads, the validator over a module in
// memory, and the dispatch's subscriptions through a fake context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/synthetic_image/loaded_image.h"
#include "game/game_context.h"

namespace {

using namespace tsn;
using gamelib::ThreadSearch;
using ::testing::ElementsAre;

// ---------------------------------------------------------------------------
// Fake threads: an environment block whose TLS array leads to the thread's block.
// ---------------------------------------------------------------------------
constexpr std::uint32_t kTlsIndex = 2;
// Where the context pointer lies in a thread's block; 0x40 plus 8 bytes stays inside the 0x80 byte
// block.
constexpr std::uint32_t kOffset = 0x40;

// The search follows teb to the TLS array, entry kTlsIndex of that array to the block, and the
// block at kOffset to the candidate. hold() stores addresses of this object's own members, so a
// copied thread would still lead into the original.
struct FakeThread {
  std::uint32_t id = 0;
  alignas(8) std::array<std::uint8_t, 0x80> teb{};
  std::array<void*, 4> tls{};
  alignas(8) std::array<std::uint8_t, 0x80> block{};

  void hold(void* candidate) {
    const void* array = tls.data();
    std::memcpy(teb.data() + gamelib::kTlsArrayInTeb, &array, sizeof array);
    tls[kTlsIndex] = block.data();
    std::memcpy(block.data() + kOffset, &candidate, sizeof candidate);
  }
};

// What the fake access functions read and record. It is a global because those functions capture
// nothing; the fixture resets it for each test.
struct Threads {
  // Milliseconds, moved on by hand so that the one-second limit can be tested exactly.
  std::uint64_t now = 50'000;
  std::vector<FakeThread*> threads;
  std::vector<std::uint32_t> probed;
  int snapshots = 0;
};
Threads world;

// In order: the clock, the list of thread ids, and the environment block of one thread.
const gamelib::ThreadAccess kFakeAccess{
    [] { return world.now; },
    [] {
      ++world.snapshots;
      std::vector<std::uint32_t> ids;
      for (const FakeThread* t : world.threads) ids.push_back(t->id);
      return ids;
    },
    [](std::uint32_t id) -> const void* {
      // Recorded before the lookup, so a probe of a thread that no longer exists counts too.
      world.probed.push_back(id);
      for (const FakeThread* t : world.threads) {
        if (t->id == id) return t->teb.data();
      }
      return nullptr;
    },
};

int goodContext = 0;
int otherGoodContext = 0;
bool onlyGood(const void* candidate) { return candidate == &goodContext || candidate == &otherGoodContext; }

class ThreadSearchTest : public ::testing::Test {
 protected:
  ThreadSearchTest() {
    // The index cell has to be reserved and named in the image before that is loaded; the index
    // itself is then written into the loaded copy, where the search reads it.
    indexRva_ = image_.appendData(8);
    image_.setTlsIndex(indexRva_);
    loaded_ = std::make_unique<fixtures::LoadedImage>(image_);
    std::memcpy(loaded_->at(indexRva_), &kTlsIndex, sizeof kTlsIndex);
    world = Threads{};
  }
  // Each call makes a fresh search with no kept find and no time of a last search, so a test can
  // search repeatedly without moving the clock.
  ThreadSearch search() { return ThreadSearch(kOffset, loaded_->game.get(), &onlyGood, kFakeAccess); }

  fixtures::SyntheticImage image_;
  std::uint32_t indexRva_ = 0;
  std::unique_ptr<fixtures::LoadedImage> loaded_;
};

TEST_F(ThreadSearchTest, BeforeTheContextIsMadeASearchIsMadeAtMostOnceASecondThenTheFindIsKept) {
  ASSERT_TRUE(loaded_->game);
  FakeThread game{.id = 11};
  game.hold(nullptr);
  world.threads = {&game};
  ThreadSearch context = search();
  EXPECT_EQ(context.find(0), nullptr);
  EXPECT_EQ(world.snapshots, 1);
  // The first search was at 50,000, so 50,999 is still too early, even though the thread now holds
  // the context; the next millisecond, 51,000, allows a search.
  world.now += 999;
  game.hold(&goodContext);
  EXPECT_EQ(context.find(0), nullptr) << "within a second of the last search";
  EXPECT_EQ(world.snapshots, 1);
  world.now += 1;
  EXPECT_EQ(context.find(0), &goodContext);
  EXPECT_EQ(world.snapshots, 2);
  // Found, it stays: no more searching, whatever the threads hold now.
  game.hold(&otherGoodContext);
  EXPECT_EQ(context.find(0), &goodContext);
  EXPECT_EQ(world.snapshots, 2);
}

TEST_F(ThreadSearchTest, TheHintIsProbedFirstThenEveryOtherThreadInSnapshotOrder) {
  FakeThread a{.id = 11}, b{.id = 12}, c{.id = 13};
  a.hold(nullptr);
  b.hold(nullptr);
  c.hold(&goodContext);
  world.threads = {&a, &b, &c};
  EXPECT_EQ(search().find(12), &goodContext);
  // The hint 12 comes first and is not probed again when the snapshot's turn reaches it.
  EXPECT_THAT(world.probed, ElementsAre(12, 11, 13));

  world.probed.clear();
  EXPECT_EQ(search().find(0), &goodContext) << "no main-thread id: every thread";
  EXPECT_THAT(world.probed, ElementsAre(11, 12, 13));

  world.probed.clear();
  c.hold(nullptr);
  // Now the hinted thread itself holds the context. The snapshot count stays at the two made by
  // the searches above.
  b.hold(&goodContext);
  EXPECT_EQ(search().find(12), &goodContext);
  EXPECT_EQ(world.snapshots, 2) << "a hint that holds the context needs no snapshot";
}

TEST_F(ThreadSearchTest, ThreadsWhoseSlotFailsTheValidatorOrCannotBeReadArePassedOver) {
  int stranger = 0;
  FakeThread invalid{.id = 11}, unreadable{.id = 12}, holder{.id = 13};
  // Readable and not null, so it is the validator that has to turn this one down.
  invalid.hold(&stranger);
  unreadable.hold(&goodContext);
  // The array can be read but the block cannot: the slot would lie at 0x10 + 0x40 = 0x50. The
  // fault must end as a null answer, not as a crash.
  unreadable.tls[kTlsIndex] = reinterpret_cast<void*>(0x10);  // a block pointer that faults
  holder.hold(&otherGoodContext);
  world.threads = {&invalid, &unreadable, &holder};
  ThreadSearch context = search();
  EXPECT_EQ(context.probe(14), nullptr) << "a thread that exited: no environment block";
  EXPECT_EQ(context.probe(11), nullptr);
  EXPECT_EQ(context.probe(12), nullptr);
  EXPECT_EQ(context.find(0), &otherGoodContext);
}

TEST_F(ThreadSearchTest, WithoutTheOffsetOrTheTlsIndexNothingIsSearched) {
  FakeThread game{.id = 11};
  game.hold(&goodContext);
  world.threads = {&game};
  // Three ways to lack what the search needs: no offset, an image without a TLS index, and no
  // module. Each gives up before listing the threads, as the snapshot count of 0 shows.
  EXPECT_EQ(ThreadSearch(std::nullopt, loaded_->game.get(), &onlyGood, kFakeAccess).find(0), nullptr);
  fixtures::LoadedImage withoutTls{fixtures::SyntheticImage()};
  EXPECT_EQ(ThreadSearch(kOffset, withoutTls.game.get(), &onlyGood, kFakeAccess).find(0), nullptr);
  EXPECT_EQ(ThreadSearch(kOffset, nullptr, &onlyGood, kFakeAccess).find(0), nullptr);
  EXPECT_EQ(world.snapshots, 0);
}

// ---------------------------------------------------------------------------
// The validator
// ---------------------------------------------------------------------------
TEST(IsContext, OnlyACharacterListWhoseVtableSlot13LiesInTheGamesCode) {
  fixtures::SyntheticImage synthetic;
  fixtures::LoadedImage loaded(synthetic);
  ASSERT_TRUE(loaded.game);
  void* const inCode = loaded.at(synthetic.codeRva() + 0x20);
  void* const inData = loaded.at(synthetic.dataRva() + 0x20);
  std::array<void*, 16> vtable{};
  // An object is recognised by its first word, the vtable pointer, so a one-element array is
  // enough of a character list.
  void* list[1] = {vtable.data()};
  alignas(8) std::array<std::uint8_t, 0x300> context{};
  // Writes the pointer at the context's own offset for it; memcpy avoids treating the byte buffer
  // as pointers.
  const auto setList = [&](void* value) {
    std::memcpy(context.data() + game::context_offset::kCharacterList, &value, sizeof value);
  };
  struct Case {
    const char* name;
    void* slot13;
    void* listPointer;
    bool expected;
  };
  const Case cases[] = {
      {"slot 13 in the game's code", inCode, list, true},
      {"slot 13 in the game's data", inData, list, false},
      {"slot 13 outside the game", reinterpret_cast<void*>(&goodContext), list, false},
      {"no character list", inCode, nullptr, false},
      {"a list pointer that faults", inCode, reinterpret_cast<void*>(0x18), false},
  };
  for (const Case& c : cases) {
    // The vtable is shared by the cases, so slot 13 and the list pointer are both set anew for
    // each, and no case depends on the one before.
    vtable[13] = c.slot13;
    setList(c.listPointer);
    EXPECT_EQ(game::isContext(context.data(), loaded.game.get()), c.expected) << c.name;
  }
  EXPECT_FALSE(game::isContext(nullptr, loaded.game.get()));
  EXPECT_FALSE(game::isContext(context.data(), nullptr));
}

// ---------------------------------------------------------------------------
// Subscriptions, through a fake context and dispatch
// ---------------------------------------------------------------------------
struct Dispatch {
  // Stands for the context and the dispatch object it points to. The context starts zeroed, so a
  // member that no test has written reads as null.
  alignas(8) std::array<std::uint8_t, 0x300> context{};
  alignas(8) std::array<std::uint8_t, 0x100> object{};
  bool hasContext = true;
  std::vector<std::string> calls;

  void setDispatch(void* dispatch) {
    std::memcpy(context.data() + game::context_offset::kEventDispatch, &dispatch, sizeof dispatch);
  }
};
// Global because the source is made of plain functions, which have no other way to reach a test's
// state.
Dispatch dispatch;

std::uint64_t callbackA() { return 0; }

// Turns a call into text such as "register table 2 A". "elsewhere" means the table was not the
// dispatch object plus kHandlerTableInDispatch, and "?" an unexpected callback, so either one
// breaks an exact comparison.
std::string describe(const char* what, void* table, std::uint32_t id, game::EventCallback callback) {
  const bool atTable = table == dispatch.object.data() + game::kHandlerTableInDispatch;
  return std::string(what) + (atTable ? " table " : " elsewhere ") + std::to_string(id) +
         (callback == &callbackA ? " A" : " ?");
}

game::Context* fakeContext() {
  return dispatch.hasContext ? reinterpret_cast<game::Context*>(dispatch.context.data()) : nullptr;
}
void fakeRegister(void* table, std::uint32_t id, game::EventCallback callback, std::uint64_t zero) {
  // The fourth argument is expected to be 0; any other value adds a word that makes the comparison
  // fail.
  dispatch.calls.push_back(describe("register", table, id, callback) + (zero == 0 ? "" : " non-zero"));
}
void fakeUnregister(void* table, std::uint32_t id, game::EventCallback callback) {
  dispatch.calls.push_back(describe("unregister", table, id, callback));
}

class SubscribeTest : public ::testing::Test {
 protected:
  SubscribeTest() {
    dispatch = Dispatch{};
    dispatch.setDispatch(dispatch.object.data());
  }
  // The source handed over is a member of this fixture, so it is withdrawn before that member is
  // destroyed.
  ~SubscribeTest() override { game::setSource(nullptr); }
  void use(const game::Source& source) {
    // Copied first, because the tests pass a temporary and setSource is given an address that must
    // remain valid after this call.
    source_ = source;
    game::setSource(&source_);
  }
  game::Source source_;
};

TEST_F(SubscribeTest, RegistersAtTheDispatchsHandlerTableAndWithdrawsThere) {
  use({&fakeContext, &fakeRegister, &fakeUnregister});
  EXPECT_TRUE(game::subscribe(2, &callbackA));
  EXPECT_TRUE(game::unsubscribe(2, &callbackA));
  EXPECT_THAT(dispatch.calls, ElementsAre("register table 2 A", "unregister table 2 A"));
  EXPECT_EQ(game::unsubscribeFunction(), &fakeUnregister);
}

// A callback that could never be taken out again must not be registered. Each step removes one
// thing that is needed, a function, the dispatch object or the context, and the empty call list at
// the end proves that neither fake function was reached.
TEST_F(SubscribeTest, RefusedUnlessItCanAlsoBeWithdrawn) {
  use({&fakeContext, &fakeRegister, nullptr});
  EXPECT_FALSE(game::subscribe(2, &callbackA)) << "no unregister function, though register was found";
  EXPECT_FALSE(game::unsubscribe(2, &callbackA));
  use({&fakeContext, nullptr, &fakeUnregister});
  EXPECT_FALSE(game::subscribe(2, &callbackA));
  use({&fakeContext, &fakeRegister, &fakeUnregister});
  dispatch.setDispatch(nullptr);
  EXPECT_FALSE(game::subscribe(2, &callbackA)) << "the dispatch object not made yet";
  EXPECT_FALSE(game::unsubscribe(2, &callbackA));
  dispatch.hasContext = false;
  EXPECT_FALSE(game::subscribe(2, &callbackA)) << "no context";
  EXPECT_TRUE(dispatch.calls.empty());
}

TEST_F(SubscribeTest, MembersAreReadFromTheContextAndNullWithoutOne) {
  use({&fakeContext, &fakeRegister, &fakeUnregister});
  int chat = 0, squad = 0;
  void* chatPointer = &chat;
  void* squadPointer = &squad;
  std::memcpy(dispatch.context.data() + game::context_offset::kChatObject, &chatPointer, 8);
  std::memcpy(dispatch.context.data() + game::context_offset::kSquadObject, &squadPointer, 8);
  EXPECT_EQ(game::chatObject(), &chat);
  EXPECT_EQ(game::squadObject(), &squad);
  // Nothing was written at this member's offset, so the zeroed context yields null.
  EXPECT_EQ(game::accountContext(), nullptr);
  // The chat pointer is still in the buffer; without a context it must not be read.
  dispatch.hasContext = false;
  EXPECT_EQ(game::chatObject(), nullptr);

  // Natively there is no game at all: every accessor answers null or false.
  game::setSource(nullptr);
  EXPECT_EQ(game::context(), nullptr);
  EXPECT_EQ(game::characterList(), nullptr);
  EXPECT_FALSE(game::subscribe(2, &callbackA));
  EXPECT_FALSE(game::isContext(dispatch.context.data()));
}

}  // namespace

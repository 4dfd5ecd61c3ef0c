// The chat queue over a fake context and dispatch: texts leave on the game's
// tick, in order, and nothing is queued once the subscriptions are withdrawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/chat.h"
#include "game/game_context.h"

namespace {

using namespace tsn;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fakes below are plain functions and cannot capture anything, so they read and write their
// state through the one global Game. SetUp assigns a fresh one before each test.
struct Game {
  alignas(8) std::array<std::uint8_t, 0x300> context{};
  alignas(8) std::array<std::uint8_t, 0x100> dispatch{};
  // Only index 11 is ever filled, by SetUp. chatObject's first word points at this table, the way
  // an object with virtual functions begins.
  std::array<void*, 16> chatVtable{};
  void* chatObject[1] = {nullptr};
  bool chatReady = true;
  bool refuseEvent7 = false;
  std::vector<std::string> subscriptions;  // "+2", "-7"...
  std::vector<std::string> sent;           // "38 /gg"
  std::vector<std::string> lines;
};
Game game;

// Keeps the low byte of each UTF-16 unit and stops at the terminating zero, which is enough for
// the ASCII texts used here.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// A call on another object is left out of the record, so a wrong object pointer shows up as a
// missing entry. Channel 38 with "/gg" becomes "38 /gg".
void chatSend(void* chat, std::uint32_t channel, const char16_t* text) {
  if (chat == game.chatObject) game.sent.push_back(std::to_string(channel) + " " + narrow(text));
}

game::Context* fakeContext() { return reinterpret_cast<game::Context*>(game.context.data()); }
// The callback is dropped, so no tick arrives by itself and the tests call chat::tick themselves.
void fakeRegister(void*, std::uint32_t id, game::EventCallback, std::uint64_t) {
  game.subscriptions.push_back("+" + std::to_string(id));
}
void fakeUnregister(void*, std::uint32_t id, game::EventCallback) {
  game.subscriptions.push_back("-" + std::to_string(id));
}
const game::Source kSource{&fakeContext, &fakeRegister, &fakeUnregister};

// Lines with "first run" are left out because the tests compare the whole list of lines.
void infoLine(std::string_view text) {
  if (text.find("first run") == std::string_view::npos) game.lines.push_back("info " + std::string(text));
}
void errorLine(std::string_view text) { game.lines.push_back("error " + std::string(text)); }

// Writes a pointer into the raw context bytes, and a null value takes that object away again. The
// 8 assumes 64-bit pointers.
void setPointer(std::size_t offset, void* value) { std::memcpy(game.context.data() + offset, &value, 8); }

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: the pointers written below live inside this object and would be zeroed by
    // a later reset.
    game = Game{};
    game.chatVtable[11] = reinterpret_cast<void*>(&chatSend);
    game.chatObject[0] = game.chatVtable.data();
    setPointer(game::context_offset::kEventDispatch, game.dispatch.data());
    setPointer(game::context_offset::kChatObject, game.chatObject);
    game::setSource(&kSource);
  }
  void TearDown() override {
    // Stopping comes before the source is removed, while the fake unregister function can still be
    // reached.
    chat::stop();
    game::setSource(nullptr);
  }
};

TEST_F(ChatTest, TextsSentBetweenTicksGoOutInOrderOnOneTick) {
  chat::start(&infoLine, &errorLine);
  EXPECT_THAT(game.lines, ElementsAre("info chat: starting", "info chat: started"));
  EXPECT_THAT(game.subscriptions, ElementsAre("+2", "+7"));
  chat::send(38, u"/gg");
  chat::send(0, u"second");
  EXPECT_THAT(game.sent, IsEmpty()) << "nothing is handed to the game outside its tick";

  setPointer(game::context_offset::kChatObject, nullptr);
  EXPECT_EQ(chat::tick(), 0u);
  EXPECT_THAT(game.sent, IsEmpty()) << "without the chat object the texts wait";

  setPointer(game::context_offset::kChatObject, game.chatObject);
  chat::tick();
  // This queues "/gg" on channel 38 but does not send it, so the list still has two entries until
  // the next tick.
  chat::giveUp();
  EXPECT_THAT(game.sent, ElementsAre("38 /gg", "0 second"));
  chat::tick();
  // A further tick adds nothing, which shows that a sent text leaves the queue.
  chat::tick();
  EXPECT_THAT(game.sent, ElementsAre("38 /gg", "0 second", "38 /gg"));
}

TEST_F(ChatTest, AfterEvent7NothingIsQueuedAndBothSubscriptionsAreWithdrawnOnce) {
  chat::start(&infoLine, &errorLine);
  chat::send(38, u"dropped with the withdrawal");
  // The handler is called directly, since fakeRegister keeps no callback to raise event 7 with.
  EXPECT_EQ(chat::dropHandler(), 0u);
  EXPECT_THAT(game.subscriptions, ElementsAre("+2", "+7", "-2", "-7"));
  game.lines.clear();
  chat::giveUp();
  EXPECT_THAT(game.lines,
              ElementsAre("error Nothing was sent to chat: the game tick it is sent from is not registered."));
  // The text queued before the withdrawal must not leave on a late tick either.
  chat::tick();
  EXPECT_THAT(game.sent, IsEmpty());
  chat::stop();
  EXPECT_EQ(game.subscriptions.size(), 4u) << "stop after event 7 withdraws nothing again";
}

TEST_F(ChatTest, WithoutTheDispatchNothingStaysSubscribedAndSendReportsIt) {
  // The dispatch object is not made yet: no subscription at all.
  setPointer(game::context_offset::kEventDispatch, nullptr);
  chat::start(&infoLine, &errorLine);
  EXPECT_THAT(game.lines, ElementsAre("info chat: starting",
                                      "error The game's event dispatch could not be reached, so nothing will "
                                      "be sent to chat."));
  EXPECT_THAT(game.subscriptions, IsEmpty());
  game.lines.clear();
  chat::send(38, u"/gg");
  EXPECT_THAT(game.lines,
              ElementsAre("error Nothing was sent to chat: the game tick it is sent from is not registered."));
}

// The context is gone for the second subscription only (the dispatch being
// rebuilt), so the second is refused while the first can be withdrawn.
int contextCalls = 0;
// Call 1 gets the context, call 2 gets null, and call 3 onwards gets it again, so the first
// subscription can still be withdrawn.
game::Context* contextMissingOnSecondCall() {
  return ++contextCalls == 2 ? nullptr : reinterpret_cast<game::Context*>(game.context.data());
}

TEST_F(ChatTest, WhenTheSecondSubscriptionFailsTheFirstIsWithdrawn) {
  // Static because TearDown calls chat::stop with this source still set, after the test body's
  // locals are gone.
  static const game::Source flaky{&contextMissingOnSecondCall, &fakeRegister, &fakeUnregister};
  game::setSource(&flaky);
  contextCalls = 0;
  chat::start(&infoLine, &errorLine);
  EXPECT_THAT(game.subscriptions, ElementsAre("+2", "-2"));
  EXPECT_THAT(game.lines, ElementsAre("info chat: starting",
                                      "error The game's event dispatch could not be reached, so nothing will "
                                      "be sent to chat."));
  game.lines.clear();
  chat::send(38, u"/gg");
  EXPECT_EQ(game.lines.size(), 1u);
}

}  // namespace

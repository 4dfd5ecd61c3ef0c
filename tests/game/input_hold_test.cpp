// The input hold: requests turned into key-bind rules and presses (seen through
// the key binds installed over the fake game), and the mouse-button filter, with
// the game's window seen as the messages that pass the filter and the ones the
// hold sends, in the order the game gets them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "fixtures/fake_binds.h"
#include "fixtures/fake_host.h"
#include "game/input_binds.h"
#include "game/input_hold.h"

namespace {

using namespace tsn::input_hold;
using namespace tsn::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr unsigned kKillFocus = 0x0008, kMouseMove = 0x0200;
constexpr unsigned kLeftDown = 0x0201, kLeftUp = 0x0202, kLeftDouble = 0x0203;
constexpr unsigned kRightDown = 0x0204, kRightUp = 0x0205;
constexpr std::uintptr_t kLeftFlag = 1, kRightFlag = 2;

struct GameMessage {
  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  bool operator==(const GameMessage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const GameMessage& m) {
  return out << "{0x" << std::hex << m.message << " w " << m.wParam << " l " << m.lParam << std::dec << "}";
}

constexpr unsigned kNull = 0x0000;

std::vector<GameMessage> window;        // what the game's window procedure got
std::vector<GameMessage> laterHandler;  // what another addon's procedure, after ours, got
std::set<int> playerHolds;              // logical buttons the player holds now
void (*onSend)() = nullptr;
int wakes = 0;                          // messages posted to the window, not yet delivered

bool buttonHeld(int button) { return playerHolds.count(button) > 0; }
void sendToGame(const MouseMessage& m) {
  window.push_back({m.message, m.wParam, m.lParam});
  if (onSend) onSend();
}
void wake(void*) { ++wakes; }
constexpr Platform kPlatform{&buttonHeld, &sendToGame, &wake};

// A message from the system: through the filter, and on to the procedures after
// ours and the game unless withheld. A message posted meanwhile comes next, as
// the window's message loop delivers it.
void deliver(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
  if (!filterMouseMessage(nullptr, message, wParam, lParam) && message != kKillFocus && message != kNull) {
    laterHandler.push_back({message, wParam, lParam});
    window.push_back({message, wParam, lParam});
  }
  while (wakes > 0) {
    --wakes;
    deliver(kNull);
  }
}

const HoldRequest kWithheld{.bothButtonsWithheld = true};

class InputHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    tsn::log::begin();
    tsn::input_binds::unload();  // no rule or press left from another test
    setPlatform(&kPlatform);
    window.clear();
    laterHandler.clear();
    playerHolds.clear();
    onSend = nullptr;
    wakes = 0;
  }
  void TearDown() override {
    release();
    setPlatform(nullptr);
    tsn::input_binds::unload();
    tsn::log::end();
  }
  std::vector<std::string> debugLines() const {
    std::vector<std::string> lines;
    for (const auto& line : fakeHost().lines) {
      if (line.text.rfind("Input ", 0) == 0) lines.push_back(line.text);
    }
    return lines;
  }
};

TEST_F(InputHoldTest, HoldLeftPressRightReleaseLeftGivesLeftUpBeforeRightDown) {
  apply(kWithheld);
  playerHolds = {0};
  deliver(kLeftDown, kLeftFlag, 0x10);
  playerHolds = {0, 1};
  deliver(kRightDown, kLeftFlag | kRightFlag, 0x20);  // withheld
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftDown, kLeftFlag, 0x10}));
  playerHolds = {1};
  deliver(kLeftUp, kRightFlag, 0x30);
  // Never both down: the up first, then the withheld down as it was recorded.
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftDown, kLeftFlag, 0x10}, GameMessage{kLeftUp, kRightFlag, 0x30},
                                  GameMessage{kRightDown, kLeftFlag | kRightFlag, 0x20}));
  playerHolds = {};
  deliver(kRightUp, 0, 0x40);
  EXPECT_EQ(window.back(), (GameMessage{kRightUp, 0, 0x40}));
}

TEST_F(InputHoldTest, WithoutTheRequestBothButtonsPassAsTheyCome) {
  deliver(kLeftDown, kLeftFlag, 1);
  deliver(kRightDown, kLeftFlag | kRightFlag, 2);
  deliver(kLeftUp, kRightFlag, 3);
  deliver(kRightUp, 0, 4);
  deliver(kMouseMove, 0, 5);
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftDown, kLeftFlag, 1}, GameMessage{kRightDown, kLeftFlag | kRightFlag, 2},
                                  GameMessage{kLeftUp, kRightFlag, 3}, GameMessage{kRightUp, 0, 4},
                                  GameMessage{kMouseMove, 0, 5}));
}

TEST_F(InputHoldTest, WithholdingWhileTheGameSeesBothLetsTheLeftGo) {
  playerHolds = {0, 1};
  deliver(kLeftDown, kLeftFlag, 1);
  deliver(kRightDown, kLeftFlag | kRightFlag, 2);
  window.clear();
  apply(kWithheld);
  // The recorded wParam without the left button's flag.
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftUp, 0, 1}));
  // The right button stays down in the game; its up later reaches it.
  playerHolds = {0};
  deliver(kRightUp, kLeftFlag, 3);
  // The left button, still held, is wanted again now.
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftUp, 0, 1}, GameMessage{kRightUp, kLeftFlag, 3},
                                  GameMessage{kLeftDown, kLeftFlag, 1}));
}

TEST_F(InputHoldTest, ReleasingGivesTheGameAWithheldButtonStillHeld) {
  apply(kWithheld);
  playerHolds = {0, 1};
  deliver(kLeftDown, kLeftFlag, 1);
  deliver(kRightDown, kLeftFlag | kRightFlag, 2);
  window.clear();
  release();
  EXPECT_THAT(window, ElementsAre(GameMessage{kRightDown, kLeftFlag | kRightFlag, 2}));
}

TEST_F(InputHoldTest, ApplyingForgetsButtonsThePlayerLetGoOutsideTheWindow) {
  apply(kWithheld);
  playerHolds = {0, 1};
  deliver(kLeftDown, kLeftFlag, 1);
  deliver(kRightDown, kLeftFlag | kRightFlag, 2);
  window.clear();
  playerHolds = {0};  // the right button went up where the window did not see it
  release();
  EXPECT_THAT(window, IsEmpty());
}

TEST_F(InputHoldTest, LosingFocusLetsGoOfEverySeenButton) {
  deliver(kLeftDown, kLeftFlag, 1);
  deliver(kRightDown, kLeftFlag | kRightFlag, 2);
  window.clear();
  deliver(kKillFocus);
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftUp, 0, 1}, GameMessage{kRightUp, kLeftFlag, 2}));
  // Forgotten: their ups later are the game's own business.
  window.clear();
  deliver(kLeftUp, 0, 3);
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftUp, 0, 3}));
}

TEST_F(InputHoldTest, AnUpTheHoldNeverSawGoDownReachesTheGame) {
  apply(kWithheld);
  deliver(kRightUp, 0, 7);
  EXPECT_THAT(window, ElementsAre(GameMessage{kRightUp, 0, 7}));
}

TEST_F(InputHoldTest, ADoubleClickCountsAsADown) {
  apply(kWithheld);
  playerHolds = {1};
  deliver(kRightDown, kRightFlag, 1);
  playerHolds = {0, 1};
  deliver(kLeftDouble, kLeftFlag | kRightFlag, 2);  // withheld: the right is seen
  playerHolds = {0};
  deliver(kRightUp, kLeftFlag, 3);
  EXPECT_THAT(window, ElementsAre(GameMessage{kRightDown, kRightFlag, 1}, GameMessage{kRightUp, kLeftFlag, 3},
                                  GameMessage{kLeftDouble, kLeftFlag | kRightFlag, 2}));
}

TEST_F(InputHoldTest, ASendThatComesBackIntoTheHoldFindsItFree) {
  apply(kWithheld);
  playerHolds = {0, 1};
  deliver(kLeftDown, kLeftFlag, 1);
  deliver(kRightDown, kLeftFlag | kRightFlag, 2);
  // The game's window procedure runs the hold again while a send is on its way.
  onSend = [] {
    onSend = nullptr;
    EXPECT_FALSE(syncButtons(std::nullopt));
    deliver(kMouseMove, 0, 9);
  };
  playerHolds = {1};
  deliver(kLeftUp, kRightFlag, 3);
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftDown, kLeftFlag, 1}, GameMessage{kLeftUp, kRightFlag, 3},
                                  GameMessage{kRightDown, kLeftFlag | kRightFlag, 2}, GameMessage{kMouseMove, 0, 9}));
}

TEST_F(InputHoldTest, AMessageTheHoldLetsThroughReachesTheProceduresAfterOursInItsPlace) {
  apply(kWithheld);
  playerHolds = {0};
  deliver(kLeftDown, kLeftFlag, 0x10);
  playerHolds = {0, 1};
  deliver(kRightDown, kLeftFlag | kRightFlag, 0x20);  // withheld from everyone
  playerHolds = {1};
  deliver(kLeftUp, kRightFlag, 0x30);
  // The up that frees the right button is the player's own: another addon sees it
  // go up, and the game sees it before the withheld down.
  EXPECT_THAT(laterHandler, ElementsAre(GameMessage{kLeftDown, kLeftFlag, 0x10}, GameMessage{kLeftUp, kRightFlag, 0x30}));
  EXPECT_THAT(window, ElementsAre(GameMessage{kLeftDown, kLeftFlag, 0x10}, GameMessage{kLeftUp, kRightFlag, 0x30},
                                  GameMessage{kRightDown, kLeftFlag | kRightFlag, 0x20}));

  // Without the window's next message the down waits; the next message of any
  // kind sends it first.
  playerHolds = {0, 1};
  deliver(kLeftDown, kLeftFlag | kRightFlag, 0x40);  // withheld: the game sees the right
  playerHolds = {0};
  window.clear();
  wakes = 0;
  EXPECT_FALSE(filterMouseMessage(nullptr, kRightUp, kLeftFlag, 0x50));
  window.push_back({kRightUp, kLeftFlag, 0x50});
  EXPECT_EQ(wakes, 1);
  wakes = 0;
  deliver(kMouseMove, kLeftFlag, 0x60);
  EXPECT_THAT(window, ElementsAre(GameMessage{kRightUp, kLeftFlag, 0x50}, GameMessage{kLeftDown, kLeftFlag | kRightFlag, 0x40},
                                  GameMessage{kMouseMove, kLeftFlag, 0x60}));
}

TEST_F(InputHoldTest, TheSameRequestTwiceLogsOnce) {
  const HoldRequest request{.blocked = {0, 1}, .swapped = {{2, 3}}, .held = {4}, .remapped = {{5, 6}, {6, 5}},
                            .toggled = {7}, .bothButtonsWithheld = true};
  apply(request);
  apply(request);
  release();
  release();
  apply(HoldRequest{.blocked = {8}});
  EXPECT_THAT(debugLines(), ElementsAre("Input held: 2 blocked, 1 swapped, 1 held, 2 remapped, 1 toggled, both buttons withheld.",
                                        "Input released.", "Input held: 1 blocked, 0 swapped, 0 held, 0 remapped, 0 toggled."));
  EXPECT_TRUE(request == request);
  EXPECT_FALSE(request == (HoldRequest{.blocked = {1, 0}, .swapped = {{2, 3}}, .held = {4},
                                       .remapped = {{5, 6}, {6, 5}}, .toggled = {7}, .bothButtonsWithheld = true}));
}

// The slot part, through the key binds installed over the fake game.
class InputHoldSlotsTest : public InputHoldTest {
 protected:
  void SetUp() override {
    InputHoldTest::SetUp();
    activeGame = &fake_;
    clockNs = 5'000'000'000;
    tsn::input_binds::setClock(&fakeNow);
    sent.clear();
    createSucceeds = enableSucceeds = bindsFound = actionFound = true;
    actionTarget[0] = 0x48;
    tsn::input_binds::install(kLookup, kOps, &recordInfo, &recordError);
  }
  void TearDown() override {
    InputHoldTest::TearDown();
    tsn::input_binds::unload();
    tsn::input_binds::setClock(nullptr);
  }
  void tickFor(std::int64_t ms) {
    for (std::int64_t t = 0; t < ms; t += 10) {
      tsn::input_binds::actionTick();
      clockNs += 10'000'000;
    }
  }
  std::vector<Sent> downs() const {
    std::vector<Sent> result;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(result), [](const Sent& s) { return s.down; });
    return result;
  }

  FakeBindsGame fake_;
};

TEST_F(InputHoldSlotsTest, TogglesArePressedWhenTheyStartAndWhenTheyEnd) {
  apply(HoldRequest{.toggled = {5}});
  tickFor(300);
  ASSERT_THAT(downs(), ElementsAre(Sent{5, true, 0, 5'000}));
  // Blocked meanwhile: the player's key for it does nothing.
  EXPECT_TRUE(tsn::input_binds::isGoverned(5));
  sent.clear();

  // Gains slot 3, loses slot 5: one press of each.
  apply(HoldRequest{.toggled = {3}});
  apply(HoldRequest{.toggled = {3}});  // the same again queues nothing
  tickFor(600);
  EXPECT_THAT(downs(), ElementsAre(Sent{3, true, 0, 5'300}, Sent{5, true, 0, 5'300}));
}

TEST_F(InputHoldSlotsTest, TheRequestBecomesTheKeyBindRules) {
  apply(HoldRequest{.blocked = {0}, .swapped = {{1, 2}}, .held = {3}, .remapped = {{4, 9}}});
  for (int slot : {0, 1, 2, 3, 4, 9}) EXPECT_TRUE(tsn::input_binds::isGoverned(slot)) << slot;
  EXPECT_FALSE(tsn::input_binds::isGoverned(5));
  tickFor(10);
  EXPECT_THAT(sent, ElementsAre(Sent{3, true, 0, 5'000}));
  release();
  tickFor(10);
  EXPECT_THAT(sent, ElementsAre(Sent{3, true, 0, 5'000}, Sent{3, false, 0, 5'010}));
  for (int slot = 0; slot < 15; ++slot) EXPECT_FALSE(tsn::input_binds::isGoverned(slot));
}

TEST_F(InputHoldSlotsTest, SlotsOutsideTheSkillSlotsAreLeftOut) {
  apply(HoldRequest{.blocked = {-1, 15, 2}, .swapped = {{0, 99}}, .held = {1000}, .remapped = {{-5, 1}},
                    .toggled = {15, 4}});
  EXPECT_TRUE(tsn::input_binds::isGoverned(2));
  EXPECT_TRUE(tsn::input_binds::isGoverned(4));
  EXPECT_FALSE(tsn::input_binds::isGoverned(0));
  EXPECT_FALSE(tsn::input_binds::isGoverned(1));
  tickFor(50);
  EXPECT_THAT(downs(), ElementsAre(Sent{4, true, 0, 5'000}));
  EXPECT_THAT(debugLines(), Contains("Input hold: 6 slots or pairs outside 0 to 14 are left out."));
}

TEST_F(InputHoldSlotsTest, TakePressesHandsOverThePlayersPresses) {
  fake_.hold(2, true);
  tickFor(10);
  fake_.hold(2, false);
  fake_.hold(11, true);
  tickFor(10);
  EXPECT_THAT(takePresses(), ElementsAre(2, 11));
  EXPECT_THAT(takePresses(), IsEmpty());
}

}  // namespace

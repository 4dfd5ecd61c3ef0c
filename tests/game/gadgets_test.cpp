/*
 * Runs the gadget tracker against a fake game whose events are fired by hand. A test places agents
 * in a fake view table, starts the tracker, queues moves, and then fires event 2, the tick on
 * which snapshots are taken and queued moves reach the fake movement objects. Event 7 withdraws
 * the tracker: snapshots and pending moves are dropped and its subscriptions end. The line vectors
 * and the log outlive a single test, so set-up resets them, and tear-down stops the tracker before
 * the fixture's fake game is destroyed.
 */
#include "game/gadgets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/log.h"
#include "game/game_records.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::testing::FakeAgent;
using tsn::testing::FakeGadget;
using tsn::testing::FakeGame;
using tsn::testing::FakeMovement;
using tsn::testing::FakeView;
using tsn::testing::FakeViewTable;
using tsn::testing::Quaternion;

std::vector<std::string> infoLines;
std::vector<std::string> errorLines;
void recordInfo(std::string_view text) { infoLines.emplace_back(text); }
void recordError(std::string_view text) { errorLines.emplace_back(text); }

// One gadget in view: its agent (kind 10, owner into the gadget object) and,
// when keyframed, its movement object.
struct InView {
  FakeAgent agent;
  FakeGadget gadget;
  FakeMovement movement;
  FakeView view;

  // The agent and the view are given addresses inside this same object, so an InView must stay
  // where it was built; a copy would still point into the old one.
  InView(std::uint32_t id, bool keyframed) : agent(id) {
    agent.setGadget(gadget.owner());
    agent.setMovement(movement.address());
    // The movement object is attached for both kinds, so a gadget that is not keyframed still has
    // its movement state read; the kind decides whether it can be moved.
    agent.movementKind = keyframed ? 2 : 1;
    view.agent = &agent;
  }
};

class GadgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::log::begin();
    infoLines.clear();
    errorLines.clear();
    game_.agentViews = views_.address();
    views_.publish();
  }
  void TearDown() override {
    // Also runs after a failed start and after a test that has already stopped the tracker, so a
    // stop with nothing running must do no harm.
    tsn::gadgets::stop();
    tsn::log::end();
  }

  InView& gadget(std::uint32_t id, bool keyframed = true) {
    // The id serves both as the agent's id and as its place in the view table.
    InView& added = inView_.emplace_back(id, keyframed);
    views_.place(id, &added.view);
    return added;
  }
  void start() {
    tsn::gadgets::start(&recordInfo, &recordError);
    // A failed assertion leaves this helper alone, not the test that called it.
    ASSERT_THAT(errorLines, IsEmpty());
  }

  FakeGame game_;
  FakeViewTable views_;
  // A deque, because emplace_back leaves references to earlier elements valid; the view table and
  // the tests hold such addresses.
  std::deque<InView> inView_;
};

TEST_F(GadgetsTest, StartsAndStops) {
  start();
  EXPECT_THAT(infoLines, ElementsAre("gadgets: searching the game", "gadgets: starting", "gadgets: started"));
  EXPECT_EQ(game_.subscriptions.size(), 2u);
  tsn::gadgets::stop();
  EXPECT_THAT(game_.subscriptions, IsEmpty());
}

TEST_F(GadgetsTest, StartFailures) {
  game_.agentViews = nullptr;
  // Called directly, since the fixture's start() asserts that no error was reported. Both failures
  // collect in errorLines, in order.
  tsn::gadgets::start(&recordInfo, &recordError);
  game_.agentViews = views_.address();
  game_.subscribeFailsAt = 1;  // the withdraw event's subscription
  tsn::gadgets::start(&recordInfo, &recordError);
  EXPECT_THAT(errorLines, ElementsAre("The game's agent views could not be found, so no gadget can be seen.",
                                      "The game's event dispatch could not be reached, so no gadget can be seen."));
  EXPECT_THAT(game_.subscriptions, IsEmpty());
}

TEST_F(GadgetsTest, SnapshotsEveryGadgetInView) {
  InView& door = gadget(12, false);
  // The two 16-bit values are added up in the snapshot: 1 + 4 gives the stateSum of 5 expected
  // below.
  door.gadget.put<std::uint16_t>(0x254, 1);
  door.gadget.put<std::uint16_t>(0x25C, 4);
  door.gadget.stateValue = -3;
  door.agent.position = {10.0f, 20.0f, -30.0f};
  door.movement.put<std::uint64_t>(0x158, 6351);
  InView& statue = gadget(14);
  statue.movement.rotation = {0.0f, 0.0f, 0.6f, 0.8f};
  FakeAgent character(13);  // a view whose agent is no gadget
  FakeView characterView;
  characterView.agent = &character;
  views_.place(13, &characterView);
  FakeAgent ownerless(15);
  // Marked as a gadget by its kind, 10, but with no gadget object behind it, so it must be left
  // out.
  ownerless.put<std::uint32_t>(0x08, 10);
  FakeView ownerlessView;
  ownerlessView.agent = &ownerless;
  views_.place(15, &ownerlessView);
  start();

  // Starting reads nothing from the game; the first tick fills the list.
  EXPECT_THAT(tsn::gadgets::snapshots(), IsEmpty());
  game_.fire(2);
  const std::vector<tsn::gadgets::GadgetSnapshot> seen = tsn::gadgets::snapshots();
  // Four views are placed, but 13 is no gadget and 15 has no owner, which leaves 12 and 14.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].agentId, 12u);
  EXPECT_EQ(seen[0].stateSum, 5);
  EXPECT_EQ(seen[0].stateValue, -3);
  EXPECT_EQ(seen[0].position, glm::vec3(10.0f, 20.0f, -30.0f));
  EXPECT_EQ(seen[0].rotation, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));  // not keyframed
  EXPECT_EQ(seen[0].movementState, 6351u);
  EXPECT_EQ(seen[1].agentId, 14u);
  EXPECT_EQ(seen[1].rotation, glm::vec4(0.0f, 0.0f, 0.6f, 0.8f));
  EXPECT_EQ(seen[1].movementState, 0u);

  // The withdraw event does the whole clean-up by itself, without a call to stop().
  game_.fire(7);
  EXPECT_THAT(tsn::gadgets::snapshots(), IsEmpty());
  EXPECT_THAT(game_.subscriptions, IsEmpty());
}

TEST_F(GadgetsTest, ARequestedMoveIsAppliedOnTheGameTick) {
  InView& statue = gadget(20);
  // This word is read from the movement object and must come back unchanged as an argument of the
  // move.
  statue.movement.put<std::uint32_t>(0x40, 0xABCD);
  statue.movement.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
  start();

  tsn::gadgets::requestMove(20, {1.0f, 1.0f, 1.0f}, glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), 500);
  // Replaces the earlier request whole: neither its rotation nor its 500 ms may leak into the
  // move. A duration of 0 is raised to 1.
  tsn::gadgets::requestMove(20, {5.0f, 6.0f, 7.0f}, std::nullopt, 0);
  EXPECT_THAT(statue.movement.moves, IsEmpty());  // only on the game's thread
  game_.fire(2);

  ASSERT_EQ(statue.movement.moves.size(), 1u);  // the second request replaced the first
  const FakeMovement::Move& move = statue.movement.moves[0];
  EXPECT_EQ(move.target.x, 5.0f);
  EXPECT_EQ(move.target.y, 6.0f);
  EXPECT_EQ(move.target.z, 7.0f);
  EXPECT_EQ(move.word, 0xABCDu);
  EXPECT_EQ(move.rotation.z, 0.3f);  // its own rotation kept
  EXPECT_EQ(move.rotation.w, 0.9f);
  EXPECT_EQ(move.durationMs, 1);

  game_.fire(2);
  EXPECT_EQ(statue.movement.moves.size(), 1u);  // applied once
}

TEST_F(GadgetsTest, AGivenRotationAndDurationAreUsed) {
  InView& statue = gadget(21);
  start();
  tsn::gadgets::requestMove(21, {0.0f, 0.0f, 0.0f}, glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), 750);
  game_.fire(2);
  ASSERT_EQ(statue.movement.moves.size(), 1u);
  EXPECT_EQ(statue.movement.moves[0].rotation.z, 1.0f);
  EXPECT_EQ(statue.movement.moves[0].rotation.w, 0.0f);
  EXPECT_EQ(statue.movement.moves[0].durationMs, 750);
}

TEST_F(GadgetsTest, WithoutARotationAnswerTheMoveKeepsTheIdentity) {
  InView& statue = gadget(22);
  // With no rotation requested and none to be read, the move falls back to the identity, w = 1.
  // The negative duration is raised to 1 as well.
  statue.movement.answersRotation = false;
  start();
  tsn::gadgets::requestMove(22, {0.0f, 0.0f, 0.0f}, std::nullopt, -20);
  game_.fire(2);
  ASSERT_EQ(statue.movement.moves.size(), 1u);
  EXPECT_EQ(statue.movement.moves[0].rotation.w, 1.0f);
  EXPECT_EQ(statue.movement.moves[0].durationMs, 1);
}

TEST_F(GadgetsTest, RequestsThatCannotBeCarriedOutAreDroppedWithAnError) {
  InView& door = gadget(30, false);
  start();
  tsn::gadgets::requestMove(30, {0.0f, 0.0f, 0.0f}, std::nullopt, 100);
  tsn::gadgets::requestMove(31, {0.0f, 0.0f, 0.0f}, std::nullopt, 100);
  game_.fire(2);
  // A second tick shows that both requests are gone: each error appears once in the log.
  game_.fire(2);
  EXPECT_THAT(door.movement.moves, IsEmpty());
  EXPECT_EQ(tsn::log::errorText(),
            "gadgets: gadget 30 is not keyframed, so it cannot be moved.\n"
            "gadgets: gadget 31 is not in range, so it was not moved.");
}

TEST_F(GadgetsTest, ABusyGadgetKeepsItsRequestUntilItsMoveEnds) {
  InView& statue = gadget(40);
  statue.movement.setMoving(true);
  start();
  tsn::gadgets::requestMove(40, {1.0f, 0.0f, 0.0f}, std::nullopt, 100);
  // Ticks during the running move leave the request queued and log no error.
  game_.fire(2);
  game_.fire(2);
  EXPECT_THAT(statue.movement.moves, IsEmpty());

  statue.movement.setMoving(false);
  game_.fire(2);
  ASSERT_EQ(statue.movement.moves.size(), 1u);
  EXPECT_EQ(statue.movement.moves[0].target.x, 1.0f);
  EXPECT_EQ(tsn::log::errorText(), "");
}

// The render thread may queue a request while the tick runs (the tick holds no
// lock while it calls the game): that request is newer than a busy one the tick puts back.
std::int32_t queueAMove(void*) {
  tsn::gadgets::requestMove(50, {9.0f, 0.0f, 0.0f}, std::nullopt, 100);
  return 0;
}

// On the first tick the request for x = 1 finds gadget 50 busy, and reading gadget 51 queues x = 9
// for it. Putting x = 1 back must not overwrite x = 9, which the second tick then applies.
TEST_F(GadgetsTest, ARequestQueuedDuringTheTickWinsOverTheOneItPutsBack) {
  InView& statue = gadget(50);
  statue.movement.setMoving(true);
  // The next gadget in view queues a move of the busy one when the tick reads it.
  InView& queuing = gadget(51);
  static tsn::testing::VirtualTable queuingTable;
  static const tsn::testing::VirtualTable emptyTable;
  queuingTable.set(33, &queueAMove);
  queuing.gadget.setTable(queuingTable);
  start();
  tsn::gadgets::requestMove(50, {1.0f, 0.0f, 0.0f}, std::nullopt, 100);
  game_.fire(2);

  statue.movement.setMoving(false);
  // Without this the second tick would queue x = 9 again, and the result would no longer prove
  // that the first one survived.
  queuing.gadget.setTable(emptyTable);
  game_.fire(2);
  ASSERT_EQ(statue.movement.moves.size(), 1u);
  EXPECT_EQ(statue.movement.moves[0].target.x, 9.0f);
}

TEST_F(GadgetsTest, TheWithdrawEventDropsPendingMoves) {
  InView& statue = gadget(60);
  start();
  tsn::gadgets::requestMove(60, {1.0f, 0.0f, 0.0f}, std::nullopt, 100);
  game_.fire(7);
  // Called directly, because the withdraw event has ended the subscriptions and firing event 2
  // would no longer reach the tracker.
  tsn::gadgets::tick();
  EXPECT_THAT(statue.movement.moves, IsEmpty());
}

}  // namespace

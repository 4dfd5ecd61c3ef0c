// The step book over a fake lobby: what is sent, what is delivered to whom, and
// what is given up.
#include "framework/step_book.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "framework/fake_lobby.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsn::StepBook;
using tsn::server::ClosedStep;
using tsn::testing::fakeHost;
using tsn::testing::FakeInbox;
using tsn::testing::FakeLobby;

ClosedStep closed(const std::string& step, std::uint32_t roll) { return {step, roll, {}}; }

// Fixture with a book labelled Cairn, a lobby that works on inbox_, and calls_, where callbacks
// leave a trace of who ran with which step and roll. inbox_ has to be declared before lobby_,
// which is constructed from it.
class StepBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
  }
  void TearDown() override { tsn::log::end(); }

  // One frame of an encounter: the closed steps arrive, then the book is driven.
  void frame(std::vector<ClosedStep> arriving, float nowMs) {
    inbox_.closed = std::move(arriving);
    // Delivery comes before expiry, so a step that closes in the very frame its time runs out
    // still reaches its callback.
    book_.dispatch();
    book_.expire(nowMs);
  }
  // A callback that writes what it was handed into `calls_`.
  tsn::StepCallback recorder(const std::string& who) {
    return [this, who](const ClosedStep& step) { calls_.push_back(who + " " + step.step + " " + std::to_string(step.roll)); };
  }

  FakeInbox inbox_;
  FakeLobby lobby_{inbox_};
  StepBook book_{"Cairn"};
  std::vector<std::string> calls_;
};

TEST_F(StepBookTest, OpeningSendsTheReportUnchangedAndTheClosedStepReachesItsCallback) {
  // Holds a list, a null and an empty array, which must arrive as they are and not be dropped or
  // tidied up.
  const nlohmann::json report = {{"by", {7}}, {"plan", nullptr}, {"players", nlohmann::json::array()}};
  EXPECT_TRUE(book_.open("greens", report, 100.0f, recorder("mine")));
  ASSERT_EQ(inbox_.sent.size(), 1u);
  EXPECT_EQ(inbox_.sent[0].first, "greens");
  EXPECT_EQ(inbox_.sent[0].second, report);
  EXPECT_TRUE(book_.isPending("greens"));

  frame({closed("greens", 42)}, 200.0f);
  EXPECT_THAT(calls_, ElementsAre("mine greens 42"));
  EXPECT_FALSE(book_.isPending("greens"));

  frame({closed("greens", 43)}, 300.0f);  // once only
  EXPECT_THAT(calls_, ElementsAre("mine greens 42"));
}

TEST_F(StepBookTest, NotConnectedTheStepGoesOffUncheckedAndKeepsNothing) {
  inbox_.connected = false;
  EXPECT_FALSE(book_.open("chains", nlohmann::json::object(), 0.0f, recorder("mine")));
  EXPECT_FALSE(book_.isPending("chains"));
  EXPECT_THAT(fakeHost().texts(), ElementsAre("Cairn chains went off unchecked: not connected to the server"));
  EXPECT_EQ(tsn::log::errorText(), "");  // a debug line, no error

  frame({closed("chains", 1)}, 10.0f);  // a closed step with nobody waiting is dropped silently
  EXPECT_THAT(calls_, IsEmpty());
  // Still the one line from open(): the unclaimed step added none.
  EXPECT_EQ(fakeHost().lines.size(), 1u);
}

TEST_F(StepBookTest, WhoTakesAClosedStep) {
  struct Case {
    const char* name;
    bool pending, handler;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the pending callback before a standing handler", true, true, {"mine greens 5"}},
      {"the standing handler when nothing is pending", false, true, {"standing greens 5"}},
      {"nobody: ignored", false, false, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A new book per row, so a handler registered in one row cannot answer in the next.
    StepBook book("Deimos");
    calls_.clear();
    if (row.handler) book.setHandler("greens", recorder("standing"));
    if (row.pending) book.open("greens", nlohmann::json::object(), 0.0f, recorder("mine"));
    inbox_.closed = {closed("greens", 5)};
    book.dispatch();
    EXPECT_EQ(calls_, row.expected);
  }
}

TEST_F(StepBookTest, OpeningAStepAgainKeepsOnlyTheSecondCallbackAndTime) {
  book_.open("greens", nlohmann::json::object(), 0.0f, recorder("first"));
  book_.open("greens", nlohmann::json::object(), 2000.0f, recorder("second"));
  // This is 3500 ms after the first opening but 1500 after the second; with the old time kept, the
  // step would be gone, as the limit is 3000 ms.
  frame({}, 3500.0f);  // past the first opening's lifetime, not the second's
  EXPECT_TRUE(book_.isPending("greens"));
  frame({closed("greens", 9)}, 3600.0f);
  EXPECT_THAT(calls_, ElementsAre("second greens 9"));
  // Replacing the callback does not hold back the report: both openings were sent.
  EXPECT_EQ(inbox_.sent.size(), 2u);
}

TEST_F(StepBookTest, AStepThatNeverClosesIsDroppedUncalledAfter3000Ms) {
  book_.open("greens", nlohmann::json::object(), 1000.0f, recorder("mine"));
  book_.open("chains", nlohmann::json::object(), 1000.1f, recorder("mine"));
  frame({}, 4000.0f);  // exactly 3000 ms on: kept
  EXPECT_TRUE(book_.isPending("greens"));
  // chains was opened 0.1 ms later and is exactly at the limit now, so it stays while greens goes.
  frame({}, 4000.1f);  // 3000.1 ms on
  EXPECT_FALSE(book_.isPending("greens"));
  EXPECT_TRUE(book_.isPending("chains"));
  EXPECT_THAT(fakeHost().texts(), ElementsAre("Cairn greens dropped unchecked: the step never closed"));

  frame({closed("greens", 3)}, 4000.2f);  // too late: nobody waits
  EXPECT_THAT(calls_, IsEmpty());
}

TEST_F(StepBookTest, BeforeTheFightClockRunsNothingExpires) {
  book_.open("greens", nlohmann::json::object(), 0.0f, recorder("mine"));
  // Expiry follows the time passed in, not the number of frames; with the clock standing at 0 the
  // age stays 0.
  for (int i = 0; i < 10; ++i) frame({}, 0.0f);
  EXPECT_TRUE(book_.isPending("greens"));
}

TEST_F(StepBookTest, ClearingForgetsPendingStepsButNotHandlers) {
  book_.open("greens", nlohmann::json::object(), 0.0f, recorder("mine"));
  book_.setHandler("greens", recorder("standing"));
  book_.clear();
  EXPECT_FALSE(book_.isPending("greens"));
  frame({closed("greens", 4)}, 0.0f);
  EXPECT_THAT(calls_, ElementsAre("standing greens 4"));
}

// The running callback must survive whatever it does to the book.
TEST_F(StepBookTest, ACallbackMayReopenClearOrReplaceWhileItRuns) {
  // Captured by the callback, and state.reset() below gives up the test's own share. If the book
  // destroyed the callback while it runs, the string would be gone before calls_ records it.
  auto state = std::make_shared<std::string>("alive");
  book_.open("greens", nlohmann::json::object(), 0.0f, [this, state](const ClosedStep& step) {
    EXPECT_TRUE(book_.open("greens", nlohmann::json::object(), 10.0f, recorder("reopened")));
    book_.clear();
    book_.open("greens", nlohmann::json::object(), 20.0f, recorder("replaced"));
    calls_.push_back(*state + " " + step.step);  // its captures are still there
  });
  state.reset();
  // Both steps come in one dispatch. The first runs the original callback, which reopens, clears
  // and opens again; the second finds the newest one, "replaced", while "reopened" was cleared
  // without a call.
  frame({closed("greens", 1), closed("greens", 2)}, 30.0f);
  EXPECT_THAT(calls_, ElementsAre("alive greens", "replaced greens 2"));
}

TEST_F(StepBookTest, AHandlerThatReplacesItselfFinishesAndTheNewOneTakesTheNextStep) {
  auto state = std::make_shared<std::string>("old handler");
  book_.setHandler("moves", [this, state](const ClosedStep& step) {
    // Overwrites the handler being executed; the next line still needs its captured state.
    book_.setHandler("moves", recorder("new"));
    calls_.push_back(*state + " " + std::to_string(step.roll));
  });
  state.reset();
  // The second step of the same dispatch already goes to the new handler, so handlers are looked
  // up step by step.
  frame({closed("moves", 1), closed("moves", 2)}, 0.0f);
  EXPECT_THAT(calls_, ElementsAre("old handler 1", "new moves 2"));
}

TEST_F(StepBookTest, AThrowingCallbackIsLoggedAndLaterStepsAreStillDelivered) {
  book_.open("greens", nlohmann::json::object(), 0.0f,
             [](const ClosedStep&) { throw std::runtime_error("the plan has no greens"); });
  // Throws an int, which has no message, so the log line must fall back to a fixed text.
  book_.setHandler("odd", [](const ClosedStep&) { throw 17; });
  book_.open("chains", nlohmann::json::object(), 0.0f, recorder("mine"));
  frame({closed("greens", 1), closed("odd", 2), closed("chains", 3)}, 0.0f);
  EXPECT_THAT(calls_, ElementsAre("mine chains 3"));
  EXPECT_EQ(tsn::log::errorText(),
            "Cairn greens could not be judged: the plan has no greens\n"
            "Cairn odd could not be judged: an unknown failure");
  // A callback that failed is used up like any other and does not stay pending for another try.
  EXPECT_FALSE(book_.isPending("greens"));
}

}  // namespace

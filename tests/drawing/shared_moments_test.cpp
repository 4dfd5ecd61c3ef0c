/*
 * Runs the joining, syncing and leaving of another addon's shared block against plain memory, with
 * each platform call replaced by a lambda. The fixture owns that memory and points a global at it,
 * through which the lambdas count hooks, sleeps and pins. A test sets the version header, slot
 * words or follower word, calls the module, then reads the same memory, the counters and the
 * host's log lines. The last test stands apart and only converts a record.
 */
#include "drawing/shared_moments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "drawing/world_drawing.h"
#include "fixtures/fake_host.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using namespace tsn::shared_moments;
using tsn::testing::fakeHost;

// The other addon's side of the two blocks, and our own hooks, as a test sets them.
struct Brisquel {
  // The header takes 8 bytes, the highest version first and then the lowest, and slots of 32 bytes
  // follow. In a slot the tests use words at 0 (taken), 4, 8 and 24 (in flight) and the 8-byte
  // callback at 16, which the alignment keeps on an 8-byte boundary.
  alignas(8) unsigned char block[kBlockSize] = {};
  std::uint32_t follower = 0;
  bool opens = true;
  bool hooked = false;
  bool hookWorks = true;
  int hooks = 0;
  int unhooks = 0;
  int sleeps = 0;
  // The sleep lambda compares this with a count that starts at 1, so -1 means the moment never
  // ends.
  int inFlightUntilSleep = -1;
  int pins = 0;  // times our module pinned itself  // the in-flight count drops after this many sleeps

  // The arguments come lowest first, but the block stores the highest first. Zero for both stands
  // for a service that is not running.
  void serve(std::uint32_t lowest, std::uint32_t highest) {
    std::memcpy(block + 0, &highest, 4);
    std::memcpy(block + 4, &lowest, 4);
  }
  // Slot 2, offset 8 is byte 8 + 2 * 32 + 8 = 80.
  std::uint32_t slotWord(int slot, std::size_t offset) const {
    std::uint32_t value;
    std::memcpy(&value, block + 8 + slot * 32 + offset, 4);
    return value;
  }
  void setSlotWord(int slot, std::size_t offset, std::uint32_t value) {
    std::memcpy(block + 8 + slot * 32 + offset, &value, 4);
  }
  std::uint64_t callback(int slot) const {
    std::uint64_t value;
    std::memcpy(&value, block + 8 + slot * 32 + 16, 8);
    return value;
  }
};
// The lambdas below capture nothing, so they reach the current test's state through this pointer;
// it is null between tests.
Brisquel* other = nullptr;

// The entries go by position: open the blocks, one that does nothing here, hook, ask whether
// hooked, unhook, sleep, pin. An empty Blocks means the blocks did not open.
const Platform kFakePlatform{
    [] { return other->opens ? Blocks{other->block, &other->follower} : Blocks{}; },
    [] {},
    [] {
      // Counted before the outcome is known, so a failed attempt shows up as well.
      ++other->hooks;
      other->hooked = other->hookWorks;
      return other->hookWorks;
    },
    [] { return other->hooked; },
    [] {
      ++other->unhooks;
      other->hooked = false;
    },
    [](int) {
      // Only slot 0's in-flight word is cleared, so a test that uses this has to have claimed slot
      // 0.
      if (++other->sleeps == other->inFlightUntilSleep) other->setSlotWord(0, 24, 0);
    },
    [] { ++other->pins; },
};

class SharedMomentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    other = &brisquel_;
    setPlatform(kFakePlatform);
  }
  void TearDown() override {
    // Leaving still calls the platform's lambdas, so it comes before the platform is swapped back
    // and before the pointer they use is cleared.
    leaveMoments();
    setPlatform(systemPlatform());
    other = nullptr;
    tsn::log::end();
  }
  int warnings() const {
    const auto& lines = fakeHost().lines;
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const auto& line) { return line.level == 2; }));
  }

  Brisquel brisquel_;
};

// Slots 0 and 1 are marked taken, so the claim lands on slot 2. Leaving has to zero the taken word
// and the callback, or the slot would stay occupied and keep a pointer into this module.
TEST_F(SharedMomentsTest, JoiningClaimsTheFirstFreeSlotAndWritesTheCallbackLast) {
  brisquel_.setSlotWord(0, 0, 1);
  brisquel_.setSlotWord(1, 0, 1);
  joinMoments();
  EXPECT_EQ(claimedSlot(), 2);
  EXPECT_EQ(brisquel_.slotWord(2, 0), 1u);
  EXPECT_EQ(brisquel_.slotWord(2, 4), 1000u);
  EXPECT_EQ(brisquel_.slotWord(2, 8), 3u);
  EXPECT_EQ(brisquel_.callback(2), reinterpret_cast<std::uint64_t>(&momentCallback));

  leaveMoments();
  EXPECT_EQ(brisquel_.slotWord(2, 0), 0u);
  EXPECT_EQ(brisquel_.callback(2), 0u);
}

TEST_F(SharedMomentsTest, WithoutTheOtherAddonWeFollowTheFrameOurselves) {
  joinMoments();  // header 0, 0
  EXPECT_EQ(brisquel_.hooks, 1);
  EXPECT_EQ(brisquel_.follower, kFollowerValue);
  EXPECT_EQ(warnings(), 0);
  EXPECT_THAT(fakeHost().texts(), Contains("Following the game's frame."));
}

// The range 3 to 3 contains this build's version, so the next sync unhooks and frees the follower
// word. A header back at zero makes the sync after that hook again.
TEST_F(SharedMomentsTest, ACompatibleServiceTakesOverAndGivesTheFrameBackWhenItStops) {
  joinMoments();
  ASSERT_TRUE(brisquel_.hooked);
  brisquel_.serve(3, 3);
  syncMoments();
  EXPECT_FALSE(brisquel_.hooked);
  EXPECT_EQ(brisquel_.follower, 0u);
  EXPECT_THAT(fakeHost().texts(), Contains("Brisquel is running: drawing at its moments."));

  brisquel_.serve(0, 0);
  syncMoments();
  EXPECT_TRUE(brisquel_.hooked);
  EXPECT_EQ(warnings(), 0);
}

struct VersionCase {
  const char* name;
  std::uint32_t lowest, highest;
};

// The ranges 4 to 5 and 1 to 2 lie on either side of version 3. Two syncs after the join show that
// the warning is not repeated.
TEST_F(SharedMomentsTest, IncompatibleVersionsWarnOnceAndWeFollowTheFrame) {
  for (const VersionCase& c : {VersionCase{"too new", 4, 5}, VersionCase{"too old", 1, 2}}) {
    SCOPED_TRACE(c.name);
    // Leaves the previous case before its block is overwritten. The assignment below changes the
    // contents but not the address, so the global pointer stays good.
    leaveMoments();
    tsn::testing::resetFakeHost();
    brisquel_ = Brisquel{};
    brisquel_.serve(c.lowest, c.highest);
    joinMoments();
    syncMoments();
    syncMoments();
    EXPECT_TRUE(brisquel_.hooked);
    ASSERT_EQ(warnings(), 1);
    const std::string expected = "WARN  Brisquel calls Moment versions " + std::to_string(c.lowest) +
                                 " to " + std::to_string(c.highest) +
                                 ", and this build is version 3: update the two together. Until "
                                 "then the addon follows the game's frame itself, and the service "
                                 "hands no addon its moments.";
    EXPECT_THAT(fakeHost().texts(), Contains(expected));
  }
}

// The 7 stands for another holder: it must survive, and no hook may even be tried.
TEST_F(SharedMomentsTest, AFollowerWordHeldByAnotherAddonKeepsOurHooksOut) {
  brisquel_.follower = 7;
  joinMoments();
  syncMoments();
  EXPECT_EQ(brisquel_.hooks, 0);
  EXPECT_EQ(brisquel_.follower, 7u);
  EXPECT_EQ(warnings(), 0);
}

// One attempt in a join and two syncs. The word goes back to 0 so that it does not claim a frame
// nobody follows.
TEST_F(SharedMomentsTest, HookingThatFailsIsNotRetriedAndGivesTheFollowerWordBack) {
  brisquel_.hookWorks = false;
  joinMoments();
  syncMoments();
  syncMoments();
  EXPECT_EQ(brisquel_.hooks, 1);
  EXPECT_EQ(brisquel_.follower, 0u);
}

TEST_F(SharedMomentsTest, ABlockThatDoesNotOpenIsWarnedAboutAndWeFollowTheFrame) {
  brisquel_.opens = false;
  joinMoments();
  EXPECT_TRUE(brisquel_.hooked);
  EXPECT_THAT(fakeHost().texts(),
              Contains("WARN  Brisquel's shared block could not be opened, so the addon follows "
                       "the game's frame itself."));
}

TEST_F(SharedMomentsTest, EveryTakenSlotIsWarnedAbout) {
  for (int slot = 0; slot < kSlots; ++slot) brisquel_.setSlotWord(slot, 0, 1);
  joinMoments();
  EXPECT_EQ(claimedSlot(), -1);
  EXPECT_THAT(fakeHost().texts(), Contains(HasSubstr("Every Brisquel subscriber slot is taken")));
}

// First the in-flight word drops at the third sleep, and leaving ends without a pin. Then it never
// drops, and the wait runs out. The slot is released in both cases.
TEST_F(SharedMomentsTest, LeavingWaitsForAMomentInFlightForAtMostASecondThenPins) {
  joinMoments();
  ASSERT_EQ(claimedSlot(), 0);
  brisquel_.setSlotWord(0, 24, 1);
  brisquel_.inFlightUntilSleep = 3;
  leaveMoments();
  EXPECT_EQ(brisquel_.sleeps, 3);
  EXPECT_EQ(brisquel_.slotWord(0, 0), 0u);
  EXPECT_EQ(brisquel_.pins, 0);

  joinMoments();
  // The first half left this at 3, which would make the second count 203.
  brisquel_.sleeps = 0;
  brisquel_.inFlightUntilSleep = -1;
  brisquel_.setSlotWord(0, 24, 1);  // never drops
  leaveMoments();
  EXPECT_EQ(brisquel_.sleeps, 200);  // 1000 ms in 5 ms sleeps
  EXPECT_EQ(brisquel_.slotWord(0, 0), 0u);
  // The call still in flight runs our code: the module stays loaded.
  EXPECT_EQ(brisquel_.pins, 1);
}

// An inch is 0.0254 metres, so 250 metres become about 9842.5 inches.
TEST(SharedMomentRecordTest, TheFarPlaneArrivesInInches) {
  MomentRecord record{};
  record.moment = 1;
  record.width = 1920;
  record.height = 1080;
  record.farPlaneMetres = 250.0f;
  const tsn::world_drawing::MomentState state = stateFromRecord(record);
  EXPECT_FLOAT_EQ(state.farPlane, 250.0f / 0.0254f);
  EXPECT_EQ(state.width, 1920);
  EXPECT_EQ(state.height, 1080);
}

}  // namespace

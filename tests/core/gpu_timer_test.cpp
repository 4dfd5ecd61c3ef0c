// The monitor's graphics timing over a query source of the test's own, whose
// results arrive when the test says and whose clock the test advances.
#include "core/gpu_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "core/log.h"
#include "core/perf.h"
#include "fixtures/fake_host.h"
#include "fixtures/counted_allocations.h"

namespace tsn::perf {
// Only a name to hand around: the fake never looks inside.
struct GpuQuery {};
}  // namespace tsn::perf

namespace {

namespace perf = tsn::perf;
using ::testing::ElementsAre;

class FakeQueries final : public perf::GpuQueries {
 public:
  struct Query {
    bool live = false;
    bool disjointKind = false;
    bool ended = false;
    bool ready = false;
    bool disjoint = false;
    std::uint64_t ticks = 0;
  };

  bool readyAtOnce = true;       // results there as soon as a query ends
  bool disjointFrames = false;   // frames closed now come back disjoint
  std::uint64_t gpuTicks = 1000;  // the device's clock, 1 MHz
  int timestampsEnded = 0;
  int disjointReads = 0;

  void makeReady() {
    for (Query& q : queries_) q.ready = q.ready || q.ended;
  }
  // The frames' disjoint results there, their timestamps not yet.
  void makeDisjointsReady() {
    for (Query& q : queries_) q.ready = q.ready || (q.ended && q.disjointKind);
  }
  int live() const {
    int n = 0;
    for (const Query& q : queries_) n += q.live ? 1 : 0;
    return n;
  }

  perf::GpuQuery* createDisjoint(ID3D11DeviceContext*) const override { return make(true); }
  perf::GpuQuery* createTimestamp(ID3D11DeviceContext*) const override { return make(false); }
  void begin(ID3D11DeviceContext*, perf::GpuQuery* query) const override {
    at(query) = Query{.live = true, .disjointKind = at(query).disjointKind};
  }
  void end(ID3D11DeviceContext*, perf::GpuQuery* query) const override {
    Query& q = at(query);
    q.ended = true;
    q.ready = readyAtOnce;
    q.disjoint = disjointFrames;
    q.ticks = gpuTicks;
    if (!q.disjointKind) ++self().timestampsEnded;
  }
  bool readDisjoint(ID3D11DeviceContext*, perf::GpuQuery* query, std::uint64_t& frequency,
                    bool& disjoint) const override {
    ++self().disjointReads;
    const Query& q = at(query);
    if (!q.ready) return false;
    frequency = 1'000'000;
    disjoint = q.disjoint;
    return true;
  }
  bool readTimestamp(ID3D11DeviceContext*, perf::GpuQuery* query,
                     std::uint64_t& ticks) const override {
    const Query& q = at(query);
    if (!q.ready) return false;
    ticks = q.ticks;
    return true;
  }
  void release(perf::GpuQuery* query) const override { at(query).live = false; }

 private:
  // Made once, so that a steady frame allocates nothing here either.
  mutable std::array<Query, 256> queries_{};
  mutable std::array<perf::GpuQuery, 256> names_{};

  FakeQueries& self() const { return const_cast<FakeQueries&>(*this); }
  perf::GpuQuery* make(bool disjointKind) const {
    for (std::size_t i = 0; i < queries_.size(); ++i) {
      if (queries_[i].live) continue;
      queries_[i] = Query{.live = true, .disjointKind = disjointKind};
      return &names_[i];
    }
    return nullptr;
  }
  Query& at(perf::GpuQuery* query) const {
    return queries_[static_cast<std::size_t>(query - names_.data())];
  }
};

unsigned char contextStandIn;
ID3D11DeviceContext* const kContext = reinterpret_cast<ID3D11DeviceContext*>(&contextStandIn);

class GpuTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    perf::detail::reset();
    perf::detail::monitorTimer().useQueries(fake_);
  }
  void TearDown() override {
    perf::detail::reset();
    perf::detail::monitorTimer().useQueries(perf::builtGpuQueries());
  }

  // One moment's dispatch that keeps the device busy for that many ms.
  void moment(int index, std::uint64_t gpuMs) {
    perf::beginGpuMoment(index, kContext);
    fake_.gpuTicks += gpuMs * 1000;
    perf::endGpuMoment(kContext);
  }
  // A frame end after options that showed the Performance section: the
  // moments that follow it are timed.
  void shownFrameEnd() {
    perf::markShown();
    perf::endFrame(nullptr, kContext);
  }
  static std::vector<float> gpuSamples() {
    const perf::Ring& ring = perf::gpuRing();
    return {ring.samples.begin(), ring.samples.begin() + ring.count};
  }

  FakeQueries fake_;
};

TEST_F(GpuTimerTest, ADisjointFrameAddsNothingToTheRing) {
  shownFrameEnd();  // timing starts
  fake_.disjointFrames = true;
  moment(0, 4);
  shownFrameEnd();
  EXPECT_TRUE(gpuSamples().empty());

  fake_.disjointFrames = false;
  moment(1, 2);
  moment(4, 3);
  shownFrameEnd();
  EXPECT_THAT(gpuSamples(), ElementsAre(5.0f));
  EXPECT_THAT(perf::gpuMoments(), ElementsAre(0.0f, 2.0f, 0.0f, 0.0f, 3.0f, 0.0f));
}

TEST_F(GpuTimerTest, ASlotNotReadyIsReadAtALaterFrameEndOldestFirstWithoutWaiting) {
  fake_.readyAtOnce = false;
  shownFrameEnd();
  for (std::uint64_t gpuMs : {1, 2, 3}) {
    moment(2, gpuMs);
    shownFrameEnd();
  }
  // Each waiting slot was asked once at each frame end after it closed.
  EXPECT_EQ(fake_.disjointReads, 1 + 2 + 3);
  EXPECT_TRUE(gpuSamples().empty());
  fake_.makeReady();
  shownFrameEnd();
  EXPECT_THAT(gpuSamples(), ElementsAre(1.0f, 2.0f, 3.0f));
}

// Frames read at one frame end each count their own moments in the load's
// figures, not the moments of the frame read last.
TEST_F(GpuTimerTest, FramesReadTogetherEachGiveTheLoadTheirOwnMoments) {
  tsn::testing::resetFakeHost();
  tsn::log::begin();
  fake_.readyAtOnce = false;
  shownFrameEnd();
  for (std::uint64_t gpuMs : {1, 1, 8, 8}) {
    moment(2, gpuMs);
    shownFrameEnd();
  }
  fake_.makeReady();
  shownFrameEnd();
  perf::logLoadFigures();
  const auto texts = tsn::testing::fakeHost().texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(texts.back(), ::testing::HasSubstr("moment 3 1.031 / 8.250 over 4 frames"));
  tsn::log::end();
}

// The device's counter read back smaller at a moment's end than at its start
// (it restarted, or the driver misread it): that moment gives no time, not the
// wrapped-around difference of some half a million years, and the frame's
// other moments still count.
TEST_F(GpuTimerTest, AMomentThatEndsBeforeItBeginsAddsNothing) {
  shownFrameEnd();
  moment(1, 2);
  perf::beginGpuMoment(3, kContext);
  fake_.gpuTicks -= 500;
  perf::endGpuMoment(kContext);
  shownFrameEnd();
  EXPECT_THAT(gpuSamples(), ElementsAre(2.0f));
  EXPECT_THAT(perf::gpuMoments(), ElementsAre(0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f));
}

// The disjoint result can come back before the frame's timestamps: the frame
// then waits on, and counts whole once they are there.
TEST_F(GpuTimerTest, AFrameWhoseTimestampsLagItsDisjointResultIsReadWhenTheyArrive) {
  fake_.readyAtOnce = false;
  shownFrameEnd();
  moment(2, 3);
  shownFrameEnd();
  fake_.makeDisjointsReady();
  shownFrameEnd();
  EXPECT_TRUE(gpuSamples().empty());
  fake_.makeReady();
  shownFrameEnd();
  EXPECT_THAT(gpuSamples(), ElementsAre(3.0f));
  EXPECT_EQ(perf::gpuMoments()[2], 3.0f);
}

TEST_F(GpuTimerTest, WithFourFramesWaitingTheNextIsNotTimed) {
  fake_.readyAtOnce = false;
  shownFrameEnd();
  for (int frame = 0; frame < 4; ++frame) {
    moment(2, 1);
    shownFrameEnd();
  }
  const int ended = fake_.timestampsEnded;
  moment(2, 1);
  EXPECT_EQ(fake_.timestampsEnded, ended);
}

TEST_F(GpuTimerTest, TheFiguresOfTheFrameReadLastStayWhileTheNextIsNotReady) {
  shownFrameEnd();
  moment(3, 7);
  shownFrameEnd();
  ASSERT_EQ(perf::gpuMoments()[3], 7.0f);
  fake_.readyAtOnce = false;
  moment(3, 1);
  shownFrameEnd();
  EXPECT_EQ(perf::gpuMoments()[3], 7.0f);
}

TEST_F(GpuTimerTest, QueriesRunFromTheFrameAfterTheSectionIsFirstShownToTheFrameAfterItsLast) {
  // The section is drawn open in the options of frames 3 to 6.
  std::vector<int> timedFrames;
  for (int frame = 1; frame <= 10; ++frame) {
    perf::endFrame(nullptr, kContext);
    if (frame >= 3 && frame <= 6) perf::markShown();
    const int before = fake_.timestampsEnded;
    for (int m = 0; m < 6; ++m) moment(m, 1);
    if (fake_.timestampsEnded > before) timedFrames.push_back(frame);
  }
  EXPECT_THAT(timedFrames, ElementsAre(4, 5, 6, 7));
}

TEST_F(GpuTimerTest, SteadyTimedFramesAllocateNothing) {
  shownFrameEnd();
  for (int frame = 0; frame < 8; ++frame) {  // every slot's sections made
    for (int m = 0; m < 6; ++m) moment(m, 1);
    shownFrameEnd();
  }
  const long before = tsn::testing::allocationsSoFar();
  for (int frame = 0; frame < 300; ++frame) {
    for (int m = 0; m < 6; ++m) moment(m, 1);
    shownFrameEnd();
  }
  EXPECT_EQ(tsn::testing::allocationsSoFar(), before);
  EXPECT_EQ(perf::gpuRing().count, 240);
  EXPECT_FLOAT_EQ(perf::gpuRing().average(), 6.0f);
}

TEST_F(GpuTimerTest, ReleaseGivesBackEveryQueryAndTimingResumesAfter) {
  shownFrameEnd();
  fake_.readyAtOnce = false;
  for (int frame = 0; frame < 3; ++frame) {
    moment(0, 1);
    moment(5, 1);
    shownFrameEnd();
  }
  ASSERT_GT(fake_.live(), 0);
  perf::releaseGpuTimer();
  EXPECT_EQ(fake_.live(), 0);

  fake_.readyAtOnce = true;
  moment(5, 2);
  shownFrameEnd();
  EXPECT_THAT(gpuSamples(), ElementsAre(2.0f));
}

}  // namespace

// The frame cost monitor over a clock of the test's own: the slow-frame lines
// and their pace, the rings, the settings, and the load's figures.
#include "core/perf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/host.h"
#include "core/log.h"
#include "fixtures/fake_host.h"

namespace {

namespace perf = tsn::perf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Time in nanoseconds, moved only by the tests. ms(16) is 16,000,000, and a fraction of a
// nanosecond is cut off.
std::int64_t fakeNow = 0;
std::int64_t readFakeNow() { return fakeNow; }
constexpr std::int64_t ms(double value) { return static_cast<std::int64_t>(value * 1e6); }

class PerfTest : public ::testing::Test {
 protected:
  // The monitor's state is global, so each test starts from reset settings, empty rings and time
  // 0. One test also calls this by hand to start each of its rows afresh.
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    perf::detail::reset();
    perf::detail::useClock(&readFakeNow);
    fakeNow = 0;
  }
  // Takes the test's clock away again, so code that runs later does not read a time that stands
  // still.
  void TearDown() override {
    perf::detail::useClock(nullptr);
    perf::detail::reset();
    tsn::log::end();
  }

  // Picks the monitor's lines out of everything the fake host received, in the order they were
  // logged.
  static std::vector<std::string> slowFrameLines() {
    std::vector<std::string> lines;
    for (const std::string& text : tsn::testing::fakeHost().texts()) {
      if (text.starts_with("Slow frame")) lines.push_back(text);
    }
    return lines;
  }
};

TEST_F(PerfTest, EveryFrameSlowLogsOneLineASecondWithTheFramesHeldBack) {
  perf::frameCost() = {true, 0.5f};
  // Frames end at 0, 16, .. 2992 ms. The first multiple of 16 at least a second after 0 is 1008,
  // and the next after that is 2016. A fourth line would be due at 3024, past the end of the loop.
  for (fakeNow = 0; fakeNow <= ms(3000); fakeNow += ms(16)) {
    perf::addCpuTime(perf::Update, 1.0f);
    perf::endFrame(nullptr, nullptr);
  }
  const auto lines = slowFrameLines();
  ASSERT_EQ(lines.size(), 3u);  // at 0, 1.008 and 2.016 s
  EXPECT_THAT(lines[0], Not(HasSubstr("more since the last line")));
  // The frames of 16 .. 992 ms, then of 1.024 .. 2.0 s.
  EXPECT_THAT(lines[1], EndsWith(". 62 more since the last line"));
  EXPECT_THAT(lines[2], EndsWith(". 62 more since the last line"));
}

// The comparison is strictly greater. Five frames of exactly 2.0 ms fall between the two slow
// ones, and the second line would report 5 more if they counted as slow.
TEST_F(PerfTest, AFrameAtOrUnderTheThresholdIsNeitherLoggedNorCounted) {
  perf::frameCost() = {true, 2.0f};
  perf::addCpuTime(perf::Update, 3.0f);
  perf::endFrame(nullptr, nullptr);
  for (int i = 1; i <= 5; ++i) {
    fakeNow = ms(100.0 * i);
    perf::addCpuTime(perf::Update, 2.0f);
    perf::endFrame(nullptr, nullptr);
  }
  fakeNow = ms(1200);
  perf::addCpuTime(perf::Update, 3.0f);
  perf::endFrame(nullptr, nullptr);
  const auto lines = slowFrameLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], Not(HasSubstr("more since")));
}

// The costs of one frame and the line they should give. heldBack is the number of earlier slow
// frames whose lines were held back, while heldBackDrawing is a part of the drawing time in ms.
struct LineCase {
  const char* name;
  float update, encounterUpdate, windows;
  float drawing, encounterDrawing, heldBackDrawing;  // the drawing spread over two moments
  double frameMs;
  const char* encounter;
  int heldBack;
  const char* expected;
};

// The encounter and held back figures are parts of their group and are not added to the total. The
// first row gives 2.0 + 0.04 + 3.0 = 5.04, shown as 5.0. Parts under 0.1 ms are not named but
// still count: the second row gives 0.09 + 0.05 + 4.0 = 4.14, shown as 4.1.
const LineCase kLineCases[] = {
    {"every group and part", 2.0f, 1.5f, 0.04f, 3.0f, 1.0f, 0.5f, 16.7, "Cairn", 3,
     "Slow frame: ours 5.0 ms (update 2.0 (encounter 1.5), drawing 3.0 (encounter 1.0, held back "
     "0.5)) of a 16.7 ms frame. Cairn. 3 more since the last line"},
    {"update and windows under 0.1 ms", 0.09f, 0.0f, 0.05f, 4.0f, 0.0f, 0.0f, 16.7, "Cairn", 0,
     "Slow frame: ours 4.1 ms (drawing 4.0) of a 16.7 ms frame. Cairn"},
    {"no encounter", 1.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 33.3, nullptr, 0,
     "Slow frame: ours 1.2 ms (update 1.0, windows 0.2) of a 33.3 ms frame"},
    {"no encounter, frames held back", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 16.7, nullptr, 2,
     "Slow frame: ours 1.0 ms (update 1.0) of a 16.7 ms frame. 2 more since the last line"},
    {"an encounter part under 0.1 ms", 1.0f, 0.05f, 0.0f, 0.5f, 0.09f, 0.2f, 16.7, "Deimos", 0,
     "Slow frame: ours 1.5 ms (update 1.0, drawing 0.5 (held back 0.2)) of a 16.7 ms frame. "
     "Deimos"},
};

TEST_F(PerfTest, TheSlowFrameLineSaysWhereTheTimeWent) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    // Every row needs a fresh limiter and clock, or the line of the row before would hold this
    // one's back.
    SetUp();
    // The frames held back: a first line, then that many slow frames within its second.
    if (c.heldBack > 0) {
      perf::frameCost() = {true, 0.0f};
      perf::addCpuTime(perf::Update, 1.0f);
      perf::endFrame(nullptr, nullptr);
      for (int i = 0; i < c.heldBack; ++i) {
        // Spreads the frames up to 999 ms: three of them end at 333, 666 and 999. All lie within a
        // second of the line at 0, and the row's own frame, 16.7 ms later, is past it.
        fakeNow = ms(999.0 * (i + 1) / c.heldBack);
        perf::addCpuTime(perf::Update, 1.0f);
        perf::endFrame(nullptr, nullptr);
      }
    } else {
      // Gives the measured frame a frame end to count its length from. It costs nothing and
      // logging is still off after the reset, so it leaves no line and no count.
      fakeNow = ms(999);
      perf::endFrame(nullptr, nullptr);
    }
    // Drops the first line logged while the held-back frames were set up, so only the row's own
    // line is compared.
    tsn::testing::fakeHost().lines.clear();

    perf::frameCost() = {true, 0.0f};
    perf::addCpuTime(perf::Update, c.update);
    perf::addCpuTime(perf::Encounter, c.encounterUpdate);
    perf::addCpuTime(perf::Windows, c.windows);
    // The device hooks' own work counts as drawing, beside the moments.
    perf::addMomentTime(0, c.drawing * 0.25f);
    perf::addMomentTime(5, c.drawing * 0.5f);
    perf::addHookTime(c.drawing * 0.25f);
    perf::addCpuTime(perf::EncounterDrawing, c.encounterDrawing);
    perf::addCpuTime(perf::HeldBack, c.heldBackDrawing);
    fakeNow += ms(c.frameMs);
    perf::endFrame(c.encounter, nullptr);
    EXPECT_THAT(slowFrameLines(), ::testing::ElementsAre(c.expected));
  }
}

// After a reset the slow-frame log is off, so the first frame of 50 ms says nothing. Once asked
// for, the same cost is over the threshold of 10 and is logged.
TEST_F(PerfTest, TheLineIsLoggedAtDebugAndOnlyWhenAsked) {
  perf::addCpuTime(perf::Update, 50.0f);
  perf::endFrame(nullptr, nullptr);
  EXPECT_TRUE(slowFrameLines().empty());

  perf::frameCost() = {true, 10.0f};
  fakeNow = ms(16);
  perf::addCpuTime(perf::Update, 50.0f);
  perf::endFrame(nullptr, nullptr);
  const auto& lines = tsn::testing::fakeHost().lines;
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back().text, StartsWith("Slow frame: ours 50.0 ms"));
  EXPECT_EQ(lines.back().level, tsn::host::hostLevel(tsn::log::Debug));
}

TEST_F(PerfTest, RingsHoldTheLast240FramesAndAreZeroBeforeAny) {
  EXPECT_EQ(perf::frameRing().average(), 0.0f);
  EXPECT_EQ(perf::oursRing().average(), 0.0f);
  EXPECT_EQ(perf::oursRing().maximum(), 0.0f);
  EXPECT_EQ(perf::gpuRing().average(), 0.0f);
  EXPECT_EQ(perf::gpuRing().count, 0);

  // Frame i costs i ms of update and ends 2 i ms after the one before.
  for (int i = 1; i <= 300; ++i) {
    // Of 300 frames the rings keep 61 to 300, whose mean cost is 180.5 ms. The gaps are twice as
    // long, so their mean is 361 ms.
    perf::addCpuTime(perf::Update, static_cast<float>(i));
    fakeNow += ms(2.0 * i);
    perf::endFrame(nullptr, nullptr);
  }
  EXPECT_EQ(perf::oursRing().count, 240);
  EXPECT_FLOAT_EQ(perf::oursRing().average(), (61.0f + 300.0f) / 2.0f);
  EXPECT_FLOAT_EQ(perf::oursRing().maximum(), 300.0f);
  // The first frame end has no frame before it, so frames 2 .. 300 give a time.
  EXPECT_EQ(perf::frameRing().count, 240);
  EXPECT_NEAR(perf::frameRing().average(), (61.0f + 300.0f), 0.01f);
  // With a null device context no GPU time is ever read, so this ring stays empty.
  EXPECT_EQ(perf::gpuRing().count, 0);
}

// The panel's frame time, early in a load: only the gaps between frame ends
// count, so three frame ends 16 and 32 ms apart read as 24 ms a frame.
TEST_F(PerfTest, TheFrameTimeIsTheAverageGapBetweenFrameEnds) {
  perf::endFrame(nullptr, nullptr);
  EXPECT_EQ(perf::frameRing().average(), 0.0f) << "one frame end: no frame yet";
  fakeNow = ms(16);
  perf::endFrame(nullptr, nullptr);
  fakeNow = ms(48);
  perf::endFrame(nullptr, nullptr);
  EXPECT_EQ(perf::frameRing().count, 2);
  EXPECT_FLOAT_EQ(perf::frameRing().average(), 24.0f);
}

// The first frame adds 1 + 2 + 4 + 0.5 = 7.5 ms. The encounter's 40 ms would show if they were
// added on top, and the two out-of-range indexes if they were stored. The second frame adds
// nothing and must read zero.
TEST_F(PerfTest, BucketsAndMomentsStartAfreshEachFrame) {
  perf::addCpuTime(perf::Update, 1.0f);
  perf::addCpuTime(perf::Windows, 2.0f);
  perf::addCpuTime(perf::Encounter, 40.0f);  // a part of the update: not added again
  perf::addMomentTime(3, 4.0f);
  perf::addHookTime(0.5f);
  perf::addCpuTime(99, 1000.0f);  // out of range: dropped
  perf::addMomentTime(-1, 1000.0f);
  perf::endFrame(nullptr, nullptr);
  fakeNow = ms(16);
  perf::endFrame(nullptr, nullptr);
  EXPECT_FLOAT_EQ(perf::oursRing().samples[0], 7.5f);
  EXPECT_FLOAT_EQ(perf::oursRing().samples[1], 0.0f);
}

// A value of the wrong kind leaves the setting as it was: the number 1 is no boolean, and the text
// "5" is no number. A threshold of 0 is valid and makes any frame with a cost slow.
TEST_F(PerfTest, SettingsAreReadTolerantlyAndWrittenWhole) {
  using Json = nlohmann::json;
  perf::readSettings(Json::parse(R"({"log_slow_frames": 1, "slow_frame_ms": "5"})"));
  EXPECT_FALSE(perf::frameCost().logSlowFrames);
  EXPECT_EQ(perf::frameCost().slowFrameMs, 10.0f);
  perf::readSettings(Json::parse(R"({"log_slow_frames": true, "slow_frame_ms": 0})"));
  EXPECT_TRUE(perf::frameCost().logSlowFrames);
  EXPECT_EQ(perf::frameCost().slowFrameMs, 0.0f);  // not clamped
  Json written = Json::object();
  perf::writeSettings(written);
  EXPECT_EQ(written, Json::parse(R"({"log_slow_frames": true, "slow_frame_ms": 0.0})"));
}

TEST_F(PerfTest, TheLoadsFiguresGiveTheMedianAndThe99thPercentilePerBucket) {
  // 99 frames of 1 ms of update and one of 8 ms; windows never.
  for (int i = 0; i < 100; ++i) {
    // One slow frame in a hundred lies above the 99th percentile, so both figures stay with the 1
    // ms frames.
    perf::addCpuTime(perf::Update, i == 50 ? 8.0f : 1.0f);
    fakeNow += ms(16);
    perf::endFrame(nullptr, nullptr);
  }
  perf::logLoadFigures();
  const auto texts = tsn::testing::fakeHost().texts();
  ASSERT_GE(texts.size(), 2u);
  // The CPU figures are the last line but one and the GPU line comes last. Between 1 and 2 ms a
  // bin is 0.0625 wide, so 1 ms falls in the bin whose middle is 1.03125, printed as 1.031.
  const std::string& cpu = texts[texts.size() - 2];
  // Each figure is the middle of a bin a sixteenth of an octave wide.
  EXPECT_THAT(cpu, StartsWith("frame cost over 100 frames, our CPU per frame in ms, median / 99th "
                              "percentile: update 1.031 / 1.031, encounter update 0.000 / 0.000, "
                              "windows 0.000 / 0.000,"));
  EXPECT_THAT(cpu, EndsWith("ours 1.031 / 1.031"));
  EXPECT_THAT(texts.back(), HasSubstr("our GPU: not timed"));
}

// Times are in nanoseconds and start at 5. One nanosecond short of a second is held back and
// counted; exactly a second lets the line through with a count of 1. The call at 1.5 seconds is
// not above the threshold, so it neither logs nor moves the time of the last line.
TEST(SlowFrameLimiter, LetsALineThroughOnlyASecondAfterTheLast) {
  perf::SlowFrameLimiter limiter;
  // Starts at a value no count can have, so the zero after the first line must have been written
  // by the call.
  int heldBack = -1;
  EXPECT_TRUE(limiter.shouldLog(2.0f, 1.0f, 5, heldBack));
  EXPECT_EQ(heldBack, 0);
  EXPECT_FALSE(limiter.shouldLog(2.0f, 1.0f, 5 + 999'999'999, heldBack));
  EXPECT_FALSE(limiter.shouldLog(1.0f, 1.0f, 5 + 1'500'000'000, heldBack));  // not above: not counted
  EXPECT_TRUE(limiter.shouldLog(2.0f, 1.0f, 5 + 1'000'000'000, heldBack));
  EXPECT_EQ(heldBack, 1);
}

}  // namespace

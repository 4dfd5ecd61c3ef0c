// The hand-over from the game's threads: records come out once each, in the order
// their pushes claimed positions, a full ring drops the newest with its line, and
// a claim not yet published holds back what came after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "fixtures/fake_host.h"
#include "framework/game_event_queue.h"

namespace {

using namespace tsn::testing;
using ::testing::ElementsAre;

// Forty bytes, as an encounter's record is.
struct Record {
  std::int32_t producer = 0;
  std::int32_t index = 0;
  float padding[7] = {};
  std::uint32_t check = 0;
};
static_assert(sizeof(Record) == 40);

using Queue = tsn::GameEventQueue<Record, 64>;

Record record(int producer, int index) {
  Record r;
  r.producer = producer;
  r.index = index;
  r.check = static_cast<std::uint32_t>(producer * 100003 + index);
  return r;
}

std::vector<int> drained(Queue& queue) {
  std::vector<int> indices;
  queue.drain([&](const Record& r) { indices.push_back(r.index); });
  return indices;
}

int fullLines() {
  const std::vector<std::string> texts = fakeHost().texts();
  return static_cast<int>(std::count(texts.begin(), texts.end(),
                                     "ERROR  Cairn: an event of the game's dropped, its queue full"));
}

class GameEventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeHost();
    tsn::log::begin();
  }
  void TearDown() override { tsn::log::end(); }
};

TEST_F(GameEventQueueTest, AnEmptyDrainCallsNothing) {
  Queue queue("Cairn");
  int calls = 0;
  queue.drain([&](const Record&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST_F(GameEventQueueTest, AFullRingDropsTheNewestAndKeepsTheRest) {
  Queue queue("Cairn");
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(queue.push(record(0, i))) << i;
  EXPECT_EQ(fullLines(), 0);
  EXPECT_FALSE(queue.push(record(0, 64)));
  EXPECT_EQ(fullLines(), 1);

  std::vector<int> expected(64);
  for (int i = 0; i < 64; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(drained(queue), expected);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(queue.push(record(0, 100 + i))) << i;
  EXPECT_EQ(fullLines(), 1);
}

TEST_F(GameEventQueueTest, PositionsGrowAcrossLaps) {
  Queue queue("Cairn");
  std::vector<int> order;
  for (int lap = 0; lap < 3; ++lap) {
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(queue.push(record(0, lap * 64 + i)));
    queue.drain([&](const Record& r) { order.push_back(r.index); });
  }
  for (std::size_t cell = 0; cell < 64; ++cell) EXPECT_EQ(queue.sequenceOf(cell), cell + 192) << cell;
  ASSERT_EQ(order.size(), 192u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Four game threads pushing while the render thread drains: nothing is lost
// while there is room, nothing comes twice, and each thread's records come in
// its own order.
TEST_F(GameEventQueueTest, ProducersBesideADrainingConsumer) {
  constexpr int kProducers = 4;
  constexpr int kEach = 10000;
  Queue queue("Cairn");
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        // A full ring drops: the producer offers the same record again, as the
        // game would play its next effect.
        while (!queue.push(record(p, i))) std::this_thread::yield();
      }
      running.fetch_sub(1);
    });
  }
  std::vector<int> next(kProducers, 0);
  int bad = 0;
  auto take = [&](const Record& r) {
    if (r.producer < 0 || r.producer >= kProducers || r.check != static_cast<std::uint32_t>(r.producer * 100003 + r.index) ||
        r.index != next[static_cast<std::size_t>(r.producer)]) {
      ++bad;
      return;
    }
    ++next[static_cast<std::size_t>(r.producer)];
  };
  while (running.load() > 0) queue.drain(take);
  for (std::thread& producer : producers) producer.join();
  queue.drain(take);
  EXPECT_EQ(bad, 0);
  EXPECT_THAT(next, ElementsAre(kEach, kEach, kEach, kEach));
}

TEST_F(GameEventQueueTest, AnUnpublishedClaimHoldsBackLaterRecords) {
  Queue queue("Cairn");
  ASSERT_TRUE(queue.push(record(0, 0)));
  const auto held = queue.claim();
  ASSERT_TRUE(held.has_value());
  ASSERT_TRUE(queue.push(record(0, 2)));
  ASSERT_TRUE(queue.push(record(0, 3)));
  EXPECT_THAT(drained(queue), ElementsAre(0));
  EXPECT_THAT(drained(queue), ElementsAre());
  queue.publish(*held, record(0, 1));
  EXPECT_THAT(drained(queue), ElementsAre(1, 2, 3));
}

}  // namespace

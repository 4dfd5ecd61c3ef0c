/*
 * Checks how the thread pool picks its number of workers, hands back results, treats jobs that
 * throw and drops or refuses work once stopped. The pool and the log are reached through free
 * functions and shared by all the tests here, so each test that uses the pool starts and stops it
 * itself. Several tests have to occupy every worker at once, which they do by queueing exactly as
 * many blocking jobs as workerCount gives for this machine.
 */
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "fixtures/patience.h"

namespace {

struct CountCase {
  const char* name;
  unsigned hardwareThreads;
  int workers;
};

// The half is rounded down before the bounds apply: 3 gives 1, raised to 2, and 9 gives 4. Zero is
// a real input, since hardware_concurrency may return it when the count is not known.
TEST(ThreadPoolWorkers, HalfTheHardwareThreadsHeldBetweenTwoAndFour) {
  const CountCase cases[] = {
      {"unknown", 0, 2}, {"one", 1, 2},   {"two", 2, 2},    {"three", 3, 2},
      {"six", 6, 3},     {"eight", 8, 4}, {"nine", 9, 4},   {"sixteen", 16, 4},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tsn::thread_pool::workerCount(c.hardwareThreads), c.workers);
  }
}

// The tests below rely on the pool starting this many workers. With more, one would stay free;
// with fewer, the blocking jobs would wait for each other.
int poolWorkers() { return tsn::thread_pool::workerCount(std::thread::hardware_concurrency()); }

void expectBrokenPromise(std::future<int>& future) {
  try {
    future.get();
    ADD_FAILURE() << "the dropped job ran";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

// Meets only when every worker holds one of its jobs at the same time, which
// proves that every worker is alive. The limit only keeps a broken pool from
// hanging the run.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    met_.notify_all();
    // The wait releases the mutex so that others can arrive, and holds the worker so that it
    // cannot take a second meeting job. The last to arrive finds the condition already true and
    // does not wait.
    if (!met_.wait_for(lock, tsn::testing::kNoProgress, [this] { return arrived_ >= count_; })) missed_ = true;
  }
  bool allMet() {
    std::lock_guard lock(mutex_);
    // A timeout counts as a failure even if late arrivals complete the number afterwards.
    return arrived_ >= count_ && !missed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int count_;
  int arrived_ = 0;
  bool missed_ = false;
};

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::log::begin();
    tsn::thread_pool::start();
  }
  void TearDown() override {
    // Some tests have already stopped the pool in their body, so stop has to accept a second call.
    tsn::thread_pool::stop();
    tsn::log::end();
  }
};

TEST_F(ThreadPoolTest, RunHandsBackTheResultOrWhatTheJobThrew) {
  std::future<int> answer = tsn::thread_pool::run([] { return 42; });
  std::future<int> failed = tsn::thread_pool::run([]() -> int { throw std::runtime_error("no route"); });
  EXPECT_EQ(answer.get(), 42);
  EXPECT_THROW(failed.get(), std::runtime_error);
  tsn::thread_pool::stop();
  // The task kept the exception for its owner, so it is not the pool's to log.
  EXPECT_EQ(tsn::log::errorText(), "");
}

TEST_F(ThreadPoolTest, JobsQueuedBehindBusyWorkersAreDroppedAtStopWithBrokenPromises) {
  const int workers = poolWorkers();
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::vector<std::future<void>> started;
  std::vector<std::future<int>> busy;
  for (int i = 0; i < workers; ++i) {
    // A promise cannot be copied, so the shared pointer keeps the job copyable, and keeps the
    // promise alive after this turn of the loop.
    auto signal = std::make_shared<std::promise<void>>();
    started.push_back(signal->get_future());
    busy.push_back(tsn::thread_pool::run([signal, opened] {
      signal->set_value();
      opened.wait();
      return 1;
    }));
  }
  // Without this wait a worker might still be free to take one of the queued jobs below, and its
  // future would give a value.
  for (auto& s : started) s.wait();

  std::future<int> queued[] = {tsn::thread_pool::run([] { return 2; }),
                               tsn::thread_pool::run([] { return 3; })};
  // Stop runs on a thread of its own because it lets running jobs finish, and those wait for the
  // gate that this thread opens only later.
  std::thread stopper([] { tsn::thread_pool::stop(); });
  // Only stop can make these ready, since every worker is held at the gate.
  for (auto& future : queued) expectBrokenPromise(future);
  gate.set_value();
  stopper.join();
  // The jobs already running were finished, not dropped.
  for (auto& future : busy) EXPECT_EQ(future.get(), 1);
}

struct ThrowCase {
  const char* name;
  void (*job)();
  const char* logged;
};

TEST(ThreadPoolThrowingJobs, AreLoggedAndEveryWorkerGoesOn) {
  const ThrowCase cases[] = {
      {"standard exception", [] { throw std::runtime_error("disk full"); },
       "A background job failed: disk full"},
      {"any other object", [] { throw 7; }, "A background job failed."},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::log::begin();
    tsn::thread_pool::start();
    // A job given to post has no future to carry its exception, so the log is where the failure
    // shows.
    EXPECT_TRUE(tsn::thread_pool::post(c.job));
    const int workers = poolWorkers();
    Rendezvous rendezvous(workers);
    std::vector<std::future<void>> meetings;
    for (int i = 0; i < workers; ++i) {
      meetings.push_back(tsn::thread_pool::run([&rendezvous] { rendezvous.arrive(); }));
    }
    for (auto& meeting : meetings) meeting.wait();
    // Every worker took a meeting job, so the one that ran the throwing job is past it.
    EXPECT_TRUE(rendezvous.allMet()) << "a worker did not survive the throwing job";
    tsn::thread_pool::stop();
    EXPECT_EQ(tsn::log::errorText(), c.logged);
    tsn::log::begin();
    tsn::log::end();
  }
}

TEST(ThreadPoolStopped, RefusesJobsAndBreaksTheirPromises) {
  tsn::thread_pool::start();
  tsn::thread_pool::stop();
  bool ran = false;
  EXPECT_FALSE(tsn::thread_pool::post([&ran] { ran = true; }));
  // After stop, run still returns a future, and the refusal shows only when its result is asked
  // for.
  std::future<int> future = tsn::thread_pool::run([&ran] {
    ran = true;
    return 1;
  });
  expectBrokenPromise(future);
  EXPECT_FALSE(ran);
}

}  // namespace

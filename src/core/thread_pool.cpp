#include "core/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"

namespace tsn::thread_pool {
namespace {

std::mutex poolMutex;
std::condition_variable wakeWorkers;
bool running = false;
std::deque<std::function<void()>> jobs;
// Touched only by start and stop, both on the host's thread.
std::vector<std::thread> workers;

void runJob(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    log::errorFormat("A background job failed: {}", e.what());
  } catch (...) {
    log::error("A background job failed.");
  }
}

}  // namespace

int workerCount(unsigned hardwareThreads) {
  return static_cast<int>(std::clamp(hardwareThreads / 2, 2u, 4u));
}

void start() {
  const int wanted = workerCount(std::thread::hardware_concurrency());
  log::info(fmt::format("starting {} worker threads", wanted));
  {
    std::lock_guard lock(poolMutex);
    running = true;
  }
  for (int i = 0; i < wanted; ++i) {
    try {
      workers.emplace_back(&workLoop);
    } catch (const std::system_error& e) {
      if (workers.empty()) {
        // Nothing would ever take a queued job: refuse them, so their owners see a failure.
        log::errorFormat("No worker thread could be started, so no background job will run: {}",
                         e.what());
        std::lock_guard lock(poolMutex);
        running = false;
      } else {
        log::errorFormat("Only {} of {} worker threads could be started, so background jobs run slower: {}",
                         workers.size(), wanted, e.what());
      }
      break;
    }
  }
}

bool post(std::function<void()> job) {
  {
    std::unique_lock lock(poolMutex);
    if (running) {
      jobs.push_back(std::move(job));
      lock.unlock();
      wakeWorkers.notify_one();
      return true;
    }
  }
  // Destroyed here, outside the lock: a dropped task wakes whoever waits on its future.
  job = nullptr;
  return false;
}

void workLoop() {
  std::unique_lock lock(poolMutex);
  for (;;) {
    wakeWorkers.wait(lock, [] { return !running || !jobs.empty(); });
    if (!running) return;
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    runJob(job);
    // What the job holds goes before the lock is taken again.
    job = nullptr;
    lock.lock();
  }
}

void stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(poolMutex);
    running = false;
    dropped.swap(jobs);
  }
  wakeWorkers.notify_all();
  dropped.clear();
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  workers.clear();
}

}  // namespace tsn::thread_pool

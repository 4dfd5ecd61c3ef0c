/*
 * Passes the graphics' release from the host's thread to a frame. The requester stores a job and
 * sleeps on a condition variable; the next post-render frame runs it, sets state 2 and wakes the
 * sleeper. If no frame comes, releaseIfNeeded runs the job itself.
 */
#include "addon/graphics_release.h"

#include <atomic>
#include <cstdint>

namespace tsn::graphics_release {
namespace {

std::atomic<int> graphicsState{0};
std::mutex handOffMutex;
std::condition_variable handOffWake;
Job pending;
bool released = false;
std::uint64_t frames = 0;

}  // namespace

void waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
               const std::function<bool()>& isReleased) {
  // Spurious wake-ups go on waiting within the same slice.
  wake.wait_for(lock, kSlice, isReleased);
}

int state() { return graphicsState.load(); }

void setUpOnce(const Job& job) {
  if (graphicsState.load() != 0) return;
  job();
  graphicsState.store(1);
}

bool isReleased() { return graphicsState.load() == 2; }

void runPending() {
  // Held while the job runs, so the waiting thread cannot go on before the release has finished.
  std::lock_guard lock(handOffMutex);
  ++frames;
  if (!pending) return;
  pending();
  graphicsState.store(2);
  pending = nullptr;
  released = true;
  handOffWake.notify_all();
}

void requestOnFrame(const Job& job, log::LogFunction logger, const SliceWait& wait) {
  std::unique_lock lock(handOffMutex);
  pending = job;
  released = false;
  std::uint64_t seen = frames;
  int frameless = 0;
  const std::function<bool()> isDone = [] { return released; };
  while (frameless < kFramelessSlices) {
    wait(lock, handOffWake, isDone);
    if (released) break;
    if (frames == seen) {
      ++frameless;
    } else {
      frameless = 0;
      seen = frames;
    }
  }
  // Withdrawn under the lock, so a late frame cannot run the job after the wait was given up.
  pending = nullptr;
  if (!released) logger("no frame came to release the graphics, so the unload releases them");
}

void releaseIfNeeded(const Job& job) {
  if (graphicsState.load() != 2) job();
  graphicsState.store(0);
}

}  // namespace tsn::graphics_release

#pragma once
// Graphics objects are created and released on the render thread. At unload the
// host's thread hands the release to the next frame and waits for it, for a while.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/log.h"

namespace tsn::graphics_release {

using Job = std::function<void()>;

// One wait of the host's thread for the frame: returns when woken or when the
// slice has passed. Tests hand their own, so no test waits on the wall clock.
using SliceWait = std::function<void(std::unique_lock<std::mutex>& lock,
                                     std::condition_variable& wake,
                                     const std::function<bool()>& released)>;
void waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
               const std::function<bool()>& released);
inline constexpr std::chrono::milliseconds kSlice{100};
inline constexpr int kFramelessSlices = 5;

// Runs the job unless the graphics are set up already (or were released).
void setUpOnce(const Job& job);
bool isReleased();
// First thing in every post-render callback: counts the frame and runs a pending job.
void runPending();
// Host thread: makes the job pending and waits until a frame ran it, or until
// five slices in a row passed without a frame. The job is not run here.
void requestOnFrame(const Job& job, log::LogFunction logger, const SliceWait& wait = waitSlice);
// Host thread, in stop: runs the job unless a frame did; the state goes back to 0.
void releaseIfNeeded(const Job& job);

// 0 not set up, 1 set up, 2 released by a frame.
int state();

}  // namespace tsn::graphics_release

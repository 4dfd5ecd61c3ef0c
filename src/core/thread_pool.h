#pragma once
// A few worker threads for everything slow that must not stall a frame: web
// requests, pack reading, file tasks, dialogs, image coding. The frame posts a job,
// keeps the future and polls it with a zero wait once per update.
//
// Jobs never touch the graphics device or render-thread state; their results come
// back only through their futures. A job dropped unrun (posted while stopped, or
// still queued at stop) leaves its future with a broken promise, which its owner
// treats as a failed job.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace tsn::thread_pool {

// Half the hardware threads, at least 2 and at most 4 (0 when the system cannot tell).
int workerCount(unsigned hardwareThreads);

// At load, on the host's thread.
void start();
// Queues the job; false (and the job destroyed unrun) when the pool is not running.
bool post(std::function<void()> job);
// The body of each worker: runs queued jobs until stop. A job's exception is logged.
void workLoop();
// At unload, on the host's thread: drops the queued jobs unrun, lets each worker
// finish the job it is running, and joins them.
void stop();

// Runs the callable on a worker; its result, or what it threw, arrives in the future.
template <typename Callable>
auto run(Callable&& callable) -> std::future<std::invoke_result_t<std::decay_t<Callable>&>> {
  using Result = std::invoke_result_t<std::decay_t<Callable>&>;
  // Shared, since a posted job must be copyable and a task is not.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Callable>(callable));
  std::future<Result> future = task->get_future();
  post([task] { (*task)(); });
  return future;
}

}  // namespace tsn::thread_pool

#pragma once
// Reusable worker threads. The pool grows while every thread is busy (a
// task may wait for another task of the same pool) up to its limit, and
// keeps idle threads for the next tasks, whose connections then stay open.
// Each task runs under the stop token of the thread that submitted it, so
// that a stop request reaches the work it asked for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/stop.h"

namespace brontel {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads);
  ~ThreadPool();  // lets queued tasks run, then joins every thread
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `work` on a pool thread; its result or exception comes in the future.
  template <class Work>
  auto submit(Work work) -> std::future<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result;
  }

  std::size_t thread_count() const;

 private:
  void post(std::function<void()> task);  // `task` must not throw

  struct Task {
    std::function<void()> run;
    StopToken stop;
  };
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable task_ready_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

// The process's pool for calls made in the background (start-up listings,
// overlapping requests). Lives until the process ends.
ThreadPool& background_pool();

// Drops a reference; when it was the last one, the value is destroyed on the
// background pool, so that replacing a listing of many thousand records does
// not wait for the old one to be taken apart.
template <class T>
void release_in_background(std::shared_ptr<T> value) {
  if (!value || value.use_count() > 1) return;
  background_pool().submit([held = std::move(value)]() mutable { held.reset(); });
}

}  // namespace brontel

/*
 * Tasks are queued under one mutex and run by worker threads that are started on demand. Posting
 * captures the caller's stop token, and the worker puts it in force around that task. The
 * destructor wakes the workers, which return only once the queue is empty.
 */
#include "core/thread_pool.h"

namespace brontel {

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  task_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back({std::move(task), current_stop_token()});
    // Counts waiting threads against queued tasks: with one idle thread not yet woken, a second
    // post sees 1 < 2 and starts another.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
  }
  task_ready_.notify_one();
}

std::size_t ThreadPool::thread_count() const {
  const std::lock_guard lock(mutex_);
  return threads_.size();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    task_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closing, nothing left to run
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    {
      const StopScope scope(task.stop);
      task.run();
    }
    lock.lock();
  }
}

ThreadPool& background_pool() {
  // Never destroyed: threads may still be reading when the process ends.
  static ThreadPool* pool = new ThreadPool(64);
  return *pool;
}

}  // namespace brontel

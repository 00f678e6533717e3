#pragma once
// Server calls run on threads of their own, so that independent calls wait
// for the server together. Calls of one CallQueue send their first requests
// one after another, in the order the calls were made: the next is sent as
// soon as the answer to the last starts to arrive, so the server prepares it
// while this program reads the last. The server sees the order of a single
// caller, one request at a time. The thread that asked waits for each
// result with Ctrl-C checks; whatever it no longer waits for is cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "core/console.h"
#include "core/waits.h"

namespace brontel::net {

// The order in which calls may send their first request.
class CallQueue {
 public:
  int take_ticket();
  // Waits until the calls before `ticket` have their first answers coming;
  // false when `cancelled` turned true first.
  bool wait_turn(int ticket, const std::atomic<bool>& cancelled);
  // The call of `ticket` has its first answer coming (or sends nothing).
  void finish_turn(int ticket);

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  int issued_ = 0;
  int next_ = 0;              // the ticket whose turn it is
  std::set<int> finished_;    // later tickets already done
};

// What a call's thread knows about its call while the call runs: when to
// stop, and its place in a queue. Transfers of that thread stop (with
// InputInterrupted) once `cancelled` is true; they do not consult the
// embedding's Ctrl-C check, which belongs to the thread that waits.
class BackgroundCallScope {
 public:
  BackgroundCallScope(const std::atomic<bool>* cancelled, std::shared_ptr<CallQueue> queue, int ticket);
  ~BackgroundCallScope();  // gives up the turn if the call sent nothing
  BackgroundCallScope(const BackgroundCallScope&) = delete;
  BackgroundCallScope& operator=(const BackgroundCallScope&) = delete;

  // The running call of this thread, if any.
  static BackgroundCallScope* current();
  bool cancelled() const { return cancelled_->load(); }
  // Before a transfer: the first waits for its turn. When its answer starts
  // to arrive (or the transfer ends without one) the turn passes on.
  void wait_for_turn();
  void end_turn();

 private:
  const std::atomic<bool>* cancelled_;
  std::shared_ptr<CallQueue> queue_;
  int ticket_;
  bool turn_finished_ = false;
};

template <class T>
class BackgroundCall {
 public:
  explicit BackgroundCall(std::function<T()> call, std::shared_ptr<CallQueue> queue = nullptr)
      : cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    const int ticket = queue ? queue->take_ticket() : 0;
    result_ = std::async(std::launch::async, [call = std::move(call), cancelled = cancelled_, queue, ticket] {
      const BackgroundCallScope scope(cancelled.get(), queue, ticket);
      return call();
    });
  }

  // Waits for the thread: a call not collected is cancelled first.
  ~BackgroundCall() {
    cancelled_->store(true);
    if (result_.valid()) result_.wait();
  }
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;

  // The call's result, or its exception; InputInterrupted on Ctrl-C.
  T get() {
    while (result_.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (interrupt_requested()) {
        cancelled_->store(true);
        throw InputInterrupted();
      }
    }
    return result_.get();
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::future<T> result_;
};

}  // namespace brontel::net

#pragma once
// Server calls run on threads of their own, so that independent calls wait
// for the server together. Calls of one CallQueue send their first requests
// one after another, in the order the calls were made: the next is sent as
// soon as the answer to the last starts to arrive, so the server prepares it
// while this program reads the last. The server sees the order of a single
// caller, one request at a time. The thread that asked waits for each
// result under its stop token; whatever it no longer waits for is cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "core/fatal_error.h"
#include "core/stop.h"
#include "core/thread_pool.h"
#include "core/waits.h"

namespace brontel::net {

struct CallQueueClosed : std::runtime_error {
  CallQueueClosed() : std::runtime_error("an earlier call of the queue ended the program") {}
};

// The order in which calls may send their first request.
class CallQueue {
 public:
  int take_ticket();
  // Waits until the calls before `ticket` have their first answers coming;
  // false when a stop was requested first, CallQueueClosed once closed.
  bool wait_turn(int ticket, const StopToken& stop);
  // The call of `ticket` has its first answer coming (or sends nothing).
  void finish_turn(int ticket);
  // A call ended the program: the calls still waiting send nothing.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  int issued_ = 0;
  int next_ = 0;              // the ticket whose turn it is
  std::set<int> finished_;    // later tickets already done
  bool closed_ = false;
};

// What a call's thread knows about its call while the call runs: its place
// in a queue. (When to stop is the thread's stop token.)
class BackgroundCallScope {
 public:
  BackgroundCallScope(std::shared_ptr<CallQueue> queue, int ticket);
  ~BackgroundCallScope();  // gives up the turn if the call sent nothing
  BackgroundCallScope(const BackgroundCallScope&) = delete;
  BackgroundCallScope& operator=(const BackgroundCallScope&) = delete;

  // The running call of this thread, if any.
  static BackgroundCallScope* current();
  // Before a transfer: the first waits for its turn (InputInterrupted on a
  // stop, CallQueueClosed when an earlier call ended the program). When its
  // answer starts to arrive (or the transfer ends without one) the turn
  // passes on.
  void wait_for_turn();
  void end_turn();

 private:
  std::shared_ptr<CallQueue> queue_;
  int ticket_;
  bool turn_finished_ = false;
};

template <class T>
class BackgroundCall {
 public:
  explicit BackgroundCall(std::function<T()> call, std::shared_ptr<CallQueue> queue = nullptr)
      : cancel_(std::make_shared<StopSource>()) {
    const int ticket = queue ? queue->take_ticket() : 0;
    const StopToken stop = current_stop_token().with(*cancel_);
    result_ = background_pool().submit([call = std::move(call), cancel = cancel_, stop, queue, ticket] {
      const StopScope stop_scope(stop);
      const BackgroundCallScope scope(queue, ticket);
      try {
        return call();
      } catch (const FatalError&) {
        if (queue) queue->close();
        throw;
      }
    });
  }

  // Waits for the thread: a call not collected is cancelled first.
  ~BackgroundCall() {
    cancel_->request_stop();
    if (!result_.valid()) return;
    const InterpreterLockReleased released;
    result_.wait();
  }
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;

  // The call's result, or its exception; InputInterrupted when a stop is
  // requested first (the call is cancelled then).
  T get() {
    try {
      wait_for_signal([this](auto slice) { return result_.wait_for(slice) == std::future_status::ready; });
    } catch (const InputInterrupted&) {
      cancel_->request_stop();
      throw;
    }
    return result_.get();
  }

 private:
  std::shared_ptr<StopSource> cancel_;
  std::future<T> result_;
};

}  // namespace brontel::net

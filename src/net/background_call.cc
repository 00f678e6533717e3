/*
 * Lets queued calls through in ticket order and ties the running call to its thread. A scope made
 * on the call's thread registers itself in running_call, where current() finds it; wait_for_turn
 * then blocks until the earlier tickets are finished, and end_turn lets the next one go.
 */
#include "net/background_call.h"

namespace brontel::net {
namespace {

thread_local BackgroundCallScope* running_call = nullptr;

}  // namespace

int CallQueue::take_ticket() {
  const std::lock_guard lock(mutex_);
  return issued_++;
}

bool CallQueue::wait_turn(int ticket, const StopToken& stop) {
  std::unique_lock lock(mutex_);
  while (next_ < ticket && !closed_) {
    if (stop.stop_requested()) return false;
    // A stop does not notify turn_changed_ here, so the wait ends every 100 ms to check for one.
    turn_changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (closed_) throw CallQueueClosed();
  return true;
}

void CallQueue::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  turn_changed_.notify_all();
}

void CallQueue::finish_turn(int ticket) {
  {
    const std::lock_guard lock(mutex_);
    // Turns may finish out of order: with next_ at 0, ticket 1 is only kept; when 0 finishes, both
    // are erased and next_ becomes 2.
    finished_.insert(ticket);
    while (finished_.erase(next_) != 0) ++next_;
  }
  turn_changed_.notify_all();
}

BackgroundCallScope::BackgroundCallScope(std::shared_ptr<CallQueue> queue, int ticket)
    : queue_(std::move(queue)), ticket_(ticket) {
  running_call = this;
}

BackgroundCallScope::~BackgroundCallScope() {
  end_turn();
  running_call = nullptr;
}

BackgroundCallScope* BackgroundCallScope::current() { return running_call; }

void BackgroundCallScope::wait_for_turn() {
  if (queue_ && !turn_finished_ && !queue_->wait_turn(ticket_, current_stop_token())) throw InputInterrupted();
}

void BackgroundCallScope::end_turn() {
  if (queue_ && !turn_finished_) queue_->finish_turn(ticket_);
  turn_finished_ = true;
}

}  // namespace brontel::net

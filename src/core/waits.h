#pragma once
// Every poll, sleep, retry and lock wait of the program goes through here:
// each ends within a tenth of a second of a stop request (Ctrl-C) with
// InputInterrupted, follows the time scale of core/clock.h, and releases the
// interpreter's lock while it waits, so that no thread ever waits on a C++
// lock while holding it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

#include "core/stop.h"

namespace brontel {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Asks `ready` at once and then every `interval` seconds until it answers
// true (returns true) or `limit` seconds have passed (returns false). A
// limit beyond what the clock can count waits without end (as kNoLimit);
// a negative one asks once; nan is InvalidValue (see clock::scaled).
bool wait_until(const std::function<bool()>& ready, double interval, double limit,
                const StopToken& stop = current_stop_token());

// Waits on `changed` (notified by whoever changes what `ready` reads, under
// `lock`) until `ready` answers true; `lock` is held whenever `ready` runs.
// Wakes on each notification, never polls for the answer.
void wait_for_change(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                     const std::function<bool()>& ready, const StopToken& stop = current_stop_token());

// Waits until `ready_within(slice)` answers true, where `ready_within` itself
// blocks for at most `slice` on a notification of its own (a future's
// wait_for): it wakes the moment the result is there, never polls for it.
void wait_for_signal(const std::function<bool(std::chrono::milliseconds slice)>& ready_within,
                     const StopToken& stop = current_stop_token());

void sleep_interruptibly(double seconds, const StopToken& stop = current_stop_token());

// Takes `lock` within `seconds`; false when it could not be had in that time.
// Asked for again and again rather than awaited with a time limit: the
// sanitizers do not see a lock taken by a timed wait.
template <class Lock>
bool lock_within(Lock& lock, double seconds, const StopToken& stop = current_stop_token()) {
  if (lock.try_lock()) return true;
  constexpr double kLockPollSeconds = 0.005;
  return wait_until([&] { return lock.try_lock(); }, kLockPollSeconds, seconds, stop);
}

// Installed by the embedding before any thread starts: `release` gives up
// the interpreter's lock when the calling thread holds it (returning what
// `restore` needs to take it back, or null when it held nothing).
using InterpreterLockRelease = void* (*)();
using InterpreterLockRestore = void (*)(void*);
void set_interpreter_lock_hooks(InterpreterLockRelease release, InterpreterLockRestore restore);

// Holds the interpreter's lock released for its lifetime (if this thread
// held it): around anything that may block on another thread.
class InterpreterLockReleased {
 public:
  InterpreterLockReleased();
  ~InterpreterLockReleased();
  InterpreterLockReleased(const InterpreterLockReleased&) = delete;
  InterpreterLockReleased& operator=(const InterpreterLockReleased&) = delete;

 private:
  void* saved_;
};

// Takes `lock`, first releasing the interpreter's lock if it must wait.
template <class Lock>
void lock_released_from_interpreter(Lock& lock) {
  if (lock.try_lock()) return;
  const InterpreterLockReleased released;
  lock.lock();
}

}  // namespace brontel

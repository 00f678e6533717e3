/*
 * Blocking waits are cut into slices of at most kStopCheck, and the stop token is checked between
 * them. The waits first call arm_interrupt_handler and then hold an InterpreterLockReleased, whose
 * destructor takes the interpreter's lock back on return and on throw alike. Deadlines and
 * intervals come from clock, while the slices are real time.
 */
#include "core/waits.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/clock.h"

namespace brontel {
namespace {

using clock::Steady;

// How often a wait looks at its stop token, in real time.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
// The shortest pause between two questions, whatever the time scale.
constexpr auto kShortestInterval = std::chrono::milliseconds(2);

std::atomic<InterpreterLockRelease> release_hook{nullptr};
std::atomic<InterpreterLockRestore> restore_hook{nullptr};

// Pauses until `until`, looking at the stop token every kStopCheck.
void pause_until(Steady::time_point until, const StopToken& stop) {
  for (auto now = Steady::now(); now < until; now = Steady::now()) {
    throw_if_stopped(stop);
    std::this_thread::sleep_for(std::min<Steady::duration>(kStopCheck, until - now));
  }
}

}  // namespace

void set_interpreter_lock_hooks(InterpreterLockRelease release, InterpreterLockRestore restore) {
  release_hook.store(release);
  restore_hook.store(restore);
}

InterpreterLockReleased::InterpreterLockReleased() {
  const auto release = release_hook.load();
  saved_ = release != nullptr ? release() : nullptr;
}

InterpreterLockReleased::~InterpreterLockReleased() {
  // Null means there is nothing to take back: no release hook was installed, or the hook returned
  // null.
  if (saved_ != nullptr) restore_hook.load()(saved_);
}

bool wait_until(const std::function<bool()>& ready, double interval, double limit, const StopToken& stop) {
  arm_interrupt_handler();
  const InterpreterLockReleased released;
  const auto deadline = clock::deadline_after(limit);
  const auto step = std::max<Steady::duration>(clock::scaled(interval), kShortestInterval);
  for (;;) {
    throw_if_stopped(stop);
    if (ready()) return true;
    const auto now = Steady::now();
    if (now >= deadline) return false;
    // Cutting the pause at the deadline gives `ready` one last question there: unscaled, interval
    // 5 and limit 12 ask at about 0, 5, 10 and 12 seconds.
    pause_until(std::min(deadline, clock::later(now, step)), stop);
  }
}

void wait_for_change(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                     const std::function<bool()>& ready, const StopToken& stop) {
  arm_interrupt_handler();
  const InterpreterLockReleased released;
  for (;;) {
    throw_if_stopped(stop);
    if (ready()) return;
    changed.wait_for(lock, kStopCheck);
  }
}

void wait_for_signal(const std::function<bool(std::chrono::milliseconds slice)>& ready_within,
                     const StopToken& stop) {
  arm_interrupt_handler();
  const InterpreterLockReleased released;
  for (;;) {
    throw_if_stopped(stop);
    if (ready_within(kStopCheck)) return;
  }
}

void sleep_interruptibly(double seconds, const StopToken& stop) {
  arm_interrupt_handler();
  const InterpreterLockReleased released;
  pause_until(clock::deadline_after(seconds), stop);
  // pause_until checks only before each slice, so a stop requested during the last one is caught
  // here.
  throw_if_stopped(stop);
}

}  // namespace brontel

#pragma once
// Sleeps and lock waits that the user can interrupt: each checks for a
// pending Ctrl-C every tenth of a second and then throws InputInterrupted.
#include <functional>
#include <mutex>

namespace brontel {

// Installed by the embedding (Python's signal check); none: never interrupted.
void set_wait_interrupt_check(std::function<bool()> check);

// True when the user asked to stop (a pending Ctrl-C).
bool interrupt_requested();

void sleep_interruptibly(double seconds);

// Takes `lock` within `seconds`; false when it could not be had in that time.
bool lock_within(std::timed_mutex& lock, double seconds);

}  // namespace brontel

#include "core/waits.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/console.h"

namespace brontel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSlice = std::chrono::milliseconds(100);

std::mutex check_mutex;
std::function<bool()> interrupt_check;

void throw_if_interrupted() {
  if (interrupt_requested()) throw InputInterrupted();
}

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool interrupt_requested() {
  std::function<bool()> check;
  {
    const std::lock_guard lock(check_mutex);
    check = interrupt_check;
  }
  return check && check();
}

void set_wait_interrupt_check(std::function<bool()> check) {
  const std::lock_guard lock(check_mutex);
  interrupt_check = std::move(check);
}

void sleep_interruptibly(double seconds) {
  const auto end = after(seconds);
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    throw_if_interrupted();
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, end - now));
  }
  throw_if_interrupted();
}

bool lock_within(std::timed_mutex& lock, double seconds) {
  const auto end = after(seconds);
  while (true) {
    if (lock.try_lock_for(std::min<Clock::duration>(kSlice, std::max<Clock::duration>(end - Clock::now(), {})))) return true;
    if (Clock::now() >= end) return false;
    throw_if_interrupted();
  }
}

}  // namespace brontel

/*
 * Checks how waits end: by their condition, by their limit, or by a stop requested from another
 * thread. A StopSource hands out tokens, a StopScope makes one current for its thread, and the
 * waits throw InputInterrupted once their token reports a stop. The clock tests cover the
 * conversion of seconds into durations and deadlines on which such limits depend. The time scale,
 * the console sink and the lock hooks outlive a single test, so a test that changes them puts them
 * back. Helper threads are joined before the locals they use go away.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/console.h"
#include "core/script_errors.h"
#include "core/stop.h"
#include "core/thread_pool.h"
#include "core/waits.h"

namespace brontel {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Generous: a stop is honoured within 0.1 s; a loaded machine may take longer.
constexpr auto kStopHonoured = milliseconds(1500);

// A token ignores requests older than itself, so a source can be used again after a stop: the
// second request reaches the first token but not one taken afterwards. A default token has no
// source and reports nothing.
TEST(StopToken, ReportsOnlyTheRequestsMadeAfterItWasTaken) {
  StopSource source;
  source.request_stop();
  const StopToken token = source.token();
  EXPECT_FALSE(token.stop_requested());
  source.request_stop();
  EXPECT_TRUE(token.stop_requested());
  EXPECT_FALSE(source.token().stop_requested());
  EXPECT_FALSE(StopToken().stop_requested());
}

TEST(StopToken, SeesItsSourcesParentsAndAddedSources) {
  StopSource parent;
  StopSource child(&parent);
  StopSource extra;
  // Adding a source affects this token alone; the parent's own token must not see a request made
  // to the extra source.
  const StopToken token = child.token().with(extra);
  const StopToken parent_only = parent.token();
  extra.request_stop();
  EXPECT_TRUE(token.stop_requested());
  EXPECT_FALSE(parent_only.stop_requested());
  // Taken after the extra source was stopped and without it, so only the parent's request can make
  // it report a stop.
  const StopToken later = child.token();
  parent.request_stop();
  EXPECT_TRUE(later.stop_requested());
  EXPECT_TRUE(parent_only.stop_requested());
}

TEST(StopScope, GivesTheThreadItsTokenAndRestoresTheOneBefore) {
  StopSource outer_source, inner_source;
  const StopScope outer(outer_source.token());
  {
    // The inner scope ends at the closing brace, before the outer one, so scopes unwind in reverse
    // order and the outer token becomes current again, untouched by the inner stop.
    const StopScope inner(inner_source.token());
    inner_source.request_stop();
    EXPECT_TRUE(current_stop_token().stop_requested());
  }
  EXPECT_FALSE(current_stop_token().stop_requested());
  outer_source.request_stop();
  EXPECT_TRUE(current_stop_token().stop_requested());
}

TEST(WaitUntil, AnswersWhetherTheConditionCameBeforeTheLimit) {
  int asked = 0;
  // The arguments are the condition, the pause between two questions and the limit, both in
  // seconds. The counter shows that asking ends with the first true answer, here the third.
  EXPECT_TRUE(wait_until([&] { return ++asked == 3; }, 0.001, kNoLimit));
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(wait_until([] { return false; }, 0.001, 0.02));
  EXPECT_TRUE(wait_until([] { return true; }, 10, 0));  // asked at once
}

TEST(WaitUntil, EndsSoonAfterAStopFromAnotherThread) {
  StopSource source;
  // The token must be taken before the request, as an older request would not count. The
  // condition's 30 s pause is far longer than kStopHonoured, so the stop has to cut into the pause
  // itself.
  const StopToken token = source.token();
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(150));
    source.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_THROW(wait_until([] { return false; }, 30, kNoLimit, token), InputInterrupted);
  EXPECT_THROW(sleep_interruptibly(30, token), InputInterrupted);  // requested before this wait
  EXPECT_LT(Clock::now() - start, kStopHonoured);
  stopper.join();
}

TEST(WaitForSignal, WakesWithTheResultAndEndsOnAStop) {
  // A result that comes during a slice is taken within that slice: the
  // helper is asked again only after a whole slice without one.
  std::promise<int> promise;
  std::future<int> future = promise.get_future();
  std::thread setter([&] {
    std::this_thread::sleep_for(milliseconds(20));
    promise.set_value(7);
  });
  int asked = 0;
  std::chrono::milliseconds slice{0};
  // The callback waits up to the given slice and returns true once the signal came. Waiting on the
  // future does not consume its result, so get() can still fetch the 7 afterwards.
  wait_for_signal([&](milliseconds each) {
    ++asked;
    slice = each;
    return future.wait_for(each) == std::future_status::ready;
  });
  setter.join();
  EXPECT_EQ(future.get(), 7);
  EXPECT_GE(slice, milliseconds(20)) << "each slice outlasts the result's delay";
  // One question is the normal case; the second allows for a slow machine on which the first slice
  // runs out before the value is set.
  EXPECT_LE(asked, 2);

  StopSource source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(150));
    source.request_stop();
  });
  const auto start = Clock::now();
  // The comma expression sleeps out the slice and then answers false, so nothing but the stop can
  // end this wait.
  EXPECT_THROW(wait_for_signal([](milliseconds each) { return std::this_thread::sleep_for(each), false; },
                               source.token()),
               InputInterrupted);
  EXPECT_LT(Clock::now() - start, kStopHonoured);
  stopper.join();
}

TEST(WaitUntil, FollowsTheTimeScale) {
  // At this scale the 20 s sleep and the 60 s limit take about 80 ms of real time.
  clock::set_time_scale(0.001);
  const auto start = Clock::now();
  sleep_interruptibly(20);
  EXPECT_FALSE(wait_until([] { return false; }, 1, 60));
  clock::set_time_scale(1);
  EXPECT_LT(Clock::now() - start, milliseconds(5000));  // 80 s of program time
  // A scale of zero is refused and leaves the scale in force at 1.
  EXPECT_THROW(clock::set_time_scale(0), std::invalid_argument);
  EXPECT_EQ(clock::time_scale(), 1);
}

TEST(ScaledClock, ClampsTimesBeyondTheClockToItsLongestDuration) {
  using Duration = clock::Steady::duration;
  // A 64-bit count of nanoseconds reaches about 9.22e9 s, so 9e9 still fits while 1e10 has to be
  // clamped; a plain conversion would overflow.
  const double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    Duration expected;
  } cases[] = {
      {1.5, std::chrono::milliseconds(1500)},
      {0, Duration::zero()},
      {9e9, std::chrono::seconds(9'000'000'000)},  // just inside the clock's range
      {1e10, Duration::max()},
      {1e30, Duration::max()},
      {kInfinity, Duration::max()},
      {-1e30, Duration::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(clock::scaled(c.seconds), c.expected) << c.seconds;

  // 1e10 s times 0.001 gives 1e7 s, which fits. Clamping before scaling would lose that value.
  clock::set_time_scale(0.001);  // the scale comes first: 1e10 s of program time fit
  EXPECT_EQ(clock::scaled(1e10), std::chrono::seconds(10'000'000));
  EXPECT_EQ(clock::duration_of(1e10), Duration::max());  // the duration itself knows no scale
  clock::set_time_scale(1);

  // NaN compares false with every bound, so clamping cannot deal with it and it is refused
  // instead.
  EXPECT_THROW(clock::scaled(std::nan("")), InvalidValue);
  EXPECT_THROW(clock::duration_of(std::nan("")), InvalidValue);
}

TEST(ScaledClock, DeadlinesSaturateAtTheClocksLastTimePoint) {
  const auto now = clock::Steady::now();
  // Adding the longest duration to the present would overflow the time point, so the sum stops at
  // the last one.
  EXPECT_EQ(clock::later(now, clock::Steady::duration::max()), clock::Steady::time_point::max());
  EXPECT_EQ(clock::later(now, std::chrono::seconds(2)), now + std::chrono::seconds(2));
  EXPECT_EQ(clock::deadline_after(1e10), clock::Steady::time_point::max());
  EXPECT_EQ(clock::deadline_after(kNoLimit), clock::Steady::time_point::max());
  const auto past = clock::deadline_after(-5);  // now: a negative time has passed already
  EXPECT_LE(past, clock::Steady::now());
  EXPECT_THROW(clock::deadline_after(std::nan("")), InvalidValue);
}

TEST(ScaledClock, ChecksTheSecondsACallerGave) {
  // Zero, huge and infinite times are accepted and come back unchanged. The second argument names
  // the value in the error message.
  EXPECT_EQ(clock::checked_seconds(0, "t"), 0);
  EXPECT_EQ(clock::checked_seconds(1e30, "t"), 1e30);
  EXPECT_EQ(clock::checked_seconds(kNoLimit, "t"), kNoLimit);
  const struct {
    double seconds;
    const char* message;
  } refused[] = {
      {std::nan(""), "t must be a number of seconds, not nan"},
      {-1, "t must be a number of seconds, not -1.0"},
      {-kNoLimit, "t must be a number of seconds, not -inf"},
  };
  for (const auto& c : refused) {
    try {
      clock::checked_seconds(c.seconds, "t");
      // Reached only if nothing was thrown; an exception of another type would leave the loop and
      // fail the test.
      ADD_FAILURE() << "no error for " << c.seconds;
    } catch (const InvalidValue& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(WaitUntil, HugeLimitsWaitRatherThanEndAtOnce) {
  for (const double limit : {1e10, 1e30, kNoLimit}) {
    int asked = 0;
    EXPECT_TRUE(wait_until([&] { return ++asked == 3; }, 0.001, limit)) << limit;
    EXPECT_EQ(asked, 3) << limit;
    // A huge pause between two questions too.
    asked = 0;
    StopSource source;
    std::thread stopper([&] {
      std::this_thread::sleep_for(milliseconds(100));
      source.request_stop();
    });
    // The pause is as huge as the limit, so the condition is asked once and the wait then rests
    // until the stop. A pause that overflowed to nothing would ask a second time and return true.
    EXPECT_THROW(wait_until([&] { return ++asked == 2; }, limit, limit, source.token()), InputInterrupted) << limit;
    EXPECT_EQ(asked, 1) << limit;
    stopper.join();
  }
  StopSource source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    source.request_stop();
  });
  EXPECT_THROW(sleep_interruptibly(1e10, source.token()), InputInterrupted);  // slept until the stop
  stopper.join();
}

TEST(WaitUntil, RefusesANanTimeBeforeAsking) {
  int asked = 0;
  // Either time being NaN must be refused before the condition runs, since asking may have side
  // effects; the counter stays at 0.
  EXPECT_THROW(wait_until([&] { return ++asked > 0; }, 0.001, std::nan("")), InvalidValue);
  EXPECT_THROW(wait_until([&] { return ++asked > 0; }, std::nan(""), 1), InvalidValue);
  EXPECT_EQ(asked, 0);
  EXPECT_THROW(sleep_interruptibly(std::nan("")), InvalidValue);
  EXPECT_FALSE(wait_until([] { return false; }, 0.001, -1));  // a negative limit asks once
}

TEST(LockWithin, TakesAFreedLockAndGivesUpAtTheLimit) {
  std::timed_mutex lock;
  // The promises fix the order: the first attempt starts only once the holder owns the lock, and
  // the holder keeps it until that attempt has given up.
  std::promise<void> held, release;
  std::thread holder([&] {
    lock.lock();
    held.set_value();
    release.get_future().wait();
    std::this_thread::sleep_for(milliseconds(50));
    lock.unlock();
  });
  held.get_future().wait();
  EXPECT_FALSE(lock_within(lock, 0.05));
  release.set_value();
  // The lock comes free about 50 ms after the release, so this call has to wait for it. True means
  // the caller now owns the lock and must unlock it.
  EXPECT_TRUE(lock_within(lock, 30));
  lock.unlock();
  holder.join();
}

TEST(ThreadPool, RunsTasksUnderTheSubmittersStopToken) {
  ThreadPool pool(4);
  StopSource source;
  std::future<void> waiting;
  {
    // The task gets the token current at submission, so it must react to the source even if it
    // runs after this scope has closed.
    const StopScope scope(source.token());
    waiting = pool.submit([] { sleep_interruptibly(30); });
  }
  // Submitted outside the scope, so the source's token must not reach it through a pool thread.
  auto unaffected = pool.submit([] { return current_stop_token().stop_requested(); });
  std::this_thread::sleep_for(milliseconds(50));
  const auto start = Clock::now();
  source.request_stop();
  EXPECT_THROW(waiting.get(), InputInterrupted);
  EXPECT_LT(Clock::now() - start, kStopHonoured);
  EXPECT_FALSE(unaffected.get());
}

TEST(ThreadPool, GrowsWhileTasksWaitForEachOtherAndReusesIdleThreads) {
  ThreadPool pool(8);
  // The outer task blocks its thread until the inner one is done, so the pool has to add a second
  // thread; 1 + 2 gives 3.
  auto outer = pool.submit([&pool] {
    auto inner = pool.submit([] { return 2; });
    return 1 + inner.get();  // would never end on a single busy thread
  });
  EXPECT_EQ(outer.get(), 3);
  const std::size_t threads = pool.thread_count();
  // Each result is fetched before the next submission, so one idle thread is enough for all five
  // tasks.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.submit([i] { return i; }).get(), i);
  // A thread that has just handed over its result may not be idle yet.
  EXPECT_LE(pool.thread_count(), threads + 1);
}

// A stand-in for the interpreter's lock: the console sink takes it, as
// Python's sys.stdout needs it, and a thread may hold it while it prints.
std::mutex stand_in_lock;
// A std::mutex cannot tell whether the calling thread owns it, so each thread keeps its own note.
thread_local bool holds_stand_in = false;
std::string written;

// Null reports that this thread held nothing; any other value says the lock was released and has
// to be taken again.
void* release_stand_in() {
  if (!holds_stand_in) return nullptr;
  holds_stand_in = false;
  stand_in_lock.unlock();
  return &stand_in_lock;
}
// Locks without checking the flag, so it may only follow a release that returned non-null.
void restore_stand_in(void*) {
  stand_in_lock.lock();
  holds_stand_in = true;
}
// Takes the lock only if the thread lacks it, as locking a std::mutex twice is undefined. The lock
// also guards the written text, and the short sleep makes the two printers meet more often.
bool sink_taking_stand_in(std::string_view text, std::string&) {
  const bool held = holds_stand_in;
  if (!held) stand_in_lock.lock();
  written.append(text);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (!held) stand_in_lock.unlock();
  return true;
}

TEST(ConsoleLock, APrinterHoldingTheInterpreterLockNeverBlocksTheOthers) {
  set_interpreter_lock_hooks(&release_stand_in, &restore_stand_in);
  set_console_sink(&sink_taking_stand_in);
  constexpr int kLines = 200;
  auto holding = std::async(std::launch::async, [] {
    for (int i = 0; i < kLines; ++i) {
      // The guard unlocks at the end of each round, so the lock must be held again when
      // console_write returns, even if the hooks released it meanwhile. The flag is set after
      // locking and cleared before unlocking.
      const std::lock_guard held(stand_in_lock);
      holds_stand_in = true;
      console_write("held\n");
      holds_stand_in = false;
    }
  });
  auto plain = std::async(std::launch::async, [] {
    for (int i = 0; i < kLines; ++i) console_write("plain\n");
  });
  // Before, each thread ended up waiting for the other's lock.
  const bool finished = holding.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                        plain.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  set_console_sink(nullptr);
  set_interpreter_lock_hooks(nullptr, nullptr);
  ASSERT_TRUE(finished);
  std::size_t lines = 0;
  for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1)) ++lines;
  EXPECT_EQ(lines, 2u * kLines);
  // Each text ends in a newline, so these pairs could only appear if one printer's line were
  // broken by the other's.
  EXPECT_EQ(written.find("heldplain"), std::string::npos);
  EXPECT_EQ(written.find("plainheld"), std::string::npos);
}

}  // namespace
}  // namespace brontel

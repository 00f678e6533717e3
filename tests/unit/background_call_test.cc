/*
 * Exercises the turn queue and the background calls that share it, with real threads and real
 * sleeps. A call body reaches its own call through BackgroundCallScope::current(), waits for its
 * turn there, and may end the turn before it returns. Results and exceptions come back through
 * get(). Tickets fix the order of turns, so the tests make bodies become ready in another order,
 * abandon a call, or let one fail, and then look at what the others did.
 */
#include "net/background_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brontel::net {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(CallQueue, TurnsPassInTicketOrderWhateverOrderTheyEnd) {
  CallQueue queue;
  const StopToken never;
  const int first = queue.take_ticket();
  const int second = queue.take_ticket();
  const int third = queue.take_ticket();
  EXPECT_TRUE(queue.wait_turn(first, never));
  // The third ends before the second has had its turn (a call that sent
  // nothing): the second's turn still comes, and the third never waits.
  queue.finish_turn(third);
  queue.finish_turn(first);
  EXPECT_TRUE(queue.wait_turn(second, never));
  queue.finish_turn(second);
  EXPECT_TRUE(queue.wait_turn(third, never));
}

TEST(CallQueue, AWaitForATurnEndsWhenCancelled) {
  CallQueue queue;
  StopSource cancel;
  (void)queue.take_ticket();  // never finished
  const int waiting = queue.take_ticket();
  // The stop has to come from a second thread, since this one is blocked in wait_turn until it is
  // cancelled.
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(150));
    cancel.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(queue.wait_turn(waiting, cancel.token()));
  // The stop is requested after about 150 ms; the wide limit leaves room for a slow machine and
  // still tells a cancelled wait from one that hangs.
  EXPECT_LT(Clock::now() - start, milliseconds(1500));
  canceller.join();
}

TEST(BackgroundCall, HandsOverTheResultOrTheException) {
  BackgroundCall<std::string> fine([] { return std::string("listed"); });
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // returning void.
  BackgroundCall<std::string> failing([]() -> std::string { throw std::runtime_error("no listing"); });
  EXPECT_EQ(fine.get(), "listed");
  try {
    failing.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no listing");
  }
}

TEST(BackgroundCall, OneNotWaitedForIsCancelledWhileItWaitsForItsTurn) {
  const auto queue = std::make_shared<CallQueue>();
  (void)queue->take_ticket();  // a turn that never ends holds up the call below
  const auto start = Clock::now();
  {
    BackgroundCall<int> held([] {
      BackgroundCallScope::current()->wait_for_turn();
      return 1;
    }, queue);
  }  // abandoned: cancelled, so its thread ends instead of waiting for ever
  EXPECT_LT(Clock::now() - start, milliseconds(1500));
}

TEST(BackgroundCall, CallsOfAQueueRunInTheirTurnsOrder) {
  const auto queue = std::make_shared<CallQueue>();
  std::mutex mutex;
  std::vector<int> order;
  const auto call = [&](int number, int delay_ms) {
    // number and delay_ms are copied because they are parameters of a call that is over when the
    // thread runs; mutex and order outlive the calls and are taken by reference.
    return [&, number, delay_ms] {
      std::this_thread::sleep_for(milliseconds(delay_ms));
      BackgroundCallScope::current()->wait_for_turn();
      {
        const std::lock_guard lock(mutex);
        order.push_back(number);
      }
      BackgroundCallScope::current()->end_turn();
      return number;
    };
  };
  // The sleeps of 120, 60 and 0 ms make the bodies ready in the order 3, 2, 1, so recording in
  // order of readiness would give the reverse of what is expected.
  BackgroundCall<int> first(call(1, 120), queue);
  BackgroundCall<int> second(call(2, 60), queue);
  BackgroundCall<int> third(call(3, 0), queue);
  // The sum needs the three results, so the bodies have finished by the time order is read without
  // the lock.
  EXPECT_EQ(first.get() + second.get() + third.get(), 6);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(BackgroundCall, AFatalErrorKeepsTheLaterCallsOfItsQueueFromSending) {
  const auto queue = std::make_shared<CallQueue>();
  std::atomic<bool> later_sent{false};
  BackgroundCall<int> refused([]() -> int {
    BackgroundCallScope::current()->wait_for_turn();
    throw FatalError(LogLevel::kError, {LogValue::of("refused")});
  }, queue);
  BackgroundCall<int> later([&] {
    BackgroundCallScope::current()->wait_for_turn();
    later_sent = true;
    return 2;
  }, queue);
  EXPECT_THROW(refused.get(), FatalError);
  // The failure of the first call reaches the second through their queue: its wait_for_turn throws
  // CallQueueClosed, so the line that sets later_sent is not reached.
  EXPECT_THROW(later.get(), CallQueueClosed);
  EXPECT_FALSE(later_sent);
}

}  // namespace
}  // namespace brontel::net

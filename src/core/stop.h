#pragma once
// One way to stop work in progress. A StopSource counts stop requests: the
// process has one, fed by Ctrl-C, and a run of many tasks may make its own
// below it. A StopToken remembers how many requests its sources had when it
// was taken and reports those made since, so that the Ctrl-C that ended one
// operation does not end the next. Every wait, sleep, transfer and lock wait
// of the program asks the token of its thread's current work.
#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace brontel {

// Work ended because a stop was requested (Ctrl-C); Python sees it as
// KeyboardInterrupt.
struct InputInterrupted : std::runtime_error {
  InputInterrupted() : std::runtime_error("interrupted") {}
};

class StopToken;

class StopSource {
 public:
  // Requests made to `parent` stop the work under this source too.
  explicit StopSource(const StopSource* parent = nullptr) : parent_(parent) {}
  StopSource(const StopSource&) = delete;
  StopSource& operator=(const StopSource&) = delete;

  // Safe in a signal handler.
  void request_stop() noexcept { requests_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t requests() const noexcept { return requests_.load(std::memory_order_relaxed); }
  const StopSource* parent() const { return parent_; }

  // A token that reports the requests made from now on.
  StopToken token() const;

 private:
  std::atomic<std::uint64_t> requests_{0};
  const StopSource* parent_;
};

class StopToken {
 public:
  StopToken() = default;  // never asks to stop
  bool stop_requested() const noexcept;
  // This token, reporting also the requests made to `source` from now on.
  StopToken with(const StopSource& source) const;

 private:
  friend class StopSource;
  static constexpr std::size_t kDepth = 6;  // sources and their parents
  std::array<const StopSource*, kDepth> sources_{};
  std::array<std::uint64_t, kDepth> seen_{};
};

// The process's source: Ctrl-C requests a stop here.
StopSource& process_stop_source();

// While one lives, the work of this thread answers to `token`: a worker
// running a task for another thread takes that thread's token along.
class StopScope {
 public:
  explicit StopScope(StopToken token);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  StopToken token_;
  const StopToken* previous_;
};

// The token of this thread's current work: its scope's, else the process's
// as from now.
StopToken current_stop_token();

// True when work under `token` should stop: a request made since it was
// taken, or a Ctrl-C that the interpreter holds for this thread (which then
// becomes a request of the process, so that other threads stop as well).
bool stop_requested(const StopToken& token);
// Throws InputInterrupted when stop_requested(token).
void throw_if_stopped(const StopToken& token);

// Ctrl-C becomes a stop request here, and only here. Safe in a signal handler.
void request_interrupt() noexcept;

// Installed by the embedding before any thread starts: true when the
// interpreter holds a Ctrl-C for the calling thread (it is taken then).
void set_pending_interrupt_check(bool (*check)());

// Puts a Ctrl-C handler in front of the one installed (the interpreter's),
// which it still calls: every thread's waits then end on Ctrl-C, whatever
// the main thread is doing. Leaves an ignored or default disposition alone.
// Cheap when already in place; called again where a library may have
// installed its own handler since.
void arm_interrupt_handler();

}  // namespace brontel

/*
 * Lets work poll for a stop by comparing counters. A token records the request counts of a source
 * and its parents, and a count that has since changed means stop. StopScope makes a token current
 * for its thread through a thread-local pointer; with no scope, a fresh token of the process's
 * source is used. Ctrl-C reaches that source from the signal handler or from the installed check,
 * which the free stop_requested polls.
 */
#include "core/stop.h"

#include <csignal>

namespace brontel {
namespace {

// Points into the innermost live StopScope of this thread; each scope restores its predecessor, so
// scopes must end in reverse order.
thread_local const StopToken* scope_token = nullptr;
std::atomic<bool (*)()> pending_interrupt_check{nullptr};

// The handler that was in place when ours went in front of it.
struct sigaction chained_handler {};

void on_interrupt(int signal, siginfo_t* info, void* context) {
  request_interrupt();
  // sa_flags tells which of the two handler forms was stored, and so which signature to call.
  if (chained_handler.sa_flags & SA_SIGINFO) {
    if (chained_handler.sa_sigaction != nullptr) chained_handler.sa_sigaction(signal, info, context);
  } else if (chained_handler.sa_handler != SIG_DFL && chained_handler.sa_handler != SIG_IGN &&
             chained_handler.sa_handler != nullptr) {
    chained_handler.sa_handler(signal);
  }
}

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &on_interrupt;
}

}  // namespace

StopToken StopSource::token() const {
  StopToken token;
  std::size_t level = 0;
  for (const StopSource* source = this; source != nullptr && level < StopToken::kDepth;
       source = source->parent(), ++level) {
    token.sources_[level] = source;
    token.seen_[level] = source->requests();
  }
  return token;
}

StopToken StopToken::with(const StopSource& source) const {
  StopToken token = *this;
  for (std::size_t level = 0; level < kDepth; ++level) {
    // Slots fill from the front without gaps, because stop_requested ends at the first null one.
    // Only `source` itself is added here, not its parents.
    if (token.sources_[level] != nullptr) continue;
    token.sources_[level] = &source;
    token.seen_[level] = source.requests();
    return token;
  }
  throw std::logic_error("stop tokens nest too deep");
}

bool StopToken::stop_requested() const noexcept {
  for (std::size_t level = 0; level < kDepth && sources_[level] != nullptr; ++level) {
    if (sources_[level]->requests() != seen_[level]) return true;
  }
  return false;
}

StopSource& process_stop_source() {
  static StopSource* source = new StopSource();  // lives as long as any thread
  return *source;
}

StopScope::StopScope(StopToken token) : token_(token), previous_(scope_token) { scope_token = &token_; }

StopScope::~StopScope() { scope_token = previous_; }

StopToken current_stop_token() {
  return scope_token != nullptr ? *scope_token : process_stop_source().token();
}

bool stop_requested(const StopToken& token) {
  if (token.stop_requested()) return true;
  // Asked only after the token's own counts, since a check that returns true takes the interrupt.
  // The request then passes it on to other threads, and this call returns true even if the token
  // does not hold the process's source.
  const auto check = pending_interrupt_check.load();
  if (check == nullptr || !check()) return false;
  request_interrupt();
  return true;
}

void throw_if_stopped(const StopToken& token) {
  if (stop_requested(token)) throw InputInterrupted();
}

void request_interrupt() noexcept { process_stop_source().request_stop(); }

void set_pending_interrupt_check(bool (*check)()) { pending_interrupt_check.store(check); }

void arm_interrupt_handler() {
  struct sigaction current {};
  // Installing twice would save on_interrupt as its own predecessor, and it would then call itself
  // without end.
  if (sigaction(SIGINT, nullptr, &current) != 0 || is_ours(current)) return;
  const bool has_handler = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                           : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
  if (!has_handler) return;
  // Saved before ours is installed, because a signal may arrive right after.
  chained_handler = current;
  // Starting from a copy keeps the previous signal mask and flags.
  struct sigaction ours = current;
  ours.sa_flags |= SA_SIGINFO;
  ours.sa_sigaction = &on_interrupt;
  sigaction(SIGINT, &ours, nullptr);
}

}  // namespace brontel

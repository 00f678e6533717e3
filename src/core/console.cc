#include "core/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace brontel {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
ConsoleSink& installed_sink() {
  static ConsoleSink sink;
  return sink;
}
std::function<bool()>& interrupt_check() {
  static std::function<bool()> check;
  return check;
}

thread_local std::string* capture_target = nullptr;

bool write_stdout(std::string_view text, std::string& error) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    error = "cannot write to standard output";
    return false;
  }
  return true;
}

// Turns terminal echo off for its lifetime when stdin is a terminal.
class EchoOff {
 public:
  EchoOff() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
      console_write("\n");  // the user's Enter was not echoed
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

void set_console_sink(ConsoleSink sink) {
  std::lock_guard lock(sink_mutex());
  installed_sink() = std::move(sink);
}

ConsoleCapture::ConsoleCapture(std::string& into) : previous_(capture_target) { capture_target = &into; }

ConsoleCapture::~ConsoleCapture() { capture_target = previous_; }

bool console_write(std::string_view text, std::string* error) {
  if (capture_target != nullptr) {
    capture_target->append(text);
    return true;
  }
  ConsoleSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = installed_sink();
  }
  std::string reason;
  const bool ok = sink ? sink(text, reason) : write_stdout(text, reason);
  if (!ok && error) *error = reason;
  return ok;
}

void set_interrupt_check(std::function<bool()> check) { interrupt_check() = std::move(check); }

std::optional<std::string> console_read_line(std::string_view prompt, bool echo) {
  // Echo goes off before the prompt shows: an answer typed as soon as the
  // prompt appears is neither echoed nor flushed away by the switch.
  std::optional<EchoOff> echo_off;
  if (!echo) echo_off.emplace();
  console_write(prompt);
  // Byte by byte from the descriptor: nothing past the line end is taken
  // away from whoever reads standard input next (the shell).
  std::string line;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line.push_back(c);
      continue;
    }
    if (n == 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (errno == EINTR) {
      if (interrupt_check() && interrupt_check()()) throw InputInterrupted();
      continue;
    }
    return std::nullopt;
  }
}

}  // namespace brontel

#include "core/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/waits.h"

namespace brontel {
namespace {

std::atomic<ConsoleSink> installed_sink{nullptr};

std::recursive_mutex& console_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

thread_local std::string* capture_target = nullptr;

// The columns the live status line covers on the terminal now; 0 when none
// is shown. Read and written under the console lock.
std::size_t live_line_columns = 0;

bool write_to_sink(std::string_view text, std::string& reason) {
  const ConsoleSink sink = installed_sink.load();
  return sink != nullptr ? sink(text, reason) : write_standard_output(text, reason);
}

// Whether a byte of UTF-8 text begins a character (is no continuation byte).
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// Characters, not bytes, of UTF-8 text: each takes a column of the line.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

// The first `limit` characters of UTF-8 text.
std::string leading_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_character(text[i]) && characters++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Blanks the live line so that other text starts on a clean line; the next
// update draws it again.
void clear_live_line() {
  if (live_line_columns == 0) return;
  std::string reason;
  (void)write_to_sink("\r" + std::string(live_line_columns, ' ') + "\r", reason);
  live_line_columns = 0;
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

bool write_standard_output(std::string_view text, std::string& error) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    error = "cannot write to standard output";
    return false;
  }
  return true;
}

void write_error_output(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool colour_allowed() {
  static const bool allowed = std::getenv("NO_COLOR") == nullptr;
  return allowed;
}

std::string sgr(std::string_view parameters) {
  return colour_allowed() ? "\x1b[" + std::string(parameters) + "m" : std::string();
}

std::optional<int> console_terminal_columns() {
  if (capture_target != nullptr || !isatty(STDOUT_FILENO)) return std::nullopt;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void set_console_sink(ConsoleSink sink) { installed_sink.store(sink); }

ConsoleLock::ConsoleLock() { lock_released_from_interpreter(console_mutex()); }

ConsoleLock::~ConsoleLock() { console_mutex().unlock(); }

ConsoleCapture::ConsoleCapture(std::string& into) : previous_(capture_target) { capture_target = &into; }

ConsoleCapture::~ConsoleCapture() { capture_target = previous_; }

bool console_write(std::string_view text, std::string* error) {
  if (capture_target != nullptr) {
    capture_target->append(text);
    return true;
  }
  const ConsoleLock lock;
  clear_live_line();
  std::string reason;
  const bool ok = write_to_sink(text, reason);
  if (!ok && error) *error = reason;
  return ok;
}

LiveStatusLine::LiveStatusLine(bool wanted) : columns_(wanted ? console_terminal_columns() : std::nullopt) {}

LiveStatusLine::~LiveStatusLine() { finish(); }

void LiveStatusLine::show(std::string_view text) {
  if (!columns_) return;
  // One column short of the width: a full line would wrap, and the
  // carriage return would then rewrite only its second half.
  last_ = leading_characters(text, static_cast<std::size_t>(std::max(*columns_ - 1, 1)));
  draw("");
}

void LiveStatusLine::finish() {
  if (last_.empty()) return;
  draw("\n");
  last_.clear();
}

void LiveStatusLine::draw(std::string_view end) {
  const ConsoleLock lock;
  const std::size_t shown = character_count(last_);
  std::string line = "\r" + last_;
  if (shown < live_line_columns) line.append(live_line_columns - shown, ' ');
  line += end;
  std::string reason;
  if (write_to_sink(line, reason)) live_line_columns = end.empty() ? shown : 0;
}

std::optional<std::string> console_read_line(std::string_view prompt, bool echo) {
  // Echo goes off before the prompt shows: an answer typed as soon as the
  // prompt appears is neither echoed nor flushed away by the switch.
  const StopToken stop = current_stop_token();
  const InterpreterLockReleased released;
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
      throw_if_stopped(stop);
      continue;
    }
    return std::nullopt;
  }
}

}  // namespace brontel

#pragma once
// The one writer of console text, and line input for the few questions the
// program asks. While an interpreter runs, text goes through Python's
// sys.stdout so that Brontel's lines and print() keep their order.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brontel {

// Writes text to the console; returns false when the text could not be
// written (the caller decides what to do then), with the reason in `error`.
using ConsoleSink = std::function<bool(std::string_view text, std::string& error)>;

// Installs the sink used by console_write; an empty one restores plain stdout.
void set_console_sink(ConsoleSink sink);

// Writes through the sink (or stdout). Returns false with the reason on failure.
bool console_write(std::string_view text, std::string* error = nullptr);

// While one lives, console_write on its thread appends to `into` instead of
// writing: for work done ahead on another thread, whose text is shown later
// where the work would have run.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(std::string& into);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

 private:
  std::string* previous_;
};

// Raised when the user interrupts a question (Ctrl-C).
struct InputInterrupted : std::runtime_error {
  InputInterrupted() : std::runtime_error("interrupted") {}
};

// Called when a read is interrupted by a signal: returns true when the
// user asked to stop (the embedding installs Python's signal check here).
void set_interrupt_check(std::function<bool()> check);

// Writes `prompt`, then reads one line from standard input without its line
// end. With echo off and a terminal on stdin, the typed text is not shown.
// Returns nullopt at end of input; throws InputInterrupted on Ctrl-C.
std::optional<std::string> console_read_line(std::string_view prompt, bool echo = true);

}  // namespace brontel

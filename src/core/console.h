#pragma once
// The one writer of console text, and line input for the few questions the
// program asks. While an interpreter runs, text goes through its standard
// output (the sink the embedding installs) so that Brontel's lines and
// print() keep their order. Every write happens under the console lock.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/stop.h"

namespace brontel {

// Writes text to the console; returns false when the text could not be
// written (the caller decides what to do then), with the reason in `error`.
using ConsoleSink = bool (*)(std::string_view text, std::string& error);

// The plain sink: the process's standard output.
bool write_standard_output(std::string_view text, std::string& error);

// Writes text to the process's standard error.
void write_error_output(std::string_view text);

// Installs the sink used by console_write; null restores plain stdout.
// Installed before any thread starts, or read by each write as it is.
void set_console_sink(ConsoleSink sink);

// Holds the console for a thread's lines: other threads' writes wait. The
// holder may write (the lock is recursive); a thread that holds the
// interpreter's lock gives it up while it waits for this one, since the
// sink takes it while holding the console.
class ConsoleLock {
 public:
  ConsoleLock();
  ~ConsoleLock();
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;
};

// Writes through the sink (or stdout) under the console lock. Returns false
// with the reason on failure.
bool console_write(std::string_view text, std::string* error = nullptr);

// Whether text may carry colour: not when NO_COLOR is set, to anything
// (read once, when first asked).
bool colour_allowed();
// The terminal's select-graphic-rendition sequence for `parameters`
// ("1;34" bold blue, "0" reset); empty when colour is not allowed.
std::string sgr(std::string_view parameters);

// The width of the terminal that console text goes to; none when it goes
// to a pipe or a file (or is captured).
std::optional<int> console_terminal_columns();

// A status line rewritten in place while something is watched, on a
// terminal only: where console text goes to a pipe or a file (or is
// captured) it writes nothing. Other console text blanks the line first,
// and the next update draws it again. finish() (or the end of its life)
// leaves the last text shown as a line of its own.
class LiveStatusLine {
 public:
  explicit LiveStatusLine(bool wanted = true);
  ~LiveStatusLine();
  LiveStatusLine(const LiveStatusLine&) = delete;
  LiveStatusLine& operator=(const LiveStatusLine&) = delete;

  // Shows `text` (cut to the terminal's width) in place of the line before.
  void show(std::string_view text);
  void finish();

 private:
  // Writes the line over the one shown, then `end`.
  void draw(std::string_view end);

  std::optional<int> columns_;
  std::string last_;
};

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

// Writes `prompt`, then reads one line from standard input without its line
// end. With echo off and a terminal on stdin, the typed text is not shown.
// Returns nullopt at end of input; throws InputInterrupted on Ctrl-C.
std::optional<std::string> console_read_line(std::string_view prompt, bool echo = true);

}  // namespace brontel

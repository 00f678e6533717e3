#pragma once
// A condition that ends the program (an unusable configuration, a refused
// access key or code): raised where it is seen, carrying the console line
// that tells the user; only the launcher prints it, once, and ends the
// process with `status`.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logger.h"

namespace brontel {

class FatalError : public std::runtime_error {
 public:
  // `line` is a logger call: its level and its format text with values.
  FatalError(LogLevel level, std::vector<LogValue> line, int status = 1);

  LogLevel level() const { return level_; }
  const std::vector<LogValue>& line() const { return line_; }
  int status() const { return status_; }

 private:
  LogLevel level_;
  std::vector<LogValue> line_;
  int status_;
};

// Shows the error's line on the console.
void report_fatal(const FatalError& error);

}  // namespace brontel

#include "core/fatal_error.h"

namespace brontel {
namespace {

// The plain text of the line, for what() and for callers that log it elsewhere.
std::string plain_text(const std::vector<LogValue>& line) {
  if (line.size() == 2 && line[0].text == "{}") return line[1].text;
  return line.empty() ? std::string("fatal error") : line[0].text;
}

}  // namespace

FatalError::FatalError(LogLevel level, std::vector<LogValue> line, int status)
    : std::runtime_error(plain_text(line)), level_(level), line_(std::move(line)), status_(status) {}

void report_fatal(const FatalError& error) { logger().emit(error.level(), error.line(), {}, true); }

}  // namespace brontel

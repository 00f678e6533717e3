#pragma once
// Captures console text for the duration of a test.
#include <string>
#include <utility>

#include "core/console.h"

namespace brontel::testing {

// Console text of the test's thread, kept instead of written.
class ConsoleCapture {
 public:
  // Everything written so far; clears the capture.
  std::string take() { return std::exchange(captured_, {}); }

 private:
  std::string captured_;
  brontel::ConsoleCapture capture_{captured_};
};

// Console lines without the blanks that pad them to the longest line so far.
inline std::string without_padding(const std::string& text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find_first_of("\n\r", start);
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    if (end < text.size()) out += text[end];
    start = end + 1;
  }
  return out;
}

}  // namespace brontel::testing

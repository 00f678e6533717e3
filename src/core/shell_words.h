#pragma once
// Splitting a command line into words the way a POSIX shell does: blanks
// separate words, single and double quotes group, a backslash escapes the
// next character.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brontel {

// A quote that does not close, or a backslash at the very end.
struct UnfinishedWords : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

std::vector<std::string> split_shell_words(std::string_view line);

}  // namespace brontel

#pragma once
// How the shell's object commands read their argument: words split as a
// POSIX shell does, an optional type word, a signature, then positional and
// named arguments.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace brontel::commands {

// "[type word] signature [extra words]": extra words without "=" are
// positional arguments, "name=value" named ones.
struct OperationLine {
  std::string type;  // "job" unless the line starts with a type word or "project"
  std::string signature;
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, Json>> named;
};

// Words split as a POSIX shell does; none for an empty argument.
// UnfinishedWords for a quote that does not close.
std::optional<OperationLine> parse_operation_line(std::string_view argument);

// A named argument's value: a whole number, a flag ("true" or "false" in
// any case) or the text itself.
Json named_value(std::string_view text);

// The words of a command's argument; none, after a line saying why, when
// its quotes do not close.
std::optional<std::vector<std::string>> command_words(std::string_view command, std::string_view argument);

// The argument of a command that takes one name, its quotes removed (a
// quoted name keeps its blanks); none, after a line saying why, when its
// quotes do not close.
std::optional<std::string> unquoted_argument(std::string_view command, std::string_view argument);

// Takes the word `flag` (such as "--json") out of `words`, which are then
// joined by single blanks; whether it was there.
bool take_flag(std::string& words, std::string_view flag);

}  // namespace brontel::commands

#pragma once
// The shell's line commands for exploring what the server holds: show,
// use, peek and count. Each takes the rest of the line as its argument and
// prints everything it has to say.
#include <functional>
#include <optional>
#include <string>

namespace brontel::commands {

// What the commands need from the shell they run in.
struct ShellHooks {
  // Copies the connection variables of the latest listing into the shell's namespace.
  std::function<void()> bind_connection_variables;
};

// The query after the first "like" in `line` (also inside a word): the
// pieces after it, stripped and joined with single blanks; none without "like".
std::optional<std::string> get_like_query(const std::string& line);

void show(const std::string& argument, const ShellHooks& shell);
void use(const std::string& argument);
// A sample of a table's records (5, or the count after "-n").
void peek(const std::string& argument);
// The number of records of a table.
void count(const std::string& argument);

}  // namespace brontel::commands

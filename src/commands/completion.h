#pragma once
// What TAB offers after a line command in the shell.
#include <string>
#include <vector>

namespace brontel::commands {

// The names of `kind` ("connections", "tables" of the connection in use,
// "flows": the tasks, then this session's flows, or "apis") that begin with
// `prefix`, as typed on a line: quoted when they have blanks, quotes or
// backslashes. Tables and APIs the start-up does not list are listed once,
// quietly, when the catalogue has none. InvalidValue for another kind.
std::vector<std::string> completion_words(const std::string& kind, const std::string& prefix, bool ignore_case);

}  // namespace brontel::commands

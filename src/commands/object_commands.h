#pragma once
// The object-operation line commands that run in C++: `desc` of a table.
#include <string>

namespace brontel::commands {

// "desc users" and "desc table users" describe a table of the current
// connection, "desc mysql1.users" one of another connection. False when the
// argument names another kind of object ("desc job f1"): the common
// operation describes it. `as_json` prints the server's field records on one line.
bool desc(const std::string& argument, bool as_json = false);

}  // namespace brontel::commands

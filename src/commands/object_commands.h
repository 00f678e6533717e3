#pragma once
// The object-operation line commands. Only `desc` of a table is here so
// far; the operations on jobs, connections and APIs come with their classes.
#include <string>

namespace brontel::commands {

// "desc users" and "desc table users" describe a table of the current
// connection; "desc mysql1.users" one of another connection.
void desc(const std::string& argument);

}  // namespace brontel::commands

#pragma once
// The shell's API commands: "publish BASE_PATH TABLE" serves a table
// ("table" of the current connection, or "connection.table") as a data
// API; "unpublish NAME" takes one off line.
#include <string>

namespace brontel::commands {

void publish(const std::string& argument);
void unpublish(const std::string& argument);

}  // namespace brontel::commands

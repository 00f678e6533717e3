#pragma once
#include <string>

namespace brontel {

// The user's home directory as Python's os.path.expanduser("~") finds it:
// $HOME first, then the password database.
std::string home_directory();

// The process's current directory. Throws std::runtime_error saying so when
// it was deleted, and with the cause otherwise.
std::string current_directory();

// `path` made absolute against the current directory, with the errors of
// current_directory() when it needs it.
std::string absolute_path(const std::string& path);

// Replaces `path` with `text` in one step (temporary file and rename), the
// file readable by its owner only and its directory created with mode 0700.
// Throws std::runtime_error naming the path and the cause.
void write_private_file(const std::string& path, const std::string& text);

}  // namespace brontel

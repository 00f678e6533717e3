#pragma once
// The command line of zib. Parsed without any library so that `zib -v` and
// `zib -h` answer before the interpreter (or anything heavy) is loaded.
#include <optional>
#include <string>
#include <vector>

namespace brontel::cli {

struct Arguments {
  bool help = false;
  bool version = false;
  std::optional<std::string> config;  // -c / --config
  std::optional<std::string> file;    // -f / --file
  std::optional<std::string> project; // -d [DIR]: "" when given alone
  std::optional<std::string> init, save, start, stop, remove, status;
  bool list = false;
  std::vector<std::string> eval_lines;  // --eval, in the order given
};

struct ParseResult {
  Arguments args;
  std::string error;  // non-empty: a malformed command line (exit status 2)
};

// Unknown arguments are ignored; "--opt=value", "-cVALUE" and unambiguous
// prefixes of long options are accepted.
ParseResult parse_arguments(const std::vector<std::string>& argv);

// The project operation that `-d` selects, first one present wins.
struct ProjectOperation {
  std::string name;       // "init", "save", "start", "stop", "delete", "status", "list" or ""
  std::string directory;  // empty for "list" and when nothing was chosen
};
ProjectOperation choose_project_operation(const Arguments& args);

}  // namespace brontel::cli

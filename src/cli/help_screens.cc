/*
 * Builds the launcher's fixed texts and returns them as strings; printing is left to the caller.
 * The general screen begins with usage_line(), which the launcher also prints ahead of a
 * command-line error, so both show the same usage. The texts are written by hand and not derived
 * from the parser's option table, so an option added there has to be added here as well.
 */
#include "cli/help_screens.h"

namespace brontel::cli {

std::string usage_line() {
  // The later lines are indented to stand under the first bracket. The final newline matters: the
  // launcher prints its error text directly after this one.
  return "usage: zib [-h] [-v] [-c CONFIG] [-f FILE] [-d [DIR]] [--init DIR]\n"
         "           [--save DIR] [--start DIR] [--stop DIR] [--delete DIR]\n"
         "           [--status DIR] [--list] [--eval LINE]\n";
}

std::string general_help_screen() {
  return usage_line() +
         "\n"
         "Brontel command line interface\n"
         "\n"
         "options:\n"
         "  -c CONFIG, --config CONFIG\n"
         "                        Specify the configuration file path\n"
         "  -f FILE, --file FILE  Run a python file\n"
         "  --eval LINE           Run a line command or Python statements, then exit\n"
         "                        (repeatable; status 1 when a line fails)\n"
         "\n"
         "Help Options:\n"
         "  -h, --help            Show this help message and exit\n"
         "  -v, --version         Show version number and exit\n"
         "\n"
         "Project Operations:\n"
         "  -d [DIR]              Project Operation mode with optional directory path\n"
         "  --init DIR            Initialize a new project in the specified directory\n"
         "  --save DIR            Save the project to the specified directory\n"
         "  --start DIR           Start the project\n"
         "  --stop DIR            Stop the project\n"
         "  --delete DIR          Delete the project\n"
         "  --status DIR          Show project status\n"
         "  --list                List all projects\n";
}

std::string project_help_screen() {
  // Shown instead of the general screen when -d is given along with -h, as in "zib -d -h", where
  // -d takes no directory because the next word is an option.
  return "\n"
         "Project Operations Help:\n"
         "------------------------\n"
         "Usage: zib -d [DIRECTORY] [OPTIONS]\n"
         "\n"
         "Options:\n"
         "  DIRECTORY            Directory path (shorthand for --start)\n"
         "  --init DIRECTORY     Initialize a new project\n"
         "  --save DIRECTORY     Save the project\n"
         "  --start DIRECTORY    Start the project\n"
         "  --stop DIRECTORY     Stop the project\n"
         "  --delete DIRECTORY   Delete the project\n"
         "  --status DIRECTORY   Show project status\n"
         "  --list              List all projects\n"
         "\n"
         "Examples:\n"
         "  zib -d /path/to/project           # Start project\n"
         "  zib -d --init /path/to/project    # Initialize new project\n"
         "  zib -d --status /path/to/project  # Check project status\n";
}

}  // namespace brontel::cli

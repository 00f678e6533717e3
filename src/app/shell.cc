#include "app/shell.h"

#include <pybind11/embed.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/python_errors.h"
#include "core/console.h"
#include "core/paths.h"
#include "core/run_mode.h"

namespace py = pybind11;

namespace brontel {
namespace {

namespace fs = std::filesystem;

// The profile keeps what the user types (lines with secrets are kept out
// of its history, yet older files may hold some): only its owner may read it.
constexpr auto kPrivateDirectory = fs::perms::owner_all;
constexpr auto kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;

bool owned_by_this_user(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

// Sets `mode` only where it differs: a start that has nothing to change
// writes nothing to the file system.
void set_mode(const fs::path& path, fs::perms mode) {
  std::error_code ec;
  const fs::perms now = fs::status(path, ec).permissions();
  if (ec || (now & fs::perms::mask) != mode) fs::permissions(path, mode, fs::perm_options::replace, ec);
}

// A directory the shell may write in, created when missing, private to its
// owner; asked of the file system (its permissions, a read-only mount), not
// learnt by writing a file there.
bool writable_directory(const fs::path& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec || !fs::is_directory(directory, ec)) return false;
  set_mode(directory, kPrivateDirectory);
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Why the profile cannot live at `preferred`; empty when it can: next to a
// launcher of the user's own, in a directory the user can write.
std::string reason_to_move(const fs::path& preferred) {
  std::error_code ec;
  if (!owned_by_this_user(preferred.parent_path()) || (fs::exists(preferred, ec) && !owned_by_this_user(preferred)))
    return " belongs to another user";
  return writable_directory(preferred) ? "" : " cannot be written";
}

// ".cli" next to the launcher, or under the home directory when that one is
// not the user's own (an installation shared by users) or cannot be written.
fs::path choose_shell_directory(const LauncherLayout& layout) {
  const fs::path preferred(layout.shell_dir);
  const std::string reason = reason_to_move(preferred);
  if (reason.empty()) return preferred;
  const fs::path fallback = fs::path(home_directory()) / ".brontel" / ".cli";
  std::error_code ec;
  if (!fs::exists(fallback, ec))
    console_write("shell history is kept in " + fallback.string() + ": " + preferred.string() + reason + "\n");
  writable_directory(fallback);
  return fallback;
}

// The files the shell writes there are the user's alone, those made before too.
void make_profile_private(const fs::path& shell_dir) {
  const fs::path profile = shell_dir / "profile_default";
  std::error_code ec;
  fs::create_directories(profile, ec);
  set_mode(profile, kPrivateDirectory);
  const fs::path history = profile / "history.sqlite";
  if (!fs::exists(history, ec)) std::ofstream(history).close();  // the database starts from an empty file
  for (const auto& entry : fs::directory_iterator(profile, ec)) {
    if (entry.is_regular_file(ec)) set_mode(entry.path(), kPrivateFile);
  }
}

void write_shell_config_if_missing(const fs::path& shell_dir) {
  const fs::path file = shell_dir / "profile_default" / "ipython_config.py";
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream(file) << kShellConfigText;
}

// start_ipython's steps, so that a start-up that ended the session does not
// open the prompt; `status` is what the shell ends with.
constexpr const char* kStartShell = R"PY(
import os
import brontel._shell as zib_shell
from traitlets.config import Config
TerminalIPythonApp = zib_shell.shell_application()

config = Config()
if "NO_COLOR" in os.environ:
    config.InteractiveShell.colors = "NoColor"
    os.environ.setdefault("PROMPT_TOOLKIT_COLOR_DEPTH", "DEPTH_1_BIT")
config.TerminalIPythonApp.display_banner = False
config.TerminalInteractiveShell.term_title = False
config.InteractiveShellApp.exec_PYTHONSTARTUP = False
config.InteractiveShellApp.exec_lines = [
    "__import__('brontel._shell', fromlist=['_shell']).interactive_startup(get_ipython())"
]
app = TerminalIPythonApp.instance(user_ns=user_ns, config=config)
app.initialize(["--ipython-dir=" + shell_dir, "--profile=default"])
if zib_shell.ending_status is None:
    app.start()
status = zib_shell.ending_status or 0
)PY";

}  // namespace

const char* const kShellConfigText = R"PY(# Brontel shell: both prompts read "zib> ".
from IPython.terminal.prompts import Prompts, Token


class ZibPrompts(Prompts):
    def in_prompt_tokens(self):
        return [(Token.Prompt, "zib> ")]

    def out_prompt_tokens(self):
        return [(Token.OutPrompt, "zib> ")]


c = get_config()  # noqa: F821
c.TerminalInteractiveShell.prompts_class = ZibPrompts
)PY";

int run_interactive_shell(const LauncherLayout& layout) {
  set_in_interactive_shell(true);
  const fs::path shell_dir = choose_shell_directory(layout);
  write_shell_config_if_missing(shell_dir);
  make_profile_private(shell_dir);
  try {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["shell_dir"] = shell_dir.string();
    scope["user_ns"] = py::module_::import("brontel._shell").attr("startup_namespace")();
    py::exec(kStartShell, scope);
    return scope["status"].cast<int>();
  } catch (py::error_already_set& error) {
    return report_uncaught(error);
  }
}

}  // namespace brontel

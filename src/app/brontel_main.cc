// The launcher's modes once the interpreter is needed: command mode (a script
// or a project operation) and the interactive shell.
#include <dlfcn.h>
#include <pybind11/embed.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_import.h"
#include "app/interpreter_hooks.h"
#include "app/python_errors.h"
#include "app/python_runtime.h"
#include "app/script_runner.h"
#include "app/shell.h"
#include "app/startup.h"
#include "cli/arguments.h"
#include "cli/error_boundary.h"
#include "cli/help_screens.h"
#include "cli/version.h"
#include "config/config_file.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/stop.h"

namespace py = pybind11;

namespace brontel {
namespace {

void set_process_environment(const LauncherLayout& layout) {
  setenv("LC_ALL", "en_US.utf8", 1);
  setenv("PYTHONSTARTUP", ">>>", 1);
  const std::string startup_dir = (std::filesystem::path(layout.package_dir) / "brontel").string();
  setenv("PROJECT_PATH", (startup_dir + ":..").c_str(), 1);
}

std::string command_mode_config_path(const cli::Arguments& args) {
  return args.config ? absolute_path(*args.config) : get_configuration_path();
}

// Command mode signs in and asks for the catalogue's listings while the
// interpreter starts; `startup` stays empty when even that could not begin.
void begin_command_mode_startup(const cli::Arguments& args, std::optional<StartupInAdvance>& startup) {
  try {
    startup.emplace(command_mode_config_path(args));
  } catch (const std::exception&) {
    // run_startup_sequence meets the problem again and reports it
  }
}

// The first connection listing binds its variables in brontel.lib: imported
// while the listings are still on their way, the package is not waited for.
void import_scripting_package() {
  try {
    py::module_::import("brontel.lib");
  } catch (py::error_already_set&) {
    // the listing imports it again and reports what fails
  }
}

// Step 4 of command mode: errors are reported and the program goes on.
void finish_command_mode_startup(const cli::Arguments& args, std::optional<StartupInAdvance>& begun) {
  if (begun) import_scripting_package();
  try {
    // The start-up takes the interpreter's lock only where it calls Python,
    // so that its listings can be read on threads of their own.
    py::gil_scoped_release release;
    if (begun) {
      begun->finish();
    } else {
      run_startup_sequence(command_mode_config_path(args), false);
    }
  } catch (py::error_already_set& error) {
    report_with_trace("Error initializing command line mode: ", error);
  } catch (const FatalError&) {
    throw;  // the program ends
  } catch (const std::exception& error) {
    console_write(std::string("Error initializing command line mode: ") + error.what() + "\n");
  }
}

int run_project_operation(const cli::Arguments& args) {
  const auto operation = cli::choose_project_operation(args);
  if (operation.name.empty()) {
    console_write(cli::general_help_screen());
    return 0;
  }
  // Projects (their files, scheduler and conditions) are not part of this build yet.
  console_write("Error in project operation: the project operation '" + operation.name +
                "' is not available in this version of Brontel\n");
  return 1;
}

int run_command_mode(const cli::Arguments& args, std::optional<StartupInAdvance>& startup) {
  finish_command_mode_startup(args, startup);
  if (args.file) return run_script_file(*args.file);
  if (args.project) return run_project_operation(args);
  console_write(cli::general_help_screen());
  return 0;
}

int run(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  const auto parsed = cli::parse_arguments(std::vector<std::string>(words.begin() + 1, words.end()));
  install_interpreter_hooks();  // before any thread starts
  const LauncherLayout layout = find_launcher_layout(cli::executable_path());
  set_process_environment(layout);
  mark_started_by_launcher();

  if (argc <= 1) import_agent_configuration(current_directory());

  std::optional<PythonRuntime> runtime;
  // Declared after the runtime so that it ends first, while Python still runs.
  std::optional<StartupInAdvance> startup;
  if (argc > 1) begin_command_mode_startup(parsed.args, startup);
  try {
    runtime.emplace(words, layout);
  } catch (py::error_already_set& error) {
    return report_uncaught(error);
  } catch (const std::exception& error) {
    console_write(std::string("zib: ") + error.what() + "\n");
    return 1;
  }
  arm_interrupt_handler();  // in front of the handler the interpreter installed
  if (Py_GetVersion()[0] != '3') {
    console_write("python version must be 3.x, please install python3 before using orvane cli\n");
    return -1;
  }

  try {
    return argc > 1 ? run_command_mode(parsed.args, startup) : run_interactive_shell(layout);
  } catch (const FatalError& error) {
    report_fatal(error);
    return error.status();
  }
}

// The launcher loads libbrontel, and libpython with it, into a scope of
// their own (RTLD_LOCAL). The interpreter's extension modules in lib-dynload
// are not linked against libpython and look its symbols up in the global
// scope, so libpython joins that scope before the interpreter starts.
void make_interpreter_symbols_global() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

}  // namespace
}  // namespace brontel

extern "C" __attribute__((visibility("default"))) int brontel_main(int argc, char** argv) {
  return brontel::cli::run_reporting_exceptions([&] {
    brontel::make_interpreter_symbols_global();
    return brontel::run(argc, argv);
  });
}

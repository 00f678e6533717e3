// The launcher's modes once the interpreter is needed: command mode (a script
// or a project operation) and the interactive shell.
#include <dlfcn.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>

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
#include "core/clock.h"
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
  // Tests run the client against a sandbox whose time passes faster: every
  // wait and poll of the client follows the same factor.
  if (const char* scale = std::getenv("BRONTEL_TIME_SCALE")) {
    char* end = nullptr;
    const double factor = std::strtod(scale, &end);
    if (end != scale && factor > 0) clock::set_time_scale(factor);
  }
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

// The shell signs in and lists while IPython loads, when its configuration
// file exists: without one, the start-up asks its questions at the prompt.
void begin_shell_startup_in_advance(std::optional<StartupInAdvance>& startup) {
  try {
    const std::string config_path = get_configuration_path();
    std::error_code ec;
    if (!std::filesystem::exists(config_path, ec)) return;
    begin_shell_startup(startup.emplace(config_path, true));
  } catch (const std::exception&) {
    // the shell's start-up meets the problem again and reports it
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

// One project operation on a directory. The status is 0 when it did what
// was asked: a start whose flows all finished or reached their change
// stream, any other operation that raised nothing.
int run_project_operation(const cli::Arguments& args) {
  const auto operation = cli::choose_project_operation(args);
  if (operation.name.empty()) {
    console_write(cli::general_help_screen());
    return 0;
  }
  try {
    const py::object project_class = py::module_::import("brontel.lib.project").attr("Project");
    if (operation.name == "list") {
      project_class.attr("list")();
      return 0;
    }
    const py::object result = project_class(operation.directory).attr(operation.name.c_str())();
    return operation.name == "start" && !result.equal(py::bool_(true)) ? 1 : 0;
  } catch (py::error_already_set& error) {
    if (is_fatal_error(error)) return report_uncaught(error);
    if (error.matches(PyExc_KeyboardInterrupt)) {
      write_error_stream("Project operation interrupted\n");
      return 130;
    }
    // A project file that cannot be used is the user's to mend: its
    // message names the file and the fault, a trace would add nothing.
    if (error.matches(py::module_::import("brontel.lib.errors").attr("ProjectError"))) {
      console_write("Error in project operation: " + py::str(error.value()).cast<std::string>() + "\n");
    } else {
      report_with_trace("Error in project operation: ", error);
    }
    return 1;
  }
}

// zib --eval: the lines, one after another; 1 when one failed.
int run_eval_lines(const std::vector<std::string>& lines) {
  try {
    return py::module_::import("brontel.lib.one_shot").attr("run")(lines).cast<int>();
  } catch (py::error_already_set& error) {
    return report_uncaught(error);
  }
}

int run_command_mode(const cli::Arguments& args, std::optional<StartupInAdvance>& startup, PythonRuntime& runtime) {
  finish_command_mode_startup(args, startup);
  if (!args.eval_lines.empty()) return run_eval_lines(args.eval_lines);
  if (args.file) return run_script_file(*args.file, runtime);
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
  if (argc > 1) {
    begin_command_mode_startup(parsed.args, startup);
  } else {
    begin_shell_startup_in_advance(startup);
  }
  // The shell's start-up is finished or forgotten before it is destroyed.
  const struct ForgetShellStartup {
    ~ForgetShellStartup() { forget_shell_startup(); }
  } forget_shell_startup_at_end;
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
    if (argc <= 1) return run_interactive_shell(layout);
    const int status = run_command_mode(parsed.args, startup, *runtime);
    startup.reset();
    runtime->end_process_if_nothing_is_left(status);
    return status;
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

// The shell's line commands. Each prints everything it has to say: a
// failure reaches the user as one warning line, never as a trace.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "commands/help_command.h"
#include "commands/object_commands.h"
#include "commands/show_commands.h"
#include "config/config_file.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/text.h"
#include "net/errors.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

// Runs a command without the GIL; any error but Ctrl-C becomes a warning.
template <class F>
void run_command(F&& command) {
  py::gil_scoped_release release;
  try {
    command();
  } catch (const InputInterrupted&) {
    throw;
  } catch (const FatalError&) {
    throw;
  } catch (const net::NetworkError& error) {
    report_unreachable_server(error.what());
  } catch (const std::exception& error) {
    logger().emit(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of(error.what())}, {}, true);
  }
}

template <void (*Command)(const std::string&)>
void bind_line_command(py::module_& m, const char* name) {
  m.def(
      name, [](const std::string& line) { run_command([&] { Command(std::string(trim(line))); }); }, py::arg("line"));
}

}  // namespace

void bind_commands(py::module_& parent) {
  py::module_ m = parent.def_submodule("commands", "The shell's line commands");
  m.def(
      "show",
      [](const std::string& line, py::object bind_connection_variables) {
        commands::ShellHooks hooks;
        if (!bind_connection_variables.is_none()) {
          hooks.bind_connection_variables = [bind_connection_variables] {
            py::gil_scoped_acquire gil;
            bind_connection_variables();
          };
        }
        run_command([&] { commands::show(std::string(trim(line)), hooks); });
        py::gil_scoped_acquire gil;
        hooks = {};  // the callable is released with the GIL held
      },
      py::arg("line"), py::arg("bind_connection_variables") = py::none());
  bind_line_command<commands::use>(m, "use");
  bind_line_command<commands::peek>(m, "peek");
  bind_line_command<commands::count>(m, "count");
  bind_line_command<commands::help>(m, "help");
  bind_line_command<commands::desc>(m, "desc");
  m.def("get_like_query", &commands::get_like_query, py::arg("line"));
}

}  // namespace brontel::bindings

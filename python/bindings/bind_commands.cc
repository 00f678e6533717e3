// The shell's line commands. Each prints everything it has to say: a
// failure reaches the user as one warning line, never as a trace.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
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

void warn(const std::string& message) { logger().emit(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of(message)}, {}, true); }

// Runs a command without the GIL; any error but Ctrl-C becomes a warning.
template <class F>
void run_command(F&& command) {
  released([&] {
    try {
      command();
    } catch (const InputInterrupted&) {
      throw;
    } catch (const FatalError&) {
      throw;
    } catch (const net::NetworkError& error) {
      report_unreachable_server(error.what());
    } catch (const std::exception& error) {
      warn(error.what());
    }
  });
}

// A command's line, trimmed; nullopt (after a warning, as for any failure
// of a command) when it is no usable text.
std::optional<std::string> command_line(py::handle line, const char* command) {
  try {
    return std::string(trim(text_argument(line, {command, "line"})));
  } catch (const std::exception& error) {
    released([&] { warn(error.what()); });
    return std::nullopt;
  }
}

template <void (*Command)(const std::string&)>
void bind_line_command(py::module_& m, const char* name) {
  m.def(
      name,
      [name](py::object line) {
        if (const auto text = command_line(line, name)) run_command([&] { Command(*text); });
      },
      py::arg("line"));
}

}  // namespace

void bind_commands(py::module_& parent) {
  py::module_ m = parent.def_submodule("commands", "The shell's line commands");
  m.def(
      "show",
      [](py::object line, py::object bind_connection_variables) {
        const auto text = command_line(line, "show");
        if (!text) return;
        commands::ShellHooks hooks;
        if (!bind_connection_variables.is_none()) {
          hooks.bind_connection_variables = [bind_connection_variables] {
            py::gil_scoped_acquire gil;
            bind_connection_variables();
          };
        }
        run_command([&] { commands::show(*text, hooks); });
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

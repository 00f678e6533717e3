// The shell's line commands. Each prints everything it has to say: a
// failure reaches the user as one warning line, never as a trace.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "commands/api_commands.h"
#include "commands/command_words.h"
#include "commands/help_command.h"
#include "commands/object_commands.h"
#include "commands/show_commands.h"
#include "config/config_file.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/script_errors.h"
#include "core/shell_words.h"
#include "core/text.h"
#include "json_convert.h"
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
  // True when the line described a table (or said why not); false when
  // it names another object, which the common operation describes.
  m.def(
      "desc",
      [](py::object line, bool as_json) {
        const auto text = command_line(line, "desc");
        bool handled = true;
        if (text) run_command([&] { handled = commands::desc(*text, as_json); });
        return handled;
      },
      py::arg("line"), py::arg("as_json") = false);
  // (type, signature, positional, named) of an operation's argument; None
  // for an empty one; ValueError for quotes that do not close.
  m.def(
      "parse_operation_line",
      [](py::object line) -> py::object {
        const std::string text = text_argument(line, {"parse_operation_line", "line"});
        std::optional<commands::OperationLine> parsed;
        try {
          parsed = commands::parse_operation_line(text);
        } catch (const UnfinishedWords& unfinished) {
          throw InvalidValue(unfinished.what());
        }
        if (!parsed) return py::none();
        py::dict named;
        for (const auto& [name, value] : parsed->named) named[py::str(name)] = to_python(value);
        return py::make_tuple(parsed->type, parsed->signature, py::cast(parsed->positional), named);
      },
      py::arg("line"));
  // (the line without the word `flag`, whether it was there): "--json" of
  // the commands that print a JSON document.
  m.def(
      "take_flag",
      [](py::object line, py::object flag) {
        std::string text = text_argument(line, {"take_flag", "line"});
        const bool found = commands::take_flag(text, text_argument(flag, {"take_flag", "flag"}));
        return py::make_tuple(text, found);
      },
      py::arg("line"), py::arg("flag"));
  bind_line_command<commands::publish>(m, "publish");
  bind_line_command<commands::unpublish>(m, "unpublish");
  m.def("get_like_query", &commands::get_like_query, py::arg("line"));
  // For zib --eval: a line failed when it showed a warning or an error,
  // and those go to standard error, leaving standard output to what was asked.
  m.def("problems_shown", [] { return logger().problems_shown(); });
  m.def(
      "send_problems_to_error_stream", [](bool on) { logger().send_problems_to_error_stream(on); }, py::arg("on"));
}

}  // namespace brontel::bindings

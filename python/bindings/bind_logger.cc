/*
 * Gives Python the Logger class, a shared `logger` object and the level parser get_log_level. A
 * level call such as logger.warn(...) lands in an instance of level_call, which hands its fixed
 * level and console flag to emit; there the arguments become LogValue texts and the keywords
 * LogOptions before the C++ logger runs. The methods finfo to ffatal pass false for the console
 * flag, and fatal and ffatal use the error level.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "core/logger.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

// Takes both str() and repr() of a value because the logger picks between them later without the
// interpreter. Both may run Python code, so the GIL must be held and an exception from __str__
// leaves before anything is logged.
std::vector<LogValue> log_values(const py::args& args) {
  std::vector<LogValue> values;
  values.reserve(args.size());
  for (const auto& arg : args)
    values.push_back({py::str(arg), py::repr(arg), py::isinstance<py::str>(arg)});
  return values;
}

LogOptions log_options(const py::kwargs& kwargs) {
  LogOptions options;
  // py::bool_ goes by truthiness, so wrap=0 or wrap="" turns the option off; an absent keyword
  // keeps the default.
  if (kwargs.contains("wrap")) options.wrap = py::bool_(kwargs["wrap"]);
  if (kwargs.contains("logger_header")) options.logger_header = py::bool_(kwargs["logger_header"]);
  return options;
}

// A level call: values turned to text under the GIL, printed without it so
// that the console lock is never awaited while holding the interpreter.
void emit(Logger& self, LogLevel level, bool to_console, const py::args& args, const py::kwargs& kwargs) {
  auto values = log_values(args);
  auto options = log_options(kwargs);
  released([&] { self.emit(level, values, options, to_console); });
}

// Level and flag are template arguments so that each instance is a plain function whose address
// def() can take.
template <LogLevel level, bool to_console>
void level_call(Logger& self, const py::args& args, const py::kwargs& kwargs) {
  emit(self, level, to_console, args, kwargs);
}

}  // namespace

void bind_logger(py::module_& m) {
  py::class_<Logger>(m, "Logger")
      .def(py::init<std::string, std::string>(), py::arg("name") = "", py::arg("fname") = "zibtest.log")
      .def_property_readonly("name", &Logger::name)
      .def_property_readonly("fname", &Logger::fname)
      .def_property_readonly("max_len", &Logger::max_len)
      .def_property_readonly("color_map", &Logger::color_map)
      .def("info", &level_call<LogLevel::kInfo, true>)
      .def("debug", &level_call<LogLevel::kDebug, true>)
      .def("d", &level_call<LogLevel::kDebug, true>)
      .def("notice", &level_call<LogLevel::kNotice, true>)
      .def("warn", &level_call<LogLevel::kWarn, true>)
      .def("error", &level_call<LogLevel::kError, true>)
      .def("fatal", &level_call<LogLevel::kError, true>)
      .def("finfo", &level_call<LogLevel::kInfo, false>)
      .def("fdebug", &level_call<LogLevel::kDebug, false>)
      .def("fnotice", &level_call<LogLevel::kNotice, false>)
      .def("fwarn", &level_call<LogLevel::kWarn, false>)
      .def("ferror", &level_call<LogLevel::kError, false>)
      .def("ffatal", &level_call<LogLevel::kError, false>)
      .def("log",
           [](Logger& self, const py::args& args, const py::kwargs& kwargs) {
             auto values = log_values(args);
             auto options = log_options(kwargs);
             released([&] { self.log(values, options); });
           })
      .def("flog",
           [](Logger& self, const py::args& args, const py::kwargs&) {
             auto values = log_values(args);
             self.flog(values);
           })
      .def("set_log_file",
           [](Logger& self, py::object filename) {
             self.set_log_file(text_argument(filename, {"set_log_file", "filename"}));
           },
           py::arg("filename"));

  // The reference policy leaves ownership in C++: Python never deletes this logger.
  m.attr("logger") = py::cast(&logger(), py::return_value_policy::reference);
  m.def("get_log_level", [](py::object word) { return get_log_level(text_argument(word, {"get_log_level", "level"})); },
        py::arg("level"));
}

}  // namespace brontel::bindings

/*
 * Turns a caught Python exception into terminal output and, for uncaught ones, a process status.
 * Python's streams are flushed before a trace is printed, so earlier output appears ahead of it.
 */
#include "app/python_errors.h"

#include "app/python_runtime.h"
#include "core/console.h"

namespace py = pybind11;

namespace brontel {

bool is_fatal_error(py::error_already_set& error) {
  try {
    return error.matches(py::module_::import("brontel.lib.errors").attr("FatalError"));
  } catch (py::error_already_set&) {
    // A failed lookup of the class counts as not fatal, so the original error still gets reported.
    return false;
  }
}

void write_error_stream(const std::string& text) {
  PythonRuntime::flush_output();
  PySys_FormatStderr("%s", text.c_str());
}

int report_uncaught(py::error_already_set& error) {
  if (is_fatal_error(error)) {
    PythonRuntime::flush_output();
    py::module_::import("brontel._native").attr("report_fatal")(error.value());
    return py::int_(error.value().attr("status")).cast<int>();
  }
  // Handled before PyErr_Print, which would itself end the process on SystemExit: exit(None) gives
  // 0, exit(3) gives 3, exit("text") prints the text and gives 1.
  if (error.matches(PyExc_SystemExit)) {
    py::object code = error.value().attr("code");
    if (code.is_none()) return 0;
    if (py::isinstance<py::int_>(code)) return code.cast<int>();
    write_error_stream(py::str(code).cast<std::string>() + "\n");
    return 1;
  }
  const int status = error.matches(PyExc_KeyboardInterrupt) ? 130 : 1;
  PythonRuntime::flush_output();
  error.restore();
  PyErr_Print();
  return status;
}

void report_with_trace(const std::string& prefix, py::error_already_set& error) {
  console_write(prefix + py::str(error.value()).cast<std::string>() + "\n");
  PythonRuntime::flush_output();
  error.restore();
  PyErr_Print();
}

}  // namespace brontel

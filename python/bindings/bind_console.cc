// Console text goes through Python's sys.stdout while the interpreter runs,
// so that Brontel's lines and print() come out in program order.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "net_convert.h"
#include "core/console.h"
#include "core/fatal_exit.h"
#include "core/logger.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

bool interpreter_usable() { return Py_IsInitialized() && !_Py_IsFinalizing(); }

bool write_to_python_stdout(std::string_view text, std::string& error) {
  if (!interpreter_usable()) {
    error = "the interpreter has stopped";
    return false;
  }
  py::gil_scoped_acquire gil;
  try {
    py::object out = py::module_::import("sys").attr("stdout");
    if (out.is_none()) {
      error = "no standard output";
      return false;
    }
    out.attr("write")(py::str(text.data(), text.size()));
    // A partial line (a question, a carriage-return line) must show now:
    // the next thing the user sees would otherwise be the read waiting.
    if (!text.empty() && text.back() != '\n') out.attr("flush")();
    return true;
  } catch (py::error_already_set& e) {
    error = py::str(e.value());
    return false;
  }
}

// The innermost Python frame whose file name begins with "item_".
std::string item_caller_file() {
  // A thread that never ran Python has no Python caller (and must not wait
  // for the interpreter's lock: its owner may be waiting for this thread).
  if (!interpreter_usable() || PyGILState_GetThisThreadState() == nullptr) return "";
  py::gil_scoped_acquire gil;
  auto frame = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(PyEval_GetFrame()));
  while (frame && !frame.is_none()) {
    auto* raw = reinterpret_cast<PyFrameObject*>(frame.ptr());
    auto code = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(PyFrame_GetCode(raw)));
    const std::string file = py::str(code.attr("co_filename"));
    const auto slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (base.rfind("item_", 0) == 0) return base;
    frame = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(PyFrame_GetBack(raw)));
  }
  return "";
}

}  // namespace

void bind_console(py::module_& m) {
  set_console_sink(write_to_python_stdout);
  Logger::set_caller_file_provider(item_caller_file);
  set_interrupt_check(python_signal_pending);

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FatalExit& exit) {
      PyErr_SetObject(PyExc_SystemExit, py::int_(exit.status).ptr());
    } catch (const InputInterrupted&) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });
  (void)m;
}

}  // namespace brontel::bindings

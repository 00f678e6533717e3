// The console's side of the bindings: the hooks the layers below need from
// the interpreter, and how stops and fatal errors reach Python.
#include <pybind11/pybind11.h>

#include "app/interpreter_hooks.h"
#include "bindings.h"
#include "core/clock.h"
#include "core/fatal_error.h"
#include "core/stop.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

// brontel.lib.errors.FatalError, carrying the C++ error for the launcher,
// which prints its line.
void raise_fatal(const FatalError& error) {
  try {
    const py::object error_class = py::module_::import("brontel.lib.errors").attr("FatalError");
    const py::object raised = error_class(error.what(), error.status());
    raised.attr("_line") = py::capsule(new FatalError(error), "brontel.FatalError",
                                       [](PyObject* capsule) {
                                         delete static_cast<FatalError*>(
                                             PyCapsule_GetPointer(capsule, "brontel.FatalError"));
                                       });
    PyErr_SetObject(error_class.ptr(), raised.ptr());
  } catch (py::error_already_set& failure) {
    failure.restore();
  }
}

// A stop: the interpreter's own KeyboardInterrupt when it holds a Ctrl-C for
// this thread (its handler runs now, so that it is not raised a second time
// later), else a plain KeyboardInterrupt.
void raise_interrupted() {
  if (PyErr_CheckSignals() != 0) return;
  PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace

void bind_console(py::module_& m) {
  install_interpreter_hooks();
  arm_interrupt_handler();

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FatalError& error) {
      raise_fatal(error);
    } catch (const InputInterrupted&) {
      raise_interrupted();
    }
  });

  m.def(
      "report_fatal",
      [](const py::object& error) {
        const py::object line = py::getattr(error, "_line", py::none());
        if (py::isinstance<py::capsule>(line)) {
          const FatalError copy = *line.cast<py::capsule>().get_pointer<FatalError>();
          const py::gil_scoped_release release;
          report_fatal(copy);
          return;
        }
        const FatalError plain(LogLevel::kError, {LogValue::of("{}"), LogValue::of(std::string(py::str(error)))});
        const py::gil_scoped_release release;
        report_fatal(plain);
      },
      py::arg("error"), "Shows a FatalError's line on the console.");
  m.def("set_time_scale", &clock::set_time_scale, py::arg("scale"),
        "Makes every wait of the program take `scale` times its time (for tests against a faster platform).");
  m.def("time_scale", &clock::time_scale);
}

}  // namespace brontel::bindings

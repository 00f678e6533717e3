// The console's side of the bindings: the hooks the layers below need from
// the interpreter, the table of errors, and fatal errors' lines.
#include <pybind11/pybind11.h>

#include "app/interpreter_hooks.h"
#include "bindings.h"
#include "errors.h"
#include "core/clock.h"
#include "core/fatal_error.h"
#include "core/stop.h"

namespace py = pybind11;

namespace brontel::bindings {

void bind_console(py::module_& m) {
  register_errors();  // first: everything below may raise
  install_interpreter_hooks();
  arm_interrupt_handler();

  m.def(
      "report_fatal",
      [](const py::object& error) {
        const py::object line = py::getattr(error, "_line", py::none());
        if (py::isinstance<py::capsule>(line)) {
          const FatalError copy = *line.cast<py::capsule>().get_pointer<FatalError>();
          released([&] { report_fatal(copy); });
          return;
        }
        const FatalError plain(LogLevel::kError, {LogValue::of("{}"), LogValue::of(std::string(py::str(error)))});
        released([&] { report_fatal(plain); });
      },
      py::arg("error"), "Shows a FatalError's line on the console.");
  m.def("set_time_scale", &clock::set_time_scale, py::arg("scale"),
        "Makes every wait of the program take `scale` times its time (for tests against a faster platform).");
  m.def("time_scale", &clock::time_scale);
}

}  // namespace brontel::bindings

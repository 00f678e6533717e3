#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include "app/python_runtime.h"
#include "app/startup.h"
#include "arguments.h"
#include "bindings.h"
#include "config/config_file.h"
#include "config/ini_file.h"
#include "core/console.h"

namespace py = pybind11;

namespace brontel::bindings {

void bind_startup(py::module_& m) {
  m.def(
      "init",
      [](py::object config_path) {
        const std::optional<std::string> path = optional_text_argument(config_path, {"init", "config_path"});
        // Python is called back only with the lock taken again.
        released([&] { run_startup_sequence(path.value_or(get_configuration_path()), false); });
      },
      py::arg("config_path") = py::none(), "Start Brontel: read the configuration, sign in, fill the catalogue.");

  // The shell's start-up: a fatal problem (no usable configuration) reaches
  // the shell as FatalError, which ends it.
  m.def("interactive_startup", [] {
    try {
      released([] { run_startup_sequence(get_configuration_path(), true); });
    } catch (const IniError& error) {
      // A mistake in the user's file: one line, and the shell opens regardless.
      console_write(std::string("Error in configuration file: ") + error.what() + "\n");
    }
    return py::dict();
  });

  m.def("started_by_launcher", &started_by_launcher);
}

}  // namespace brontel::bindings

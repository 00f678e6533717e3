/*
 * Gives Python access to the stored settings: a plain value class, a parser tied to one path, and
 * two module functions. A Configuration is what passes into the parser's `write`, and its text
 * fields may each be missing. Most calls are bound directly to their C++ functions, but the
 * warning about an unreachable server first copies its argument to a C++ string and then runs
 * without the GIL.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "config/config_file.h"
#include "config/ini_file.h"

namespace py = pybind11;

namespace brontel::bindings {

void bind_config(py::module_& m) {
  // None in Python and nullopt in C++ stand for each other here, so a value left out stays
  // distinct from an empty string. Assigning an attribute changes this object alone and writes
  // nothing.
  py::class_<Configuration>(m, "Configuration")
      .def(py::init([](std::optional<std::string> server, std::optional<std::string> access_code,
                       std::optional<std::string> ak, std::optional<std::string> sk) {
             return Configuration{std::move(server), std::move(access_code), std::move(ak), std::move(sk)};
           }),
           py::arg("server") = py::none(), py::arg("access_code") = py::none(), py::arg("ak") = py::none(),
           py::arg("sk") = py::none())
      .def_readwrite("server", &Configuration::server)
      .def_readwrite("access_code", &Configuration::access_code)
      .def_readwrite("ak", &Configuration::ak)
      .def_readwrite("sk", &Configuration::sk)
      .def("__repr__", [](const Configuration& c) {
        // Never shows the access code or the secret key.
        return "Configuration(server=" + py::repr(py::cast(c.server)).cast<std::string>() +
               ", ak=" + py::repr(py::cast(c.ak)).cast<std::string>() + ")";
      });

  // Path and mode are read-only from Python, so another path needs another parser. `init` drops
  // its C++ result and gives None.
  py::class_<ConfigParser>(m, "ConfigParser")
      .def(py::init([](py::object config_path, bool interactive) {
             return ConfigParser(text_argument(config_path, {"ConfigParser", "config_path"}), interactive);
           }),
           py::arg("config_path"), py::arg("interactive") = false)
      .def_property_readonly("config_path", &ConfigParser::path)
      .def_property_readonly("interactive", &ConfigParser::interactive)
      .def("parse", &ConfigParser::parse)
      .def("write", &ConfigParser::write, py::arg("configuration"))
      .def("read_configuration_from_interactive", &ConfigParser::read_configuration_from_interactive)
      .def("init", [](const ConfigParser& self) { (void)self.init(); });

  m.def("get_configuration_path", &get_configuration_path);
  m.def(
      "report_unreachable_server",
      [](py::object failure) {
        // Must happen while the GIL is held, because `failure` is a Python object; the released
        // call below touches only this string.
        const std::string message = text_form_argument(failure, {"report_unreachable_server", "failure"});
        released([&] { report_unreachable_server(message); });
      },
      py::arg("failure"));
}

}  // namespace brontel::bindings

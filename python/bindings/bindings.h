#pragma once
// The binding layer: the only place where Brontel's values become Python
// objects and back. One file per subsystem.
#include <pybind11/pybind11.h>

namespace brontel::bindings {

void bind_console(pybind11::module_& m);
void bind_logger(pybind11::module_& m);
void bind_help(pybind11::module_& m);
void bind_config(pybind11::module_& m);
void bind_startup(pybind11::module_& m);
void bind_net(pybind11::module_& m);
void bind_api(pybind11::module_& m);
void bind_signin(pybind11::module_& m);
void bind_agent(pybind11::module_& m);
void bind_catalog(pybind11::module_& m);
void bind_commands(pybind11::module_& m);
void bind_connection(pybind11::module_& m);

}  // namespace brontel::bindings

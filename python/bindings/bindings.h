#pragma once
// The binding layer: the only place where Brontel's values become Python
// objects and back. One file per subsystem.
#include <pybind11/pybind11.h>

namespace brontel::bindings {

// Runs a call without the interpreter's lock: calls that wait for the
// server, an agent or a lock must let other Python threads go on.
template <class F>
auto released(F&& call) {
  pybind11::gil_scoped_release release;
  return call();
}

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
void bind_pipeline(pybind11::module_& m);
void bind_data_source(pybind11::module_& m);
void bind_nodes(pybind11::module_& m);
void bind_job(pybind11::module_& m);
void bind_flow(pybind11::module_& m);

}  // namespace brontel::bindings

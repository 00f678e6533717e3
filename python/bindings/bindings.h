#pragma once
// The binding layer: the only place where Brontel's values become Python
// objects and back. One file per subsystem.
#include <pybind11/pybind11.h>

#include <memory>

namespace brontel::pipeline {
class Node;
using NodePtr = std::shared_ptr<Node>;
}  // namespace brontel::pipeline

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
// The bound Node's class_name, is_a, command_entry, json_type and, by name,
// the methods of its kind's row; the module's make_node and node_kinds.
void bind_node_kind_methods(pybind11::class_<pipeline::Node, pipeline::NodePtr>& node_class,
                            pybind11::module_& nodes_module);
void bind_job(pybind11::module_& m);
void bind_flow(pybind11::module_& m);
void bind_project(pybind11::module_& m);
void bind_verify(pybind11::module_& m);
void bind_api_services(pybind11::module_& m);

}  // namespace brontel::bindings

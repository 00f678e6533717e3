// The node kinds as scripts see them, driven by the table of node kinds
// alone: the bound Node answers its class and finds the methods of its
// kind's row (and of the rows it counts as) by name, and `make_node` builds
// any row that has a constructor. brontel.lib.pipeline.nodes makes one
// Python class per such row.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "json_convert.h"
#include "pipeline/nodes/node_kinds.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using pipeline::Arguments;
using pipeline::Node;
using pipeline::NodeKind;
using pipeline::NodeMethod;
using pipeline::NodePtr;
using pipeline::Parameter;

JsonArray positional_arguments(const py::iterable& args) {
  JsonArray positional;
  for (const py::handle value : args) positional.push_back(from_python(value));
  return positional;
}

JsonObject named_arguments(const py::dict& kwargs) {
  JsonObject named;
  for (const auto& [name, value] : kwargs) named[py::str(name).cast<std::string>()] = from_python(value);
  return named;
}

// The method bound to the node's Python object: script arguments are bound
// by the row's parameters; the call itself runs without the interpreter's
// lock, since a kind may ask the server (TypeAdjust.get).
py::cpp_function bound_method(py::object self, pipeline::FoundMethod found) {
  const std::string name = found.method.name;
  return py::cpp_function(
      [self, found = std::move(found)](const py::args& args, const py::kwargs& kwargs) -> py::object {
        const Arguments arguments =
            pipeline::bind_arguments(found.owner + "." + found.method.name, found.method.parameters,
                                     positional_arguments(args), named_arguments(kwargs));
        Node& node = self.cast<Node&>();
        const Json result = released([&] { return found.method.call(node, arguments); });
        return found.method.returns_self ? self : to_python(result);
      },
      py::name(name.c_str()));
}

JsonArray parameters_form(const std::vector<Parameter>& parameters) {
  JsonArray out;
  for (const Parameter& parameter : parameters) {
    JsonObject described{{"name", parameter.name}, {"rest", parameter.rest}};
    if (parameter.fallback) described["default"] = *parameter.fallback;
    out.push_back(std::move(described));
  }
  return out;
}

// A row as the Python side builds its class from it.
JsonObject kind_form(const NodeKind& kind) {
  JsonArray methods;
  for (const NodeMethod& method : kind.methods) {
    methods.push_back(JsonObject{
        {"name", method.name}, {"help", method.help}, {"parameters", parameters_form(method.parameters)}});
  }
  return JsonObject{{"class", kind.class_name},
                    {"bases", JsonArray(kind.bases.begin(), kind.bases.end())},
                    {"help", kind.help},
                    {"parameters", parameters_form(kind.parameters)},
                    {"methods", std::move(methods)}};
}

}  // namespace

void bind_node_kind_methods(py::class_<Node, NodePtr>& node_class, py::module_& nodes_module) {
  node_class.def_property_readonly("class_name", &Node::class_name)
      .def("is_a", &Node::is_a, py::arg("name"))
      .def_property_readonly("command_entry",
                             [](const Node& self) -> py::object {
                               const auto entry = self.command_entry();
                               return entry ? py::object(py::str(entry->text())) : py::object(py::none());
                             })
      .def_property_readonly("json_type", &Node::json_type)
      // Only names the class does not have arrive here: the row's methods.
      .def("__getattr__", [](py::object self, const std::string& name) -> py::object {
        const Node& node = self.cast<const Node&>();
        std::optional<pipeline::FoundMethod> found = pipeline::find_node_method(node, name);
        if (!found) {
          throw py::attribute_error(py_str_repr(node.class_name()) + " object has no attribute " + py_str_repr(name));
        }
        return bound_method(std::move(self), std::move(*found));
      });

  nodes_module.def(
      "make_node",
      [](const std::string& class_name, const py::iterable& args, const py::dict& kwargs) -> NodePtr {
        const NodeKind* kind = pipeline::node_kinds().by_class(class_name);
        if (kind == nullptr || !kind->construct) throw InvalidValue("no node class " + py_str_repr(class_name));
        const Arguments arguments = pipeline::bind_arguments(class_name, kind->parameters, positional_arguments(args),
                                                             named_arguments(kwargs));
        const auto construct = kind->construct;
        return released([&] { return construct(arguments); });
      },
      py::arg("class_name"), py::arg("args") = py::tuple(), py::arg("kwargs") = py::dict());

  nodes_module.def("node_kinds", [] {
    py::list rows;
    for (const NodeKind& kind : pipeline::node_kinds().kinds()) {
      if (kind.construct) rows.append(to_python(kind_form(kind)));
    }
    return rows;
  });
}

}  // namespace brontel::bindings

// brontel._native.project: the condition parser of project flows. Its
// syntax trees reach scripts as a name (str) or a tuple ("NOT", e),
// ("AND", l, r), ("OR", l, r).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "core/script_errors.h"
#include "project/boolean_parser.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using project::BooleanParser;
using project::Condition;
using project::ConditionPtr;

constexpr std::pair<Condition::Kind, const char*> kOperators[] = {
    {Condition::Kind::kNot, "NOT"}, {Condition::Kind::kAnd, "AND"}, {Condition::Kind::kOr, "OR"}};

py::object tree_to_python(const Condition& condition) {
  if (condition.kind == Condition::Kind::kName) return py::str(condition.name);
  py::list items;
  for (const auto& [kind, word] : kOperators) {
    if (kind == condition.kind) items.append(py::str(word));
  }
  for (const ConditionPtr& operand : condition.operands) items.append(tree_to_python(*operand));
  return py::tuple(items);
}

ConditionPtr tree_from_python(py::handle tree) {
  auto condition = std::make_shared<Condition>();
  if (py::isinstance<py::str>(tree)) {
    condition->name = text_argument(tree, {"evaluate", "ast"});
    return condition;
  }
  if (py::isinstance<py::tuple>(tree) && py::len(tree) >= 2 && py::isinstance<py::str>(tree[py::int_(0)])) {
    const std::string word = tree[py::int_(0)].cast<std::string>();
    for (const auto& [kind, name] : kOperators) {
      const std::size_t operands = kind == Condition::Kind::kNot ? 1 : 2;
      if (word != name || py::len(tree) != operands + 1) continue;
      condition->kind = kind;
      for (std::size_t i = 1; i <= operands; ++i) condition->operands.push_back(tree_from_python(tree[py::int_(i)]));
      return condition;
    }
  }
  throw WrongType("evaluate: ast must be a name or a ('NOT', e), ('AND', l, r) or ('OR', l, r) tuple, not " +
                  py::repr(tree).cast<std::string>());
}

}  // namespace

void bind_project(py::module_& parent) {
  py::module_ m = parent.def_submodule("project", "Projects: the condition parser");
  py::class_<BooleanParser>(m, "BooleanParser")
      .def(py::init([](py::handle expression) {
             return BooleanParser(text_argument(expression, {"BooleanParser", "expression"}));
           }),
           py::arg("expression"))
      .def_property_readonly("expression", &BooleanParser::expression)
      .def_property_readonly("tokens", &BooleanParser::tokens)
      .def_property_readonly("variables", &BooleanParser::variables)
      .def("tokenize", &BooleanParser::tokenize)
      .def("parse", [](BooleanParser& self) { return tree_to_python(*self.parse()); })
      .def(
          "evaluate",
          [](const BooleanParser&, py::handle ast, py::handle variable_values) {
            if (!py::isinstance<py::dict>(variable_values)) {
              throw WrongType("evaluate: variable_values must be a dict of event names and their values");
            }
            std::unordered_map<std::string, bool> values;
            for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(variable_values)) {
              if (py::isinstance<py::str>(name)) values[name.cast<std::string>()] = PyObject_IsTrue(value.ptr()) == 1;
            }
            return BooleanParser::evaluate(*tree_from_python(ast), values);
          },
          py::arg("ast"), py::arg("variable_values"));
}

}  // namespace brontel::bindings

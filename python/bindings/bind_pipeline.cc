// brontel._native.pipeline: the rule checker, the settings tables, and the
// translation of the object model's errors into Python's own types.
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "bindings.h"
#include "core/script_errors.h"
#include "datasource/config_check.h"
#include "datasource/connector_rules.h"
#include "json_convert.h"
#include "pipeline/settings_tables.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using datasource::ConfigCheck;
using datasource::Rule;
using datasource::RuleTable;
using datasource::RuleType;

// Read in both directions: python_class turns a RuleType into the builtin of that name, and
// rule_type_of turns the builtin back. A pair added here is handled both ways, but the error text
// in rule_type_of lists the names by hand and must be extended with it.
constexpr std::pair<RuleType, const char*> kRuleTypes[] = {
    {RuleType::kText, "str"}, {RuleType::kInteger, "int"}, {RuleType::kBoolean, "bool"},
    {RuleType::kList, "list"}, {RuleType::kMap, "dict"}};

// A RuleType with no pair in kRuleTypes gives None, so a table can still be shown to scripts.
py::object python_class(RuleType type) {
  for (const auto& [rule_type, name] : kRuleTypes) {
    if (rule_type == type) return py::module_::import("builtins").attr(name);
  }
  return py::none();
}

RuleType rule_type_of(py::handle type) {
  const py::module_ builtins = py::module_::import("builtins");
  for (const auto& [rule_type, name] : kRuleTypes) {
    // Compared by identity, not by subclass: bool is a subclass of int in Python and still maps to
    // kBoolean, while a class derived from int is refused with WrongType.
    if (type.is(builtins.attr(name))) return rule_type;
  }
  throw WrongType("a rule's type must be str, int, bool, list or dict, not " + text_form_argument(py::repr(type), {"ConfigCheck", "rules"}));
}

// A rule table as scripts see it: {key: {"type": int, "require": True, ...}}.
py::dict table_to_python(const RuleTable& table) {
  py::dict out;
  for (const auto& [key, rule] : table) {
    py::dict entry;
    entry["type"] = python_class(rule.type);
    // Optional keys are written only when the rule sets them, so a script tests for "require"
    // being present and does not find it as False.
    if (rule.require) entry["require"] = true;
    if (rule.default_value) entry["default"] = to_python(*rule.default_value);
    if (rule.options) entry["option"] = to_python(*rule.options);
    if (rule.pattern) entry["reg"] = *rule.pattern;
    // Recurses for a nested table, so a map rule shows its inner rules in the same form as the
    // outer ones.
    if (rule.nested) entry["value"] = table_to_python(*rule.nested);
    if (!rule.description.empty()) entry["desc"] = rule.description;
    out[py::str(key)] = entry;
  }
  return out;
}

// A null table means that no rules were found for the name asked for, and reaches the script as
// None instead of an empty dict.
py::object table_or_none(const std::shared_ptr<const RuleTable>& table) {
  return table ? py::object(table_to_python(*table)) : py::object(py::none());
}

RuleTable table_from_python(const py::dict& rules) {
  RuleTable table;
  for (const auto& [key, value] : rules) {
    const py::dict entry = py::reinterpret_borrow<py::dict>(value);
    Rule rule;
    if (entry.contains("type")) rule.type = rule_type_of(entry["type"]);
    // Taken by truth value, so 1 counts as True and 0 or None as False.
    if (entry.contains("require")) rule.require = py::bool_(entry["require"]);
    if (entry.contains("default")) rule.default_value = from_python(entry["default"]);
    if (entry.contains("option")) rule.options = from_python(entry["option"]).as_array();
    if (entry.contains("reg")) rule = rule.matching(text_argument(entry["reg"], {"ConfigCheck", "reg"}));
    // A "value" of None counts as no nested table. Anything else has to be a dict, or the cast
    // throws, and is read by the same function one level down.
    if (entry.contains("value") && !entry["value"].is_none()) {
      rule = rule.with_nested(table_from_python(entry["value"].cast<py::dict>()));
    }
    if (entry.contains("desc")) rule.description = text_form_argument(entry["desc"], {"ConfigCheck", "desc"});
    // The table is a sequence of pairs, so rules keep the order in which the script wrote them in
    // the dict.
    table.emplace_back(text_form_argument(key, {"ConfigCheck", "rules"}), std::move(rule));
  }
  return table;
}

}  // namespace

void bind_pipeline(py::module_& parent) {
  py::module_ m = parent.def_submodule("pipeline", "The rule checker and the settings tables");
  py::class_<ConfigCheck>(m, "ConfigCheck")
      .def(py::init([](py::object config, py::dict rules, bool keep_extra) {
             // The rules are converted into a new table here, so a later change to the script's
             // dict does not reach the checker.
             return ConfigCheck(dict_argument(config, {"ConfigCheck", "config"}),
                                std::make_shared<const RuleTable>(table_from_python(rules)), keep_extra);
           }),
           py::arg("config"), py::arg("rules"), py::arg("keep_extra") = false)
      .def_property_readonly("checked_config", [](const ConfigCheck& self) { return Json(self.checked_config()); });
  m.def("settings_tables", [] {
    py::dict tables;
    for (const auto& [name, table] : pipeline::named_settings_tables()) tables[py::str(name)] = table_to_python(*table);
    return tables;
  });
  m.def("job_config", [](py::object job_type) {
    return table_or_none(pipeline::job_config(text_argument(job_type, {"job_config", "job_type"})));
  });
  m.def("node_config", [](py::object kind) {
    return table_or_none(pipeline::node_config(text_argument(kind, {"node_config", "kind"})));
  });
  m.def("node_config_sync", [](py::object kind) {
    return table_or_none(pipeline::node_config_sync(text_argument(kind, {"node_config_sync", "kind"})));
  });
  m.def("datasource_config", [] { return table_to_python(*datasource::datasource_rules()); });
  m.def("pdk_config", [] {
    py::dict connectors;
    for (const datasource::ConnectorRules& entry : datasource::all_connector_rules()) {
      const py::str connector(entry.connector);
      // The result has two levels, connector and then mode. Several entries can name the same
      // connector, so its inner dict is made at the first one and reused: entries (a, x) and (a,
      // y) give {"a": {"x": ..., "y": ...}}.
      if (!connectors.contains(connector)) connectors[connector] = py::dict();
      // The cast yields another reference to the inner dict already stored in connectors, not a
      // copy, so the assignment shows in the result.
      connectors[connector].cast<py::dict>()[py::str(entry.mode)] = table_to_python(*entry.rules);
    }
    return connectors;
  });
}

}  // namespace brontel::bindings

/*
 * Builds, rebuilds and describes the two Python processor nodes, which share the stored type
 * "python_processor". In a newly made node, script_ holds the bare code while the document holds
 * the same code behind a generated header. Rebuilding cuts the header off again, and the header
 * together with the "attrs" field decides which of the two classes a document becomes. Both
 * classes produce their "py" command entry through one helper.
 */
#include "pipeline/nodes/python_script.h"

#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Rebuilding recognises this text by exact comparison. If it changes, documents stored with the
// earlier text no longer match, and their header stays in script_ as if it were part of the code.
constexpr std::string_view kImports =
    "import json, random, time, datetime, uuid, types, yaml\nimport urllib, urllib2, requests\n"
    "import math, hashlib, base64\ndef process(record, context):";
constexpr std::string_view kContextDescription =
    "\"\"\"\nDetailed context description can be found in the API documentation\ncontext = {\n"
    "  \"event\": {},  #Data source event type, table name, and other information\n"
    "  \"before\": {}, #Content before data changes\n"
    "  \"info\": {},   #Data source event information\n"
    "  \"global\": {}  #A state storage container on the node dimension within the task cycle\n"
    "}\n\"\"\"\n# Enter you code at here\n";

// This longer header itself begins with kImports. A document that has both this header and "attrs"
// therefore becomes a Python node whose script_ starts with the context description.
std::string py_header() { return std::string(kImports) + std::string(kContextDescription); }

// Removes the prefix once at most, and gives text without it back unchanged.
std::string without_prefix(const std::string& text, std::string_view prefix) {
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// The script is passed in separately because the document's copy still carries the header; the
// other fields are read from the document, so an adopted node reports its stored values.
CommandEntry py_entry(const std::string& script, const JsonObject& document) {
  CommandEntry entry{"py", {}};
  entry.add("script", Json(script))
      .add("declareScript", Json(text_field(document, "declareScript")))
      .add("name", Json(text_field(document, "name", "Python")));
  return entry;
}

}  // namespace

// The initialiser list has already moved the parameter away, so the body must build the document
// from script_, not from script.
Py::Py(std::string script, std::string declare_script) : script_(std::move(script)) {
  document() = JsonObject{{"script", py_header() + script_},
                          {"declareScript", std::move(declare_script)},
                          {"concurrentNum", 1},
                          {"type", "python_processor"},
                          {"catalog", "processor"},
                          {"isTransformed", false},
                          {"id", id()},
                          {"name", "Python"},
                          {"elementType", "Node"},
                          {"disabled", false}};
}

// The caller passes the script with the header already removed; the document keeps the full text.
Py::Py(FromStored, JsonObject stored, std::string script) : Node(std::move(stored)), script_(std::move(script)) {}

std::optional<CommandEntry> Py::command_entry() const { return py_entry(script_, document()); }

// The document is built in the body because to_python() reads script_, which must be set by then.
Python::Python(std::string script, std::string declare_script, std::string language, std::string name)
    : script_(std::move(script)), language_(std::move(language)) {
  document() = JsonObject{{"attrs", script_node_attrs()}, {"id", id()},
                          {"name", std::move(name)},      {"type", "python_processor"},
                          {"script", to_python()},        {"declareScript", std::move(declare_script)}};
}

// The base class is constructed first and takes over stored, so the members read their values from
// document(); stored has been moved from by then.
Python::Python(FromStored, JsonObject stored)
    : Node(std::move(stored)),
      script_(without_prefix(text_field(document(), "script"), kImports)),
      language_(text_field(document(), "language", "py")) {}

std::string Python::to_python() const { return std::string(kImports) + script_; }

std::optional<CommandEntry> Python::command_entry() const { return py_entry(script_, document()); }

// Only the Python row lists the stored type, so its rebuild function makes nodes of both classes,
// while the Py row serves construction from scripts alone.
void register_python_script_kind(NodeKindTable& table) {
  table.add(NodeKind{.class_name = "Py",
                     .help = "a Python processor made from a Python function",
                     .parameters = {{"script", std::nullopt}, {"declareScript", std::nullopt}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       return std::make_shared<Py>(text_argument("Py", arguments, "script"),
                                                   text_argument("Py", arguments, "declareScript"));
                     }});
  table.add(NodeKind{
      .class_name = "Python",
      .help = "a Python processor: process(record, context) run once per record",
      .parameters = {{"script", std::nullopt},
                     {"declareScript", std::nullopt},
                     {"language", Json("py")},
                     id_parameter(),
                     {"name", Json("Python")}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        const std::string call = "Python";
        return with_id_argument(std::make_shared<Python>(text_argument(call, arguments, "script"),
                                                         text_argument(call, arguments, "declareScript"),
                                                         text_argument(call, arguments, "language"),
                                                         text_argument(call, arguments, "name")),
                                arguments);
      },
      .methods = {{.name = "to_python",
                   .call = [](Node& node, const Arguments&) -> Json { return Json(node_as<Python>(node).to_python()); },
                   .help = "the script as the agent runs it"}},
      // A script in Py's header (and without the script node attributes) is a Py.
      .rebuilds = {"python_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr {
        // A script that is present but not a string counts as empty text here; it cannot match the
        // header, so the document goes to the Python constructor.
        const Json& script = required_field(stored, "script");
        const std::string text = script.is_string() ? std::string(script.get_string()) : "";
        // Both tests are needed. The Python constructor writes "attrs" and the Py constructor does
        // not, so a Python node whose own code happens to open with the context description still
        // comes back as Python.
        if (text.starts_with(py_header()) && !stored.contains("attrs")) {
          return std::make_shared<Py>(FromStored{}, stored, text.substr(py_header().size()));
        }
        return std::make_shared<Python>(FromStored{}, stored);
      }});
}

}  // namespace brontel::pipeline

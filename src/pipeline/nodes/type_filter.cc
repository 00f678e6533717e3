/*
 * Builds the processor node that drops fields by type, from a list of type names or from a stored
 * document, and describes it as an exclude_type command. Both routes end in the node's JSON
 * document, and command_entry reads the types back from there, so the class keeps no second copy
 * of the list. The registration ties the class to its one argument, ts, and to the stored type it
 * rebuilds.
 */
#include "pipeline/nodes/type_filter.h"

#include "core/py_literal.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Runs in the base-class initialiser, so a stored filter without filterTypes fails before the base
// Node receives the document.
JsonObject checked_type_filter(JsonObject stored) {
  required_field(stored, "filterTypes");
  return stored;
}

}  // namespace

// A value that is not an array gives a one-element list, so the text INT and the array [INT] both
// end as one name; an empty array gives an empty list.
std::vector<std::string> type_names(const Json& types) {
  std::vector<std::string> names;
  if (!types.is_array()) return {to_py_str(types)};
  for (const Json& type : types.get_array()) names.push_back(to_py_str(type));
  return names;
}

TypeFilterNode::TypeFilterNode(std::vector<std::string> types) {
  JsonArray filter_types;
  for (std::string& type : types) filter_types.emplace_back(std::move(type));
  document() = JsonObject{{"id", id()},
                          {"filterTypes", std::move(filter_types)},
                          {"concurrentNum", 1},
                          {"type", "field_mod_type_filter_processor"},
                          {"catalog", "processor"},
                          {"isTransformed", false},
                          {"name", "Type Filter"},
                          {"elementType", "Node"},
                          {"disabled", false}};
}

TypeFilterNode::TypeFilterNode(FromStored, JsonObject stored) : Node(checked_type_filter(std::move(stored))) {}

std::optional<CommandEntry> TypeFilterNode::command_entry() const {
  CommandEntry entry{"exclude_type", {}};
  entry.add_value("type_name", field_or(document(), "filterTypes"));
  return entry;
}

void register_type_filter_kind(NodeKindTable& table) {
  table.add(NodeKind{.class_name = "TypeFilterNode",
                     .help = "drop the fields whose type is one of the given types",
                     .parameters = {{"ts", std::nullopt}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       return std::make_shared<TypeFilterNode>(type_names(arguments.at("ts")));
                     },
                     .rebuilds = {"field_mod_type_filter_processor"},
                     .rebuild = [](const JsonObject& stored) -> NodePtr {
                       return std::make_shared<TypeFilterNode>(FromStored{}, stored);
                     }});
}

}  // namespace brontel::pipeline

/*
 * Builds and edits the JSON document of a processor that creates and removes fields. The document
 * is the only state: both edits append to its "operations" array, in call order, and nothing is
 * cached beside it. A new node writes the whole document in its constructor, while a stored one is
 * checked before the base class takes it, so the accessors can count on an array being there. The
 * registration at the end offers construction, both edits and the rebuild to scripts.
 */
#include "pipeline/nodes/field_add_del.h"

#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Takes the object by value and hands it back unchanged, so the check can sit inside the base
// class initialiser and a bad document throws before a node exists. The entries of the array are
// not looked at.
JsonObject checked_field_add_del(JsonObject stored) {
  for (const char* key : {"id", "name"}) required_field(stored, key);
  if (!required_field(stored, "operations").is_array()) {
    throw InvalidValue("Invalid node_dict, 'operations' must be a list");
  }
  return stored;
}

}  // namespace

FieldAddDel::FieldAddDel(std::string name, JsonArray operations) {
  // The Node base is complete by now, so id() can be read while the document is replaced as a
  // whole.
  document() = JsonObject{{"id", id()},
                          {"name", std::move(name)},
                          {"operations", std::move(operations)},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"type", "field_add_del_processor"},
                          {"disabled", false}};
}

FieldAddDel::FieldAddDel(FromStored, JsonObject stored) : Node(checked_field_add_del(std::move(stored))) {}

void FieldAddDel::delete_field(const std::string& field) {
  // There is no search for an earlier entry: removing "age" twice leaves two REMOVE entries.
  mutable_operations().emplace_back(JsonObject{{"field", field}, {"op", "REMOVE"}, {"operand", true}});
}

void FieldAddDel::add_field(const std::string& field, const std::string& type,
                            const std::optional<std::string>& java_type) {
  // Both branches are existing strings, so the reference binds without a copy and stays valid for
  // this call. With type "String", a java_type of none or "" writes "String" as javaType.
  const std::string& java = java_type && !java_type->empty() ? *java_type : type;
  mutable_operations().emplace_back(JsonObject{{"field", field}, {"op", "CREATE"}, {"type", type}, {"javaType", java}});
}

void register_field_add_del_kind(NodeKindTable& table) {
  table.add(NodeKind{
      .class_name = "FieldAddDel",
      .help = "create and remove fields",
      .parameters = {id_parameter(), {"name", Json("字段增删")}, {"operations", Json(nullptr)}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        const std::string call = "FieldAddDel";
        // The id is no constructor parameter, so it is handled on the finished node.
        return with_id_argument(std::make_shared<FieldAddDel>(text_argument(call, arguments, "name"),
                                                              list_argument(call, arguments, "operations")),
                                arguments);
      },
      .methods = {{.name = "delete_field",
                   .parameters = {{"field", std::nullopt}},
                   .call = [](Node& node, const Arguments& arguments) -> Json {
                     node_as<FieldAddDel>(node).delete_field(text_argument("delete_field", arguments, "field"));
                     return nullptr;
                   },
                   .help = "remove a field"},
                  {.name = "add_field",
                   .parameters = {{"field", std::nullopt}, {"type", std::nullopt}, {"java_type", Json(nullptr)}},
                   .call = [](Node& node, const Arguments& arguments) -> Json {
                     const std::string call = "add_field";
                     node_as<FieldAddDel>(node).add_field(text_argument(call, arguments, "field"),
                                                          text_argument(call, arguments, "type"),
                                                          optional_text_argument(call, arguments, "java_type"));
                     return nullptr;
                   },
                   .help = "create a field of a type (the Java type defaults to the type)"}},
      .rebuilds = {"field_add_del_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr {
        // The constructor takes its object by value, so the node edits a copy and the caller's
        // JSON stays as it was.
        return std::make_shared<FieldAddDel>(FromStored{}, stored);
      }});
}

}  // namespace brontel::pipeline

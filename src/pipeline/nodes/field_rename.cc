/*
 * Translates a map of old to new field names into a list of RENAME operations, and back again. The
 * list in the document is the only copy: the map is rebuilt from it on each request, so new and
 * stored nodes answer alike. The recorded command is made from that rebuilt map as well.
 */
#include "pipeline/nodes/field_rename.h"

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

JsonObject checked_field_rename(JsonObject stored) {
  for (const char* key : {"id", "name"}) required_field(stored, key);
  // config() reads this key as an array without a check of its own, so the type is settled here.
  if (!required_field(stored, "operations").is_array()) {
    throw InvalidValue("Invalid node_dict, 'operations' must be a list");
  }
  return stored;
}

}  // namespace

FieldRename::FieldRename(const JsonObject& config, std::string name) {
  JsonArray operations;
  for (const auto& entry : config) {
    // The map {"a": "b"} gives one entry with field "a" and operand "b". The value is taken over
    // as it is, without a test for text, and an empty map gives an empty list.
    operations.emplace_back(JsonObject{{"field", entry.key()}, {"op", "RENAME"}, {"operand", entry.value()}});
  }
  document() = JsonObject{{"id", id()},
                          {"operations", std::move(operations)},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"name", std::move(name)},
                          {"type", "field_rename_processor"}};
}

FieldRename::FieldRename(FromStored, JsonObject stored) : Node(checked_field_rename(std::move(stored))) {}

JsonObject FieldRename::config() const {
  JsonObject config;
  for (const Json& operation : document().at("operations").get_array()) {
    if (!operation.is_object()) continue;
    const JsonObject& fields = operation.get_object();
    // Object keys must be text, so the stored field is turned into one. When two operations name
    // the same field, the later operand wins.
    config[to_py_str(field_or(fields, "field"))] = field_or(fields, "operand");
  }
  return config;
}

std::optional<CommandEntry> FieldRename::command_entry() const {
  CommandEntry entry{"rename_fields", {}};
  // The map comes from the document rather than from constructor arguments, which a stored node
  // never had.
  entry.add("config", config()).add("name", field_or(document(), "name"));
  return entry;
}

void register_field_rename_kind(NodeKindTable& table) {
  table.add(NodeKind{
      .class_name = "FieldRename",
      .help = "rename fields by a map from old name to new name",
      .parameters = {{"config", std::nullopt}, id_parameter(), {"name", Json("Field Rename")}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        const Json& config = arguments.at("config");
        // Null counts as an empty map; a list, text or number is refused with its value in the
        // message.
        if (!config.is_object() && !config.is_null()) {
          throw WrongType("FieldRename() takes a map from old to new field name, not " + to_py_literal(config));
        }
        return with_id_argument(std::make_shared<FieldRename>(config.is_object() ? config.get_object() : JsonObject(),
                                                              text_argument("FieldRename", arguments, "name")),
                                arguments);
      },
      .rebuilds = {"field_rename_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr {
        return std::make_shared<FieldRename>(FromStored{}, stored);
      }});
}

}  // namespace brontel::pipeline

/*
 * Builds the node that changes field types and turns the requested conversions into stored
 * operations. convert() only records a request; get() loads a table's field metadata, and
 * to_dict() joins the two, writing an operation for each requested field whose metadata is known.
 * So get() has to run before to_dict() for new conversions to be saved, though it may come before
 * or after convert(). A rebuilt node starts with its stored operations and the conversions read
 * from them, but without field metadata.
 */
#include "pipeline/nodes/type_adjust.h"

#include <algorithm>

#include "api/metadata_instance_api.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

JsonArray stored_operations(const JsonObject& stored) {
  const Json* operations = stored.if_contains("operations");
  // A missing key means no conversions yet, which is how a node is saved before it has any
  // operation; a value of another type is an error.
  if (operations == nullptr) return {};
  if (!operations->is_array()) throw InvalidValue("Invalid node_dict, 'operations' must be a list");
  return operations->get_array();
}

// An operation's id is connection id, "_", table name, "_", field: the table
// name lies between the first "_" and the field.
std::optional<std::string> table_of_operation(const JsonObject& operation) {
  // For id "c1_orders_amount" and field "amount" the suffix is "_amount" and the first "_" is at
  // 2, so 16 - 7 - 2 - 1 = 6 characters from position 3 give "orders". Underscores in the table
  // name or the field do no harm, as in "c1_order_items_unit_price", but the connection id must
  // have none.
  const std::string id = text_field(operation, "id");
  const std::string suffix = "_" + text_field(operation, "field");
  const std::size_t first = id.find('_');
  if (first == std::string::npos || !id.ends_with(suffix) || id.size() < first + suffix.size()) return std::nullopt;
  return id.substr(first + 1, id.size() - suffix.size() - first - 1);
}

}  // namespace

TypeAdjust::TypeAdjust(std::string name) {
  // There is no "operations" key at first; to_dict() adds it once there is something to save.
  document() = JsonObject{{"id", id()}, {"name", std::move(name)}, {"type", "field_mod_type_processor"}};
}

// The operations are read from document() because stored has already been moved into the base.
// operations_ is a working copy that to_dict() writes back.
TypeAdjust::TypeAdjust(FromStored, JsonObject stored)
    : Node(std::move(stored)), operations_(stored_operations(document())) {
  required_field(document(), "id");
  required_field(document(), "name");
  for (const Json& stored_operation : operations_) {
    // Entries that are not objects give no conversion, but they stay in operations_ and are saved
    // again unchanged.
    if (!stored_operation.is_object()) continue;
    const JsonObject& operation = stored_operation.get_object();
    conversions_.emplace_back(to_py_str(required_field(operation, "field")),
                              to_py_str(required_field(operation, "operand")));
    // The table name is not stored by itself, so it is recovered from the operation ids; if
    // several ids yield one, the last is kept.
    if (auto table = table_of_operation(operation)) pre_table_name_ = std::move(table);
  }
}

void TypeAdjust::convert(const std::string& field, const std::string& field_type) {
  // Nothing is checked or replaced here: converting a field twice keeps both requests, and the
  // later type wins when to_dict() replaces the operation.
  conversions_.emplace_back(field, field_type);
}

// Finds the table's id by its name among the connection's tables, then loads the fields by that
// id. On false the node is unchanged, so fields and names from an earlier call remain.
bool TypeAdjust::get(const std::string& pre_connection_id, const std::string& pre_table_name) {
  const api::MetadataInstanceApi metadata;
  const Json tables = metadata.get_table_value(pre_connection_id);
  std::optional<std::string> table_id;
  if (tables.is_array()) {
    for (const Json& table : tables.get_array()) {
      if (!table.is_object() || text_field(table.get_object(), "tableName") != pre_table_name) continue;
      table_id = to_py_str(field_or(table.get_object(), "tableId"));  // the last one of that name counts
    }
  }
  if (!table_id) {
    log_line(LogLevel::kError, true, "table {} not found", pre_table_name);
    return false;
  }
  const Json fields = metadata.get_fields_value(*table_id);
  // A reply that is not a list counts as no fields; the table names are still taken over and the
  // result is true.
  use_fields(pre_connection_id, pre_table_name, fields.is_array() ? fields.get_array() : JsonArray());
  return true;
}

void TypeAdjust::use_fields(const std::string& pre_connection_id, const std::string& pre_table_name,
                            const JsonArray& fields) {
  for (const Json& field : fields) {
    // Fields are keyed by name for the lookup in to_dict(). They are added to those already
    // loaded, and a field of the same name replaces the earlier one.
    if (field.is_object()) fields_[to_py_str(field_or(field.get_object(), "name"))] = field;
  }
  // These two names go into the ids of the operations built later, so they must belong to the
  // table whose fields were loaded.
  pre_connection_id_ = pre_connection_id;
  pre_table_name_ = pre_table_name;
}

JsonObject TypeAdjust::operation(const std::string& field, const std::string& type, int pk_position) const {
  return JsonObject{{"field", field},
                    {"field_name", field},
                    {"id", pre_connection_id_ + "_" + pre_table_name_.value_or("") + "_" + field},
                    {"label", field},
                    {"op", "CONVERT"},
                    {"operand", type},
                    {"originalDataType", "bigint(20) unsigned"},
                    {"primary_key_position", pk_position},
                    {"table_name", "table"},
                    {"type", type}};
}

void TypeAdjust::set_operation(JsonObject operation) {
  const std::string field = text_field(operation, "field");
  // The field name identifies an operation. Replacing in place keeps the list's order and stops
  // repeated saves from adding duplicates.
  const auto earlier = std::ranges::find_if(operations_, [&](const Json& existing) {
    return existing.is_object() && text_field(existing.get_object(), "field") == field;
  });
  if (earlier != operations_.end()) {
    *earlier = std::move(operation);
  } else {
    operations_.emplace_back(std::move(operation));
  }
}

Json TypeAdjust::to_dict() {
  // Key positions count within this serialisation: saving twice gives the same document.
  int pk_position = 0;
  // The conversions are walked in the order they were requested, so a later request for the same
  // field overwrites the earlier operation.
  for (const auto& [field, type] : conversions_) {
    const Json* metadata = fields_.if_contains(field);
    // Without metadata no new operation is made, but one already stored for the field is kept.
    // This is why a rebuilt node can be saved without calling get() first.
    if (metadata == nullptr) {
      log_file_warn("field {} not found", field);
      continue;
    }
    // The count goes up before the operation is built, so the first key field converted gets
    // position 1 and the next one 2.
    if (metadata->is_object() && py_truthy(field_or(metadata->get_object(), "primaryKey", false))) ++pk_position;
    set_operation(operation(field, type, pk_position));
  }
  // operations_ is never shortened, so when it is empty the document has no older operations that
  // would need clearing.
  if (!operations_.empty()) document()["operations"] = operations_;
  return document();
}

std::optional<CommandEntry> TypeAdjust::command_entry() const {
  JsonArray converts;
  // Every request is listed, even one that to_dict() skips for want of metadata, so the command
  // shows what was asked for and not what was saved.
  for (const auto& [field, type] : conversions_) converts.emplace_back(JsonArray{Json(field), Json(type)});
  CommandEntry entry{"type_adjust", {}};
  entry.add_value("converts", std::move(converts))
      .add_value("table", pre_table_name_ ? Json(*pre_table_name_) : Json(nullptr))
      .add("name", field_or(document(), "name"));
  return entry;
}

void register_type_adjust_kind(NodeKindTable& table) {
  table.add(
      NodeKind{.class_name = "TypeAdjust",
               .help = "change the types of fields of a sync source's table",
               .parameters = {id_parameter(), {"name", Json("类型修改")}},
               .construct = [](const Arguments& arguments) -> NodePtr {
                 // The id is applied to the finished node, as the constructor accepts only a name.
                 return with_id_argument(std::make_shared<TypeAdjust>(text_argument("TypeAdjust", arguments, "name")),
                                         arguments);
               },
               .methods = {{.name = "convert",
                            .parameters = {{"field", std::nullopt}, {"field_type", std::nullopt}},
                            .call = [](Node& node, const Arguments& arguments) -> Json {
                              node_as<TypeAdjust>(node).convert(text_argument("convert", arguments, "field"),
                                                                text_argument("convert", arguments, "field_type"));
                              // convert() has no result, so the script gets null; get() below
                              // returns its success as a boolean.
                              return nullptr;
                            },
                            .help = "convert a field to a type"},
                           {.name = "get",
                            .parameters = {{"pre_connection_id", std::nullopt}, {"pre_table_name", std::nullopt}},
                            .call = [](Node& node, const Arguments& arguments) -> Json {
                              return node_as<TypeAdjust>(node).get(text_argument("get", arguments, "pre_connection_id"),
                                                                   text_argument("get", arguments, "pre_table_name"));
                            },
                            .help = "load the field metadata of a table of a connection"}},
               .rebuilds = {"field_mod_type_processor"},
               .rebuild = [](const JsonObject& stored) -> NodePtr {
                 return std::make_shared<TypeAdjust>(FromStored{}, stored);
               }});
}

}  // namespace brontel::pipeline

/*
 * Keeps computed fields as entries of the document's "scripts" array, each pairing a field with a
 * JavaScript expression. Setting and deleting both find their entry through one linear search by
 * field name. The table name lives beside the document, because an empty array has nowhere to hold
 * it; it comes from the constructor or from the first stored entry, and is copied into each entry
 * that is set. A node can exist without a table name, but setting an expression needs one.
 */
#include "pipeline/nodes/field_calculate.h"

#include <algorithm>

#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

JsonObject checked_field_calculate(JsonObject stored) {
  for (const char* key : {"id", "name"}) required_field(stored, key);
  // The array check must come before the stored constructor finishes, since first_table_name and
  // the accessors read "scripts" as an array without asking again.
  if (!required_field(stored, "scripts").is_array()) throw InvalidValue("Invalid node_dict, 'scripts' must be a list");
  return stored;
}

// Looks at the first entry alone. It returns a text in every case, so a rebuilt node has a table
// name, possibly an empty one, and update does not refuse it.
std::string first_table_name(const JsonObject& stored) {
  const JsonArray& scripts = stored.at("scripts").get_array();
  if (scripts.empty() || !scripts.front().is_object()) return "";
  return text_field(scripts.front().get_object(), "tableName");
}

}  // namespace

FieldCalculate::FieldCalculate(std::string name, std::optional<std::string> table_name)
    : table_name_(std::move(table_name)) {
  document() = JsonObject{{"id", id()},
                          {"name", std::move(name)},
                          {"type", "field_calc_processor"},
                          {"catalog", "processor"},
                          {"concurrentNum", 2},
                          {"disabled", false},
                          {"elementType", "Node"},
                          {"enableConcurrentProcess", false},
                          {"isTransformed", false},
                          {"scripts", JsonArray()}};
}

FieldCalculate::FieldCalculate(FromStored, JsonObject stored)
    : Node(checked_field_calculate(std::move(stored))), table_name_(first_table_name(document())) {}

// Gives the first match or the end iterator, skipping entries that are not objects. The iterator
// points into the live array, so it must be used before anything is added or erased.
JsonArray::iterator FieldCalculate::entry_of(const std::string& field) {
  return std::ranges::find_if(mutable_scripts(), [&](const Json& entry) {
    return entry.is_object() && text_field(entry.get_object(), "field") == field;
  });
}

void FieldCalculate::update(const std::string& field, const std::string& script) {
  // Tests for none, not for empty text, and throws before the array is touched.
  if (!table_name_) throw InvalidValue("table_name is required");
  // With node id "n1", table "users" and field "age" the entry id is "n1_users_age"; with an empty
  // table name it is "n1__age".
  Json entry = JsonObject{{"field", field},     {"id", id() + "_" + *table_name_ + "_" + field},
                          {"lebel", field},     {"script", script},
                          {"scriptType", "js"}, {"tableName", *table_name_}};
  // An earlier entry is overwritten where it stands, so the order of the scripts is kept. The
  // whole object is replaced, so further keys of the old entry are gone.
  const auto earlier = entry_of(field);
  if (earlier != mutable_scripts().end()) {
    *earlier = std::move(entry);
  } else {
    mutable_scripts().push_back(std::move(entry));
  }
}

void FieldCalculate::delete_field(const std::string& field) {
  const auto entry = entry_of(field);
  // Erasing the end iterator is undefined, so an unknown field has to leave here.
  if (entry == mutable_scripts().end()) throw KeyNotFound(field);
  // One entry goes; a second stored entry for the same field would remain.
  mutable_scripts().erase(entry);
}

void register_field_calculate_kind(NodeKindTable& table) {
  table.add(NodeKind{
      .class_name = "FieldCalculate",
      .help = "computed fields, a JavaScript expression per field",
      .parameters = {id_parameter(), {"name", Json("Field Calculate")}, {"table_name", Json(nullptr)}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        const std::string call = "FieldCalculate";
        // The table name may be left out here; the lack of it shows at the first update.
        return with_id_argument(std::make_shared<FieldCalculate>(text_argument(call, arguments, "name"),
                                                                 optional_text_argument(call, arguments, "table_name")),
                                arguments);
      },
      .methods = {{.name = "update",
                   .parameters = {{"field", std::nullopt}, {"script", std::nullopt}},
                   .call = [](Node& node, const Arguments& arguments) -> Json {
                     node_as<FieldCalculate>(node).update(text_argument("update", arguments, "field"),
                                                          text_argument("update", arguments, "script"));
                     return nullptr;
                   },
                   .help = "set the expression that computes a field"},
                  {.name = "delete",
                   .parameters = {{"field", std::nullopt}},
                   .call = [](Node& node, const Arguments& arguments) -> Json {
                     // Scripts call this "delete", a reserved word in C++, hence the longer member
                     // name.
                     node_as<FieldCalculate>(node).delete_field(text_argument("delete", arguments, "field"));
                     return nullptr;
                   },
                   .help = "remove the expression of a field"}},
      .rebuilds = {"field_calc_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr {
        return std::make_shared<FieldCalculate>(FromStored{}, stored);
      }});
}

}  // namespace brontel::pipeline

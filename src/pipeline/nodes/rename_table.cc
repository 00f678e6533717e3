/*
 * Computes new names for a list of tables and stores them, one entry per table, in the node's
 * document. An explicit pair decides a table's name first; otherwise the prefix and suffix are put
 * around the old name. For a stored node the pairs are worked out backwards, from the names that
 * prefix and suffix do not explain. The command entry then reports the prefix, the suffix and the
 * pairs, but not the tables.
 */
#include "pipeline/nodes/rename_table.h"

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Must run before new_table_name, which reads both elements of each pair unchecked. Only the shape
// is tested: a pair such as [5, "x"] passes but matches no table.
void check_pairs(const JsonArray& config) {
  for (const Json& pair : config) {
    if (!pair.is_array() || pair.get_array().size() != 2) {
      throw WrongType("renameTable config takes [old name, new name] pairs, not " + to_py_literal(pair));
    }
  }
}

// With prefix "p_" and suffix "_s", the table "orders" becomes "p_orders_s", but the pair
// ["orders", "sales"] makes it "sales". The new name is returned as the JSON value it was given
// as.
Json new_table_name(const std::string& table, const JsonArray& config, const std::string& prefix,
                    const std::string& suffix) {
  for (const Json& pair : config) {
    const JsonArray& names = pair.get_array();
    if (names[0].is_string() && names[0].get_string() == table) return names[1];
  }
  return Json(prefix + table + suffix);
}

// The pairs that a stored node's names need: every table not named prefix + table + suffix.
JsonArray stored_pairs(const JsonObject& stored) {
  const std::string prefix = text_field(stored, "prefix");
  const std::string suffix = text_field(stored, "suffix");
  const Json& names = required_field(stored, "tableNames");
  JsonArray config;
  // A tableNames value that is not a list gives no pairs instead of an error.
  if (!names.is_array()) return config;
  for (const Json& name : names.get_array()) {
    if (!name.is_object()) continue;
    const Json origin = field_or(name.get_object(), "originTableName");
    const Json current = field_or(name.get_object(), "currentTableName");
    // With prefix "p_" and an empty suffix, "a" stored as "p_a" needs no pair, while "a" stored as
    // "b" gives ["a", "b"]. A current name that is not a string never equals the computed text, so
    // it is kept as a pair.
    if (current != Json(prefix + to_py_str(origin) + suffix)) config.emplace_back(JsonArray{origin, current});
  }
  return config;
}

std::vector<std::string> table_list(const Json& tables) {
  // A single table name stands for itself, not for its letters.
  if (tables.is_string()) return {std::string(tables.get_string())};
  std::vector<std::string> names;
  // Null or another non-list value leaves the result empty, which makes a node without table
  // entries.
  if (tables.is_array()) {
    for (const Json& table : tables.get_array()) names.push_back(to_py_str(table));
  }
  return names;
}

}  // namespace

RenameTable::RenameTable(std::string prefix, std::string suffix, const std::vector<std::string>& tables,
                         JsonArray config)
    : config_(std::move(config)) {
  // The pairs were moved into config_, so the check and the loop use the member. The prefix and
  // suffix are moved into the document only after the loop has used them for the last time.
  check_pairs(config_);
  JsonArray table_names;
  for (const std::string& table : tables) {
    table_names.emplace_back(JsonObject{{"originTableName", table},
                                        {"previousTableName", table},
                                        {"currentTableName", new_table_name(table, config_, prefix, suffix)}});
  }
  document() = JsonObject{{"catalog", "processor"},
                          {"elementType", "Node"},
                          {"id", id()},
                          {"name", "TableRename"},
                          {"prefix", std::move(prefix)},
                          {"suffix", std::move(suffix)},
                          {"type", "table_rename_processor"},
                          {"tableNames", std::move(table_names)}};
}

// The pairs are read from document(), which the base constructor has filled by the time config_ is
// initialised.
RenameTable::RenameTable(FromStored, JsonObject stored) : Node(std::move(stored)), config_(stored_pairs(document())) {}

// A node made from arguments reports its pairs as given, even those that match none of its tables;
// an adopted node reports the derived ones.
std::optional<CommandEntry> RenameTable::command_entry() const {
  CommandEntry entry{"renameTable", {}};
  entry.add("prefix", field_or(document(), "prefix", ""))
      .add("suffix", field_or(document(), "suffix", ""))
      .add("config", config_);
  return entry;
}

void register_rename_table_kind(NodeKindTable& table) {
  table.add(NodeKind{.class_name = "RenameTable",
                     .help = "rename the tables of a migrate source by pairs or by a prefix and a suffix",
                     .parameters = {{"prefix", std::nullopt},
                                    {"suffix", std::nullopt},
                                    {"tables", std::nullopt},
                                    {"config", Json(nullptr)}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       const std::string call = "RenameTable";
                       // The lookup of "tables" relies on bind_arguments having rejected a call
                       // without it, as the parameter has no default. A null config reads as an
                       // empty list, so each table then gets the prefix and suffix.
                       return std::make_shared<RenameTable>(
                           text_argument(call, arguments, "prefix"), text_argument(call, arguments, "suffix"),
                           table_list(arguments.at("tables")), list_argument(call, arguments, "config"));
                     },
                     .rebuilds = {"table_rename_processor"},
                     .rebuild = [](const JsonObject& stored) -> NodePtr {
                       return std::make_shared<RenameTable>(FromStored{}, stored);
                     }});
}

}  // namespace brontel::pipeline

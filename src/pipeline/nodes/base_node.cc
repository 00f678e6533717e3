#include "pipeline/nodes/base_node.h"

#include <unordered_set>

#include "api/metadata_instance_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "core/console.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/regex.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "datasource/config_check.h"
#include "pipeline/settings_tables.h"

namespace brontel::pipeline {
namespace {

struct Resolved {
  std::string connection_id;
  std::optional<std::string> table;  // from a "connection.table" text
};

Resolved resolve_connection_text(const std::string& text) {
  if (!catalog::client_cache().connections()) catalog::show_connections(true);
  const catalog::Section connections = catalog::client_cache().connections();
  std::string key = text;
  catalog::IndexKind kind = catalog::get_index_type(text);
  Resolved resolved;
  if (kind == catalog::IndexKind::kShortId && connections) {
    key = catalog::match_line(connections->id_index, text);
    kind = catalog::IndexKind::kId;
  } else if (kind == catalog::IndexKind::kName && text.find('.') != std::string::npos) {
    const std::vector<std::string> parts = split(text, ".");
    // "a.b.c" would silently drop ".c": say which text could not be read.
    if (parts.size() > 2) {
      throw InvalidValue(py_str_repr(text) + " is not a connection or connection.table: it has more than one '.'");
    }
    key = parts[0];
    resolved.table = parts[1];
  }
  const catalog::OrderedIndex* index = connections ? connections->index(kind) : nullptr;
  const catalog::Record record = index ? index->find(key) : nullptr;
  const auto id = record ? catalog::field_text(*record, "id") : std::nullopt;
  if (!id) throw KeyNotFound(key);
  resolved.connection_id = *id;
  return resolved;
}

// The names of the connection's tables in catalogue order, loading them
// when the catalogue has none (or always, when `reload`).
std::vector<std::string> table_names(const std::string& connection_id, bool reload, const Regex* pattern) {
  if (reload || !catalog::client_cache().tables(connection_id)) catalog::show_tables(connection_id, true);
  std::vector<std::string> names;
  const catalog::Section tables = catalog::client_cache().tables(connection_id);
  if (!tables) return names;
  std::unordered_set<std::string> seen;
  for (const auto& [position, record] : tables->number_index.entries()) {
    const auto name = catalog::field_text(*record, "original_name");
    if (!name || (pattern && !pattern->match(*name))) continue;
    if (seen.insert(*name).second) names.push_back(*name);
  }
  return names;
}

Json to_json_array(const std::vector<std::string>& texts) {
  JsonArray array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

Json field_or_null(const Json& record, const char* key) {
  const Json* value = record.is_object() ? record.get_object().if_contains(key) : nullptr;
  return value != nullptr ? *value : Json(nullptr);
}

}  // namespace

BaseNode::BaseNode(const NodeConnection& connection, Json table, const std::optional<std::string>& table_re,
                   std::string mode)
    : mode_(std::move(mode)), table_(std::move(table)) {
  if (connection.handle) {
    connection_ = *connection.handle;
  } else {
    const Resolved resolved = resolve_connection_text(connection.text.value_or(""));
    if (resolved.table) table_ = *resolved.table;
    connection_ = datasource::Connection(resolved.connection_id);
  }
  const Json record = connection_.record() ? *connection_.record() : Json(JsonObject());
  connection_id_ = connection_.id().value_or("");
  database_type_ = catalog::field_text(record, "database_type").value_or("");
  name_ = catalog::field_text(record, "name").value_or("");
  // A pattern lists the tables anew and replaces any table list: the full
  // list is not loaded first only to be replaced.
  if (mode_ == "migrate" && table_.is_null() && !table_re) {
    table_ = to_json_array(table_names(connection_id_, false, nullptr));
  }
  if (mode_ == "migrate" && table_re) {
    const Regex pattern(*table_re);
    table_ = to_json_array(table_names(connection_id_, true, &pattern));
  }
  catalog::client_cache().set_current_connection(connection_id_);

  setting_["connectionId"] = connection_id_;
  setting_["databaseType"] = database_type_;
  setting_["id"] = id();
  setting_["name"] = name_;
  setting_["attrs"] = JsonObject{{"connectionType", field_or_null(record, "connection_type")},
                                 {"position", JsonArray{0, 0}},
                                 {"pdkType", "pdk"},
                                 {"pdkHash", field_or_null(record, "pdkHash")},
                                 {"capabilities", field_or_null(record, "capabilities")},
                                 {"connectionName", name_}};
  setting_["type"] = mode_ == "migrate" ? "database" : "table";
  setting_["tableNames"] = table_;
  setting_["dmlPolicy"] = JsonObject{{"insertPolicy", "update_on_exists"}, {"updatePolicy", "ignore_on_nonexists"}};
}

void BaseNode::set_id(std::string id) {
  setting_["id"] = id;
  Node::set_id(std::move(id));
}

Json BaseNode::to_dict() {
  config(JsonObject());
  return setting_;
}

bool BaseNode::config(const Json& config, bool keep_extra) {
  if (!config.is_object()) {
    log_file_warn("type {} must be {}", to_py_str(config), "dict");
    return false;
  }
  for (const auto& member : config.get_object()) setting_[member.key()] = member.value();
  const RuleTablePtr rules = sync_rules_ ? node_config_sync(kind()) : pipeline::node_config(kind());
  if (rules) datasource::check_and_merge(setting_, rules, keep_extra);
  return true;
}

JsonObject& BaseNode::node_config() {
  Json& value = setting_["nodeConfig"];
  if (!value.is_object()) value = JsonObject();
  return value.get_object();
}

void BaseNode::update_node_config(const JsonObject& config) {
  JsonObject& target = node_config();
  for (const auto& member : config) target[member.key()] = member.value();
}

void BaseNode::test() { connection_.test(); }

std::optional<std::string> BaseNode::get_table_id(const std::string& table_name) {
  const api::MetadataInstanceApi metadata;
  const auto table_id = metadata.get_table_id(table_name, connection_id_);
  if (!table_id) return std::nullopt;
  std::vector<std::string> keys;
  const Json fields = metadata.get_fields_instance_by_id(*table_id);
  if (fields.is_array()) {
    for (const Json& field : fields.get_array()) {
      const Json* primary = field.is_object() ? field.get_object().if_contains("primaryKey") : nullptr;
      const auto name = catalog::field_text(field, "field_name");
      if (primary != nullptr && py_truthy(*primary) && name) keys.push_back(*name);
    }
  }
  primary_key_ = std::move(keys);
  return table_id;
}

std::shared_ptr<BaseNode> rebuild_connection_node(const Json& stored, const ConnectionNodeMaker& make) {
  try {
    const auto field = [&](const Json& object, const char* key) -> const Json& {
      const Json* value = object.is_object() ? object.get_object().if_contains(key) : nullptr;
      if (value == nullptr) throw KeyNotFound(key);
      return *value;
    };
    const Json& connection_name = field(field(stored, "attrs"), "connectionName");
    const Json& table = field(stored, "tableName");
    const Json& id = field(stored, "id");
    std::shared_ptr<BaseNode> node = make(NodeConnection{to_py_str(connection_name), std::nullopt}, table);
    node->set_id(to_py_str(id));
    for (const auto& member : stored.get_object()) node->setting()[member.key()] = member.value();
    return node;
  } catch (const KeyNotFound& missing) {
    throw InvalidValue("Invalid node_dict, " + py_str_repr(missing.key));
  }
}

Json BaseNode::cache_status() const {
  console_write("no cache job is attached to this node\n");
  return nullptr;
}

}  // namespace brontel::pipeline

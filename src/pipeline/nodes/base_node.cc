/*
 * Gives connection nodes their document, by one of two ways. A new node resolves its connection
 * through the client cache, works out its tables and writes the base settings; an adopted node
 * takes a stored document as it is and creates its connection handle on first use. Afterwards the
 * document is the working state: settings are merged into it, and rule checks run on a copy of it.
 * The flag adopted_ decides whether defaults found by such a check are written back, and
 * sync_rules_ which rule table is used.
 */
#include "pipeline/nodes/base_node.h"

#include <tuple>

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
#include "net/response.h"
#include "pipeline/settings_tables.h"

namespace brontel::pipeline {
namespace {

struct Resolved {
  std::string connection_id;
  std::optional<std::string> table;  // from a "connection.table" text
};

Resolved resolve_connection_text(const std::string& text) {
  // The listing is loaded only when the cache has none. The section is fetched again afterwards,
  // since the lookups below need the loaded one.
  if (!catalog::client_cache().connections()) catalog::show_connections(true);
  const catalog::Section connections = catalog::client_cache().connections();
  std::string key = text;
  catalog::IndexKind kind = catalog::get_index_type(text);
  Resolved resolved;
  // A short id is first matched to its line in the id index and then looked up as an id. A name
  // may carry a table, so "shop.orders" is looked up as "shop" and "orders" is kept as the table.
  // Texts of other kinds are looked up unchanged.
  if (kind == catalog::IndexKind::kShortId && connections) {
    key = catalog::match_line(connections->id_index, text);
    kind = catalog::IndexKind::kId;
  } else if (kind == catalog::IndexKind::kName) {
    std::tie(key, resolved.table) = split_connection_table(text);
  }
  // No listing, no index for this kind, no such record and a record without an id all end in the
  // one KeyNotFound below, which names the key that was looked up, not the full text given.
  const catalog::OrderedIndex* index = connections ? connections->index(kind) : nullptr;
  const catalog::Record record = index ? index->find(key) : nullptr;
  const auto id = record ? catalog::field_text(*record, "id") : std::nullopt;
  if (!id) throw KeyNotFound(key, "no connection named " + py_str_repr(key) + "; show dbs lists them");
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
  // The name index holds each name once, where it first came: no record
  // needs reading.
  for (const auto& [name, record] : tables->name_index.entries()) {
    if (!pattern || pattern->match(name)) names.push_back(name);
  }
  return names;
}

// The defaults the rules filled in, at any depth: keys `into` lacks are
// added, nothing it holds is replaced or dropped.
void add_missing(JsonObject& into, const JsonObject& checked) {
  // For example, {a: {x: 1}} checked as {a: {x: 2, y: 3}, b: 4} becomes {a: {x: 1, y: 3}, b: 4}. A
  // key that is present with a null value counts as held and stays null.
  for (const auto& member : checked) {
    Json* present = into.if_contains(member.key());
    if (present == nullptr) {
      into[member.key()] = member.value();
    } else if (present->is_object() && member.value().is_object()) {
      add_missing(present->get_object(), member.value().get_object());
    }
  }
}

Json to_json_array(const std::vector<std::string>& texts) {
  JsonArray array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

Json field_or_null(const Json& record, const char* key) { return net::value_at(record, {key}); }

}  // namespace

std::pair<std::string, std::optional<std::string>> split_connection_table(const std::string& text) {
  const std::vector<std::string> parts = split(text, ".");
  // "a.b.c" would silently drop ".c": say which text could not be read.
  if (parts.size() > 2) {
    throw InvalidValue(py_str_repr(text) + " is not a connection or connection.table: it has more than one '.'");
  }
  if (parts.size() == 2) return {parts[0], parts[1]};
  return {text, std::nullopt};
}

BaseNode::BaseNode(const NodeConnection& connection, Json table, const std::optional<std::string>& table_re,
                   std::string mode)
    : mode_(std::move(mode)), table_(std::move(table)) {
  if (connection.handle) {
    connection_ = *connection.handle;
  } else {
    const Resolved resolved = resolve_connection_text(connection.text.value_or(""));
    // A table named in the connection text wins over the table argument. In migrate mode it also
    // keeps the full table list from being loaded below, as table_ is no longer null.
    if (resolved.table) table_ = *resolved.table;
    connection_ = datasource::Connection(resolved.connection_id);
  }
  const Json record = connection_->record() ? *connection_->record() : Json(JsonObject());
  const std::string connection_id = connection_->id().value_or("");
  const std::string name = catalog::field_text(record, "name").value_or("");
  // A pattern lists the tables anew and replaces any table list: the full
  // list is not loaded first only to be replaced.
  if (mode_ == "migrate" && table_.is_null() && !table_re) {
    table_ = to_json_array(table_names(connection_id, false, nullptr));
  }
  if (mode_ == "migrate" && table_re) {
    const Regex pattern(*table_re);
    table_ = to_json_array(table_names(connection_id, true, &pattern));
  }
  catalog::client_cache().set_current_connection(connection_id);

  JsonObject& setting = document();
  setting["connectionId"] = connection_id;
  setting["databaseType"] = catalog::field_text(record, "database_type").value_or("");
  setting["id"] = id();
  setting["name"] = name;
  setting["attrs"] = JsonObject{{"connectionType", field_or_null(record, "connection_type")},
                                {"position", JsonArray{0, 0}},
                                {"pdkType", "pdk"},
                                {"pdkHash", field_or_null(record, "pdkHash")},
                                {"capabilities", field_or_null(record, "capabilities")},
                                {"connectionName", name}};
  // The Adopt constructor derives the mode from this type: "table" is read back as sync, any other
  // type as migrate.
  setting["type"] = mode_ == "migrate" ? "database" : "table";
  setting["tableNames"] = table_;
  setting["dmlPolicy"] = JsonObject{{"insertPolicy", "update_on_exists"}, {"updatePolicy", "ignore_on_nonexists"}};
}

// The connection stays unset, so adopting a document needs no lookup. The table is read from
// "tableName" for a single-table node and from "tableNames" otherwise.
BaseNode::BaseNode(Adopt, JsonObject stored) : Node(std::move(stored)), adopted_(true) {
  const bool single_table = json_type() == "table";
  mode_ = single_table ? "sync" : "migrate";
  table_ = field_or(document(), single_table ? "tableName" : "tableNames");
  sync_rules_ = single_table;
}

const datasource::Connection& BaseNode::connection() const {
  // connection_ is mutable so that this const method can keep the handle it makes. Later calls
  // return the same one, even if connectionId in the document has changed since.
  if (!connection_) connection_ = datasource::Connection(connection_id());
  return *connection_;
}

std::string BaseNode::name() const {
  const Json* attrs = find_field(document(), "attrs");
  return attrs != nullptr && attrs->is_object() ? text_field(attrs->get_object(), "connectionName") : "";
}

void BaseNode::check(bool write_defaults) {
  const RuleTablePtr rules = sync_rules_ ? node_config_sync(kind()) : pipeline::node_config(kind());
  if (!rules) return;
  // Checking a copy keeps the document as it was when a rule is violated, since the exception
  // leaves before add_missing runs. A kind without a rule table is not checked at all.
  JsonObject checked = document();
  datasource::check_and_merge(checked, rules, true);
  if (write_defaults) add_missing(document(), checked);
}

Json BaseNode::to_dict() {
  // An adopted node is still validated here and can throw, but its document gains nothing.
  check(!adopted_);
  return document();
}

bool BaseNode::config(const Json& config, bool keep_extra) {
  if (!config.is_object()) {
    log_file_warn("type {} must be {}", to_py_str(config), "dict");
    return false;
  }
  merge_into(document(), config.get_object());
  const RuleTablePtr rules = sync_rules_ ? node_config_sync(kind()) : pipeline::node_config(kind());
  if (rules) {
    // This copy is thrown away after the check, so defaults the rules add do not reach the
    // document here; for a node that was not adopted, to_dict adds them.
    JsonObject checked = document();
    datasource::check_and_merge(checked, rules, keep_extra);
  }
  return true;
}

JsonObject& BaseNode::node_config() {
  Json& value = document()["nodeConfig"];
  // A missing key has just been created as null by the lookup above. That null, like any other
  // value that is no object, is replaced by an empty object so that callers can merge into the
  // result.
  if (!value.is_object()) value = JsonObject();
  return value.get_object();
}

void BaseNode::update_node_config(const JsonObject& config) {
  JsonObject& target = node_config();
  merge_into(target, config);
}

// Runs on a temporary copy, as connection() hands out only a const reference.
void BaseNode::test() { datasource::Connection(connection()).test(); }

std::optional<std::string> BaseNode::get_table_id(const std::string& table_name) {
  const api::MetadataInstanceApi metadata;
  const auto table_id = metadata.get_table_id(table_name, connection_id());
  // Leaving here keeps the primary key of an earlier call. Once the table is found the key is
  // always replaced, with an empty list if no field is marked primary, so an unset primary_key_
  // means that no table has been found yet.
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

void check_stored_connection_node(const Json& stored) {
  try {
    const JsonObject& node = stored.get_object();
    const Json& attrs = required_field(node, "attrs");
    // Reported as a missing connectionName, because attrs that is no object cannot hold that key.
    // The first key found missing is the one the message names.
    if (!attrs.is_object()) throw KeyNotFound("connectionName");
    (void)required_field(attrs.get_object(), "connectionName");
    (void)required_field(node, "tableName");
    (void)required_field(node, "id");
  } catch (const KeyNotFound& missing) {
    throw InvalidValue("Invalid node_dict, " + py_str_repr(missing.key));
  }
}

Json BaseNode::cache_status() const {
  console_write("no cache job is attached to this node\n");
  return nullptr;
}

}  // namespace brontel::pipeline

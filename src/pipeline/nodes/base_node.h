#pragma once
// The base of the connection nodes (Source, and Sink through it): the
// connection and tables a node stands for, resolved against the catalogue
// when the node is made, and its JSON document (`setting`), checked
// against the node rule tables each time it is serialised. A node rebuilt
// from stored JSON adopts that document and asks the server nothing: its
// connection is looked up only when something needs it.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "datasource/connection.h"
#include "pipeline/nodes/node.h"

namespace brontel::pipeline {

// What a node is given as its connection: a connection handle, or a text
// (a connection name, number, id or short id, or "connection.table").
struct NodeConnection {
  std::optional<std::string> text;
  std::optional<datasource::Connection> handle;
};

class BaseNode : public Node {
 public:
  // "migrate" (a set of tables) or "sync" (one table).
  const std::string& mode() const { return mode_; }
  void set_mode(std::string mode) { mode_ = std::move(mode); }

  // The connection's handle, looked up on first use for a rebuilt node.
  const datasource::Connection& connection() const;
  // A table name, a list of names, or null.
  const Json& table() const { return table_; }
  std::string connection_id() const { return text_field(document(), "connectionId"); }
  std::string database_type() const { return text_field(document(), "databaseType"); }
  // The connection's name.
  std::string name() const;
  // "node_config" or "node_config_sync": the rule set of the node's mode.
  std::string config_type() const { return sync_rules_ ? "node_config_sync" : "node_config"; }
  const std::optional<std::vector<std::string>>& primary_key() const { return primary_key_; }
  JsonObject& setting() { return document(); }
  const JsonObject& setting() const { return document(); }

  // The document, checked against the node's rules on a copy (a violation
  // throws RuleViolation). A node made here also gains the defaults the
  // rules add for keys it lacks; a rebuilt node answers what was stored.
  Json to_dict() override;
  // Merges `config` into the settings and validates them; false (and a
  // log-file warning) when `config` is not an object. A rule violation
  // throws RuleViolation and leaves the merged values in place.
  bool config(const Json& config, bool keep_extra = true);
  void update_node_config(const JsonObject& config);
  // Loads the connection's schema through an agent.
  void test();
  // The table's metadata id (none when unknown); sets primary_key.
  std::optional<std::string> get_table_id(const std::string& table_name);
  // No cache job is ever attached to a node: says so and answers null.
  Json cache_status() const;

 protected:
  // Resolves the connection and tables (KeyNotFound for an unknown
  // connection), makes the catalogue's current connection this one and
  // writes the base settings.
  BaseNode(const NodeConnection& connection, Json table, const std::optional<std::string>& table_re,
           std::string mode);
  // Adopts a stored node: its mode and table read from the document.
  struct Adopt {};
  BaseNode(Adopt, JsonObject stored);
  void use_sync_rules() { sync_rules_ = true; }
  JsonObject& node_config();

 private:
  // The document checked by the node's rules; `write_defaults` merges the
  // keys the rules add into the document.
  void check(bool write_defaults);

  std::string mode_;
  mutable std::optional<datasource::Connection> connection_;
  Json table_;
  bool sync_rules_ = false;
  bool adopted_ = false;
  std::optional<std::vector<std::string>> primary_key_;
};

// "connection.table" as its two parts, "connection" alone without a table;
// InvalidValue for a text with more than one ".".
std::pair<std::string, std::optional<std::string>> split_connection_table(const std::string& text);

// InvalidValue "Invalid node_dict, '<key>'" unless the stored connection
// node has the keys a rebuild reads (attrs.connectionName, tableName, id).
void check_stored_connection_node(const Json& stored);

}  // namespace brontel::pipeline

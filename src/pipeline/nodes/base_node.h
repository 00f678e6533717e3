#pragma once
// The base of the connection nodes (Source, and Sink through it): the
// connection and tables a node stands for, resolved against the catalogue,
// and its JSON form, `setting`, validated against the node rule tables
// each time it is serialised.
#include <functional>
#include <memory>
#include <optional>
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
  void set_id(std::string id) override;

  const datasource::Connection& connection() const { return connection_; }
  // A table name, a list of names, or null.
  const Json& table() const { return table_; }
  const std::string& connection_id() const { return connection_id_; }
  const std::string& database_type() const { return database_type_; }
  // The connection's name.
  const std::string& name() const { return name_; }
  // "node_config" or "node_config_sync": the rule set of the node's mode.
  std::string config_type() const { return sync_rules_ ? "node_config_sync" : "node_config"; }
  const std::optional<std::vector<std::string>>& primary_key() const { return primary_key_; }
  JsonObject& setting() { return setting_; }
  const JsonObject& setting() const { return setting_; }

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
  void use_sync_rules() { sync_rules_ = true; }
  JsonObject& node_config();

 private:
  std::string mode_;
  datasource::Connection connection_;
  Json table_;
  std::string connection_id_;
  std::string database_type_;
  std::string name_;
  bool sync_rules_ = false;
  std::optional<std::vector<std::string>> primary_key_;
  JsonObject setting_;
};

using ConnectionNodeMaker = std::function<std::shared_ptr<BaseNode>(const NodeConnection&, const Json& table)>;

// A stored connection node rebuilt by `make` from its stored connection
// name and table, then given the stored id and every stored setting (so a
// rebuilt node saved again sends what was stored). InvalidValue "Invalid
// node_dict, '<key>'" for a missing key or an unknown connection.
std::shared_ptr<BaseNode> rebuild_connection_node(const Json& stored, const ConnectionNodeMaker& make);

}  // namespace brontel::pipeline

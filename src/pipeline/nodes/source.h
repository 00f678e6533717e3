#pragma once
// The node that reads a connection's tables: in migrate mode a set of
// tables (a list, a pattern, or all of them), in sync mode one table.
#include <optional>
#include <string>

#include "pipeline/nodes/base_node.h"

namespace brontel::pipeline {

class Source : public BaseNode {
 public:
  // Migrate mode when `table_re` is given, `table` is a list, or there is
  // no `table`; sync mode for a single table name.
  Source(const NodeConnection& connection, Json table = nullptr, std::optional<std::string> table_re = std::nullopt);

  std::string class_name() const override { return "Source"; }
  bool is_source() const override { return true; }
  // "read_from" with "connection.table" (a single table) or the connection.
  std::optional<CommandEntry> command_entry() const override;

  // The stored node adopted as it is, asking the server nothing.
  // InvalidValue "Invalid node_dict, '<key>'" for a missing key.
  static std::shared_ptr<Source> to_instance(const Json& stored);

  Source& enable_ddl();
  Source& disable_ddl();
  Source& enable_pre_image();
  Source& disable_filling_modified_data();
  Source& increase_read_size(const Json& size);
  Source& initial_read_size(const Json& size);
  Source& initial_hash_read_size(const Json& size);
  Source& initial_read_threads(const Json& size);

  // Migrate mode: true. Sync mode: whether the connection's freshly listed
  // tables include this one.
  bool exists() const;
  // The connection's "connection_type" in the catalogue.
  Json connection_type() const;
  // Asks an agent to load the connection's schema; true when it reports
  // "ready" (the catalogue's connections are then listed again).
  bool load_schema() const;

 protected:
  // For Sink: the same construction, with the sink's rule tables.
  struct AsSink {};
  Source(AsSink, const NodeConnection& connection, Json table);
  Source(Adopt, JsonObject stored) : BaseNode(Adopt{}, std::move(stored)) {}
  // "connection.table" or the connection, as read_from and write_to take it.
  std::string endpoint_text() const;

 private:
  void build(const Json& table, const std::optional<std::string>& table_re);
};

// Migrate or sync, as both node constructors decide on their arguments.
std::string node_mode(const Json& table, const std::optional<std::string>& table_re);

}  // namespace brontel::pipeline

#pragma once
// TypeAdjust: changes the types of fields of a sync source's table. The
// conversions are collected first; each serialisation turns those whose
// field metadata is loaded into operations.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class TypeAdjust : public Node {
 public:
  explicit TypeAdjust(std::string name = "类型修改");
  // Keeps the stored operations as they are; their (field, type) pairs
  // become the node's conversions.
  TypeAdjust(FromStored, JsonObject stored);

  std::string class_name() const override { return "TypeAdjust"; }
  // The document with the operations of this serialisation.
  Json to_dict() override;
  std::optional<CommandEntry> command_entry() const override;

  void convert(const std::string& field, const std::string& field_type);
  // Loads the field metadata of a table of the connection from the server;
  // false (after an error line) when the connection has no such table.
  bool get(const std::string& pre_connection_id, const std::string& pre_table_name);
  // The metadata that get() loads: field records (each with its "name"),
  // for the table of that connection.
  void use_fields(const std::string& pre_connection_id, const std::string& pre_table_name, const JsonArray& fields);

  const std::vector<std::pair<std::string, std::string>>& conversions() const { return conversions_; }
  const std::optional<std::string>& pre_table_name() const { return pre_table_name_; }

 private:
  JsonObject operation(const std::string& field, const std::string& type, int pk_position) const;
  // Replaces the field's operation in its place, or appends one.
  void set_operation(JsonObject operation);

  JsonObject fields_;
  std::vector<std::pair<std::string, std::string>> conversions_;
  JsonArray operations_;
  std::string pre_connection_id_;  // set with the metadata
  std::optional<std::string> pre_table_name_;
};

}  // namespace brontel::pipeline

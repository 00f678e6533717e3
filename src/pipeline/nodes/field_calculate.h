#pragma once
// FieldCalculate: computed fields, each a JavaScript expression per field.
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class FieldCalculate : public Node {
 public:
  explicit FieldCalculate(std::string name = "Field Calculate", std::optional<std::string> table_name = std::nullopt);
  // The table name is the first entry's (empty when there is none).
  // KeyNotFound for a missing id, name or scripts.
  FieldCalculate(FromStored, JsonObject stored);

  std::string class_name() const override { return "FieldCalculate"; }

  // Sets the field's entry, in the place of an earlier one of that field.
  // InvalidValue "table_name is required" on a node without table name.
  void update(const std::string& field, const std::string& script);
  // KeyNotFound naming a field without entry.
  void delete_field(const std::string& field);

  const JsonArray& scripts() const { return document().at("scripts").get_array(); }
  const std::optional<std::string>& table_name() const { return table_name_; }

 private:
  JsonArray& mutable_scripts() { return document().at("scripts").as_array(); }
  JsonArray::iterator entry_of(const std::string& field);

  std::optional<std::string> table_name_;
};

}  // namespace brontel::pipeline

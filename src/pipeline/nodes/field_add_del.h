#pragma once
// FieldAddDel: a list of field creations and removals.
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class FieldAddDel : public Node {
 public:
  explicit FieldAddDel(std::string name = "字段增删", JsonArray operations = {});
  // KeyNotFound for a missing id, name or operations.
  FieldAddDel(FromStored, JsonObject stored);

  std::string class_name() const override { return "FieldAddDel"; }

  void delete_field(const std::string& field);
  // `java_type` none or empty: the same as `type`.
  void add_field(const std::string& field, const std::string& type, const std::optional<std::string>& java_type);

  const JsonArray& operations() const { return document().at("operations").get_array(); }

 private:
  JsonArray& mutable_operations() { return document().at("operations").as_array(); }
};

}  // namespace brontel::pipeline

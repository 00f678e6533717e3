#pragma once
// ColumnFilter: keeps or deletes the listed fields of every record, through
// a generated JavaScript processor. It counts as a Filter.
#include <optional>
#include <string>
#include <vector>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

// The script of a column filter: the function header around the keep or
// the delete body, the fields in the scripting language's list notation.
std::string column_script(const std::vector<std::string>& fields, const std::string& filter_type);

class ColumnFilter : public Node {
 public:
  // InvalidValue for a filter type other than "keep" or "delete", and for
  // "keep" with no field.
  explicit ColumnFilter(std::vector<std::string> fields, std::string filter_type = "keep",
                        std::string name = "Column Filter");
  ColumnFilter(FromStored, JsonObject stored, std::vector<std::string> fields, std::string filter_type);
  // A stored JavaScript processor whose script is a column script, as a
  // ColumnFilter; null for any other.
  static NodePtr recognise(const JsonObject& stored);

  std::string class_name() const override { return "ColumnFilter"; }
  bool is_a(const std::string& class_name) const override { return class_name == "Filter" || Node::is_a(class_name); }
  std::optional<CommandEntry> command_entry() const override;

  const std::vector<std::string>& fields() const { return fields_; }
  const std::string& filter_type() const { return filter_type_; }

 private:
  std::vector<std::string> fields_;
  std::string filter_type_;
};

}  // namespace brontel::pipeline

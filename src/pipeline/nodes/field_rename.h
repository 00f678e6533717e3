#pragma once
// FieldRename: renames fields by a map from old name to new name.
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class FieldRename : public Node {
 public:
  // `config` maps old field names to new ones, in the order they apply.
  explicit FieldRename(const JsonObject& config, std::string name = "Field Rename");
  // KeyNotFound for a missing id, name or operations.
  FieldRename(FromStored, JsonObject stored);

  std::string class_name() const override { return "FieldRename"; }
  std::optional<CommandEntry> command_entry() const override;

  // The old-to-new map, read back from the operations.
  JsonObject config() const;
};

}  // namespace brontel::pipeline

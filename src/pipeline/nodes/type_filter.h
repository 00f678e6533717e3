#pragma once
// TypeFilterNode: drops the fields whose type is one of the given types.
#include <optional>
#include <string>
#include <vector>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class TypeFilterNode : public Node {
 public:
  explicit TypeFilterNode(std::vector<std::string> types);
  // KeyNotFound for a missing filterTypes.
  TypeFilterNode(FromStored, JsonObject stored);

  std::string class_name() const override { return "TypeFilterNode"; }
  std::optional<CommandEntry> command_entry() const override;
};

// One type name or a list of them, each in its text form.
std::vector<std::string> type_names(const Json& types);

}  // namespace brontel::pipeline

#pragma once
// TimeAdd: adds a field holding the time the record was processed.
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class TimeAdd : public Node {
 public:
  explicit TimeAdd(std::string field = "created_at");
  // KeyNotFound for a missing dateFieldName.
  TimeAdd(FromStored, JsonObject stored);

  std::string class_name() const override { return "TimeAdd"; }
  std::optional<CommandEntry> command_entry() const override;
};

}  // namespace brontel::pipeline

#pragma once
// UnionNode: joins the record streams of several sources into one.
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class UnionNode : public Node {
 public:
  explicit UnionNode(std::string name = "Union", std::int64_t concurrent_num = 2,
                     bool enable_concurrent_process = false);
  // KeyNotFound for a missing id, name or concurrentNum.
  UnionNode(FromStored, JsonObject stored);

  std::string class_name() const override { return "UnionNode"; }
  std::optional<CommandEntry> command_entry() const override;
};

}  // namespace brontel::pipeline

#pragma once
// TimeAdjust: shifts time values of the given data types by whole hours.
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class TimeAdjust : public Node {
 public:
  // `data_types` none: ["now"]. Negative hours shift back.
  explicit TimeAdjust(std::int64_t add_hours = 0, std::optional<JsonArray> data_types = std::nullopt,
                      std::string name = "Time Adjust");
  // KeyNotFound for a missing hours or id.
  TimeAdjust(FromStored, JsonObject stored);

  std::string class_name() const override { return "TimeAdjust"; }
  std::optional<CommandEntry> command_entry() const override;

  // Hours to add, negative for a shift back.
  Json add_hours() const;
};

}  // namespace brontel::pipeline

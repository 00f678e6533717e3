#pragma once
// RowFilter: keeps ("retain") or drops ("discard") the records for which a
// JavaScript expression on `record` holds; the expression is sent as given.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

// The actions of a row filter, as scripts name them (RowFilterType.retain).
struct RowFilterType {
  static constexpr std::string_view retain = "retain";
  static constexpr std::string_view discard = "discard";
  static constexpr std::array<std::string_view, 2> members{"retain", "discard"};
};

class RowFilter : public Node {
 public:
  explicit RowFilter(std::string expression, std::string row_filter_type = "retain", std::string name = "Row Filter");
  RowFilter(FromStored, JsonObject stored);

  std::string class_name() const override { return "RowFilter"; }
  std::optional<CommandEntry> command_entry() const override;

  std::string expression() const { return text_field(document(), "expression"); }
  std::string row_filter_type() const { return text_field(document(), "action", "retain"); }
};

}  // namespace brontel::pipeline

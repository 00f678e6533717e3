#pragma once
// ValueMap: sets one field of every record to the value of a JavaScript
// expression. Its JSON is a JavaScript processor doing that assignment.
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class ValueMap : public Node {
 public:
  // `value` is JavaScript source, written into the script as it is.
  ValueMap(std::string field, std::string value);
  ValueMap(FromStored, JsonObject stored, std::string field, std::string value);
  // A stored JavaScript processor named "Value Map" whose script is one
  // such assignment, as a ValueMap; null for any other.
  static NodePtr recognise(const JsonObject& stored);

  std::string class_name() const override { return "ValueMap"; }
  std::optional<CommandEntry> command_entry() const override;

  // The assignment, as the body of the processor's script.
  std::string to_js() const;
  const std::string& field() const { return field_; }
  const std::string& value() const { return value_; }

 private:
  std::string field_;
  std::string value_;
};

}  // namespace brontel::pipeline

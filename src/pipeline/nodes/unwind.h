#pragma once
// Unwind: turns an array field into one record per element ("FLATTEN"),
// or keeps the elements embedded ("EMBEDDED").
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

struct UnwindOptions {
  std::string name = "unwind";
  std::optional<std::string> path;
  std::optional<std::string> index_name;
  std::string mode = "FLATTEN";
  std::string array_elem = "BASIC";
  std::string joiner = "_";
  bool keep_null = true;
};

class Unwind : public Node {
 public:
  explicit Unwind(const UnwindOptions& options = {});
  // KeyNotFound for a missing id, name, path, includeArrayIndex,
  // unwindModel, joiner or preserveNullAndEmptyArrays.
  Unwind(FromStored, JsonObject stored);

  std::string class_name() const override { return "Unwind"; }
  // flat_unwind or embedded_unwind by the mode; none for another mode.
  std::optional<CommandEntry> command_entry() const override;
};

}  // namespace brontel::pipeline

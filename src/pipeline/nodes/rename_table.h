#pragma once
// RenameTable: renames the tables of a migrate source, by explicit pairs or
// by a prefix and a suffix around the old name.
#include <optional>
#include <string>
#include <vector>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class RenameTable : public Node {
 public:
  // `tables`: the tables of the stage before; `config`: [old, new] pairs,
  // the first pair of a table giving its new name (WrongType for an entry
  // that is no such pair). Other tables become prefix + table + suffix.
  RenameTable(std::string prefix, std::string suffix, const std::vector<std::string>& tables, JsonArray config = {});
  // KeyNotFound for a missing tableNames.
  RenameTable(FromStored, JsonObject stored);

  std::string class_name() const override { return "RenameTable"; }
  std::optional<CommandEntry> command_entry() const override;

 private:
  JsonArray config_;
};

}  // namespace brontel::pipeline

#pragma once
// Rename: renames one field of every record through a generated JavaScript
// processor (the new field takes the old one's value, the old one goes).
#include <optional>
#include <string>

#include "pipeline/nodes/js.h"

namespace brontel::pipeline {

class Rename : public Js {
 public:
  Rename(std::string ori, std::string new_name);
  Rename(FromStored, JsonObject stored, std::string ori, std::string new_name);
  // A stored JavaScript processor named "Rename" whose script is a rename
  // script, as a Rename; null for any other.
  static NodePtr recognise(const JsonObject& stored);

  std::string class_name() const override { return "Rename"; }
  std::optional<CommandEntry> command_entry() const override;

  const std::string& ori() const { return ori_; }
  const std::string& new_name() const { return new_name_; }

 private:
  std::string ori_;
  std::string new_name_;
};

// The body of a rename: "\n    record[\"new\"] = record[\"ori\"];\n ...".
std::string rename_body(const std::string& ori, const std::string& new_name);

}  // namespace brontel::pipeline

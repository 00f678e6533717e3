#pragma once
// The Python processors: the agent runs `process(record, context)`.
// Py is what a stage makes from a Python function (a long header that
// describes the context); Python is the plain script node.
#include <optional>
#include <string>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

class Py : public Node {
 public:
  Py(std::string script, std::string declare_script);
  // A stored Python processor whose script starts with Py's header.
  Py(FromStored, JsonObject stored, std::string script);

  std::string class_name() const override { return "Py"; }
  std::optional<CommandEntry> command_entry() const override;

  const std::string& script() const { return script_; }

 private:
  std::string script_;
};

class Python : public Node {
 public:
  explicit Python(std::string script, std::string declare_script = "", std::string language = "py",
                  std::string name = "Python");
  // A stored Python processor: a script in the function header gives back
  // the code after it, any other script stands for itself.
  Python(FromStored, JsonObject stored);

  std::string class_name() const override { return "Python"; }
  std::optional<CommandEntry> command_entry() const override;

  // The script as the agent runs it: the code after the function header.
  std::string to_python() const;
  const std::string& script() const { return script_; }
  const std::string& language() const { return language_; }

 private:
  std::string script_;
  std::string language_;
};

}  // namespace brontel::pipeline

#pragma once
// Js: a JavaScript processor that the agent runs once per record, as
// `function process(record){...}`; `declareScript` tells the platform how
// the script changes the record's schema. The generated script nodes
// (ColumnFilter, Rename, ValueMap) share its JSON form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

// The function header around a processor body, and the body back from a
// script wrapped in it (none when it is not).
std::string with_js_header(std::string_view body);
std::optional<std::string> without_js_header(std::string_view script);

// The JSON of a JavaScript processor, `script` as the agent runs it.
JsonObject js_processor_document(const std::string& id, const std::string& name, const std::string& script,
                                 const std::string& declare_script);

// The script methods of Js and of the kinds derived from it.
std::vector<NodeMethod> js_methods();

class Js : public Node {
 public:
  // `language` is kept for the printed chain; it is not part of the JSON.
  explicit Js(std::string script, std::string declare_script = "", bool func_header = true, std::string language = "js",
              std::string name = "JS");
  // A stored JavaScript processor: a script in the function header gives
  // back the body inside it, any other script stands for itself.
  Js(FromStored, JsonObject stored);

  std::string class_name() const override { return "Js"; }
  bool is_a(const std::string& class_name) const override { return class_name == "Js" || Node::is_a(class_name); }
  std::optional<CommandEntry> command_entry() const override;

  // The script as the agent runs it: the body in the function header when
  // `func_header`, otherwise the body itself.
  std::string to_js() const;
  const std::string& to_declareScript() const { return declare_script_; }
  const std::string& script() const { return script_; }
  bool func_header() const { return func_header_; }
  const std::string& language() const { return language_; }

 private:
  std::string script_;
  std::string declare_script_;
  bool func_header_ = true;
  std::string language_;
};

}  // namespace brontel::pipeline

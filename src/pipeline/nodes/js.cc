/*
 * Builds and reads nodes that run a JavaScript script. A node holds either a bare body or a
 * complete script, and a flag says which; the document stores the complete form. A new node wraps
 * its body on the way into the document, and a stored one is unwrapped on the way out by matching
 * the same template. On rebuild, the more specific generated kinds get the first look at a stored
 * script, and the plain node takes what they decline.
 */
#include "pipeline/nodes/js.h"

#include "pipeline/nodes/column_filter.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/nodes/rename.h"
#include "pipeline/nodes/value_map.h"

namespace brontel::pipeline {
namespace {

// Wrapping and unwrapping share this text, so the two stay in step. Any change to it, even in
// whitespace, means that scripts stored earlier no longer match and are read as complete scripts.
// The slot is directly before the closing brace, so a line break there has to come from the body.
constexpr std::string_view kJsHeader = "function process(record){\n\n\t// Enter you code at here\n%s}";

// A stored script node that does not name func_header false, and whose script is a wrapped body.
std::optional<std::string> stored_body(const JsonObject& stored, const std::string& script) {
  const Json* func_header = stored.if_contains("func_header");
  // Only a boolean false decides by itself, even for a script that looks wrapped. A missing key,
  // true or a value of another type leaves the decision to the script's text.
  if (func_header != nullptr && func_header->is_bool() && !func_header->get_bool()) return std::nullopt;
  return without_js_header(script);
}

}  // namespace

std::string with_js_header(std::string_view body) { return fill_template(kJsHeader, body); }

std::optional<std::string> without_js_header(std::string_view script) { return template_value(kJsHeader, script); }

JsonObject js_processor_document(const std::string& id, const std::string& name, const std::string& script,
                                 const std::string& declare_script) {
  // The object records neither the header flag nor the language, so a reader of it has to find the
  // header from the script.
  return JsonObject{{"attrs", script_node_attrs()}, {"id", id},         {"name", name},
                    {"type", "js_processor"},       {"script", script}, {"declareScript", declare_script}};
}

Js::Js(std::string script, std::string declare_script, bool func_header, std::string language, std::string name)
    : script_(std::move(script)),
      declare_script_(std::move(declare_script)),
      func_header_(func_header),
      language_(std::move(language)) {
  // to_js() reads script_ and func_header_, so it can run only after the initialisers. With the
  // flag set, the body "return record;" stays bare in script_ while the document gets the whole
  // function.
  document() = js_processor_document(id(), name, to_js(), declare_script_);
}

Js::Js(FromStored, JsonObject stored)
    : Node(std::move(stored)),
      declare_script_(text_field(document(), "declareScript")),
      language_(text_field(document(), "language", "js")) {
  // These two members are missing from the initialiser list because both follow from one match
  // against the stored script.
  const std::string script = text_field(document(), "script");
  const std::optional<std::string> body = stored_body(document(), script);
  // A match leaves the bare body and sets the flag; otherwise the full text is kept and the flag
  // is false. Both must change together, or to_js() would wrap a complete script or return a body
  // without its function.
  func_header_ = body.has_value();
  script_ = body.value_or(script);
}

std::string Js::to_js() const { return func_header_ ? with_js_header(script_) : script_; }

std::optional<CommandEntry> Js::command_entry() const {
  CommandEntry entry{"js", {}};
  // A wrapped script is given as its bare body, the form the constructor takes by default.
  entry.add("script", Json(script_))
      .add("declareScript", Json(declare_script_))
      .add("language", Json(language_))
      .add("name", Json(text_field(document(), "name", "JS")));
  return entry;
}

// Has external linkage, unlike the helpers above, so another kind can use the same list. Each call
// goes through node_as<Js>, so it suits only kinds whose nodes are Js.
std::vector<NodeMethod> js_methods() {
  return {{.name = "to_js",
           .call = [](Node& node, const Arguments&) -> Json { return Json(node_as<Js>(node).to_js()); },
           .help = "the script as the agent runs it"},
          {.name = "to_declareScript",
           .call = [](Node& node, const Arguments&) -> Json { return Json(node_as<Js>(node).to_declareScript()); },
           .help = "the model declarations of the script"}};
}

void register_js_kind(NodeKindTable& table) {
  table.add(NodeKind{.class_name = "Js",
                     .help = "a JavaScript processor run once per record",
                     .parameters = {{"script", std::nullopt},
                                    {"declareScript", std::nullopt},
                                    {"func_header", Json(true)},
                                    {"language", Json("js")},
                                    id_parameter(),
                                    {"name", Json("JS")}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       const std::string call = "Js";
                       return with_id_argument(std::make_shared<Js>(text_argument(call, arguments, "script"),
                                                                    text_argument(call, arguments, "declareScript"),
                                                                    flag_argument(arguments, "func_header"),
                                                                    text_argument(call, arguments, "language"),
                                                                    text_argument(call, arguments, "name")),
                                               arguments);
                     },
                     .methods = js_methods(),
                     // One stored type for every JavaScript processor: the generated ones
                     // are told apart by their scripts.
                     .rebuilds = {"js_processor"},
                     .rebuild = [](const JsonObject& stored) -> NodePtr {
                       // Each attempt returns null for a script it does not know, and the first
                       // node wins. The plain Js has to come last: it accepts any script, so
                       // placed earlier it would hide the kinds after it.
                       if (NodePtr node = ColumnFilter::recognise(stored)) return node;
                       if (NodePtr node = Rename::recognise(stored)) return node;
                       if (NodePtr node = ValueMap::recognise(stored)) return node;
                       return std::make_shared<Js>(FromStored{}, stored);
                     }});
}

}  // namespace brontel::pipeline

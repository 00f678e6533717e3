/*
 * Expresses "set this field to this value" as a JavaScript processor and recognises such a
 * processor when it is read from storage. to_js joins the field and value with three fixed pieces
 * of text, and recognise takes the script apart with the same pieces, so a change to any piece
 * also changes which stored scripts are recognised. A recognised node keeps the split field and
 * value beside its stored document, for command_entry and to_js.
 */
#include "pipeline/nodes/value_map.h"

#include "core/py_literal.h"
#include "pipeline/nodes/js.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

constexpr std::string_view kName = "Value Map";
// The assignment: kStart, the field, kFieldEnd, the value, kEnd.
constexpr std::string_view kStart = "\n    record[\"";
constexpr std::string_view kFieldEnd = "\"] = ";
constexpr std::string_view kEnd = ";\n        ";

}  // namespace

// field_ and value_ are initialised before the body runs, which matters because to_js reads both
// of them.
ValueMap::ValueMap(std::string field, std::string value) : field_(std::move(field)), value_(std::move(value)) {
  document() = js_processor_document(id(), std::string(kName), with_js_header(to_js()), "");
}

ValueMap::ValueMap(FromStored, JsonObject stored, std::string field, std::string value)
    : Node(std::move(stored)), field_(std::move(field)), value_(std::move(value)) {}

std::string ValueMap::to_js() const {
  return std::string(kStart) + field_ + std::string(kFieldEnd) + value_ + std::string(kEnd);
}

NodePtr ValueMap::recognise(const JsonObject& stored) {
  if (text_field(stored, "name") != kName || !text_field(stored, "declareScript").empty()) return nullptr;
  const std::optional<std::string> body = without_js_header(text_field(stored, "script"));
  // Between kStart and kEnd: the field and the value, split at the first kFieldEnd.
  const std::string pattern = std::string(kStart) + "%s" + std::string(kEnd);
  // A script without the expected header or shape leaves this empty, and split then becomes npos,
  // so the single check below covers each failure.
  const std::optional<std::string> joined = body ? template_value(pattern, *body) : std::nullopt;
  const std::size_t split = joined ? joined->find(kFieldEnd) : std::string::npos;
  if (split == std::string::npos) return nullptr;
  // Splitting at the first kFieldEnd lets the value contain that text itself: from a"] = x["b"] =
  // 1 the split is at 1, the field is a, and the value starts at 1 + 5 = 6 as x["b"] = 1.
  std::string field = joined->substr(0, split);
  std::string value = joined->substr(split + kFieldEnd.size());
  return std::make_shared<ValueMap>(FromStored{}, stored, std::move(field), std::move(value));
}

std::optional<CommandEntry> ValueMap::command_entry() const {
  CommandEntry entry{"valueMap", {}};
  entry.add_value("field", Json(field_)).add_value("value", Json(value_));
  return entry;
}

void register_value_map_kind(NodeKindTable& table) {
  // Stored value maps are JavaScript processors: the Js row rebuilds them.
  table.add(NodeKind{
      .class_name = "ValueMap",
      .help = "set one field of every record to the value of a JavaScript expression",
      .parameters = {{"field", std::nullopt}, {"value", std::nullopt}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        // A value that is no text is written as Python's str() writes it.
        const std::string value = to_py_str(arguments.at("value"));
        return std::make_shared<ValueMap>(text_argument("ValueMap", arguments, "field"), value);
      },
      .methods = {{.name = "to_js",
                   .call = [](Node& node, const Arguments&) -> Json { return Json(node_as<ValueMap>(node).to_js()); },
                   .help = "the assignment as a JavaScript processor body"}}});
}

}  // namespace brontel::pipeline

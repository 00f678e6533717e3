/*
 * Creates or restores the node that unwinds an array field, and picks its command from the mode
 * held in the JSON document. New nodes translate UnwindOptions into the document's keys, stored
 * ones are checked for the required keys, and command_entry translates the keys back into argument
 * names. The option names and document keys differ, so the constructor and command_entry have to
 * agree on the mapping.
 */
#include "pipeline/nodes/unwind.h"

#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

// Writes an unset option as JSON null instead of leaving its key out, so path and
// includeArrayIndex are present in each document the options constructor builds, as checked_unwind
// expects.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// arrayModel is not among the required keys: command_entry falls back to BASIC when a stored
// document lacks it.
JsonObject checked_unwind(JsonObject stored) {
  for (const char* key :
       {"id", "name", "path", "includeArrayIndex", "unwindModel", "joiner", "preserveNullAndEmptyArrays"}) {
    required_field(stored, key);
  }
  return stored;
}

}  // namespace

Unwind::Unwind(const UnwindOptions& options) {
  // Four options change their name here: array_elem becomes arrayModel, index_name
  // includeArrayIndex, keep_null preserveNullAndEmptyArrays and mode unwindModel.
  document() = JsonObject{{"arrayModel", options.array_elem},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"id", id()},
                          {"includeArrayIndex", optional_text(options.index_name)},
                          {"joiner", options.joiner},
                          {"name", options.name},
                          {"path", optional_text(options.path)},
                          {"preserveNullAndEmptyArrays", options.keep_null},
                          {"processorThreadNum", 1},
                          {"type", "unwind_processor"},
                          {"unwindModel", options.mode}};
}

Unwind::Unwind(FromStored, JsonObject stored) : Node(checked_unwind(std::move(stored))) {}

std::optional<CommandEntry> Unwind::command_entry() const {
  const std::string mode = text_field(document(), "unwindModel");
  const JsonObject& unwind = document();
  if (mode == "FLATTEN") {
    CommandEntry entry{"flat_unwind", {}};
    entry.add("path", field_or(unwind, "path"))
        .add("index_name", field_or(unwind, "includeArrayIndex"))
        .add("array_elem", field_or(unwind, "arrayModel", "BASIC"))
        .add("joiner", field_or(unwind, "joiner"))
        .add("keep_null", field_or(unwind, "preserveNullAndEmptyArrays"));
    return entry;
  }
  // array_elem and joiner are left out of this command. A node with mode EMBEDDED and joiner "-"
  // still has the joiner in its document, but its command does not show it.
  if (mode == "EMBEDDED") {
    CommandEntry entry{"embedded_unwind", {}};
    entry.add("path", field_or(unwind, "path"))
        .add("index_name", field_or(unwind, "includeArrayIndex"))
        .add("keep_null", field_or(unwind, "preserveNullAndEmptyArrays"));
    return entry;
  }
  return std::nullopt;
}

void register_unwind_kind(NodeKindTable& table) {
  // The defaults repeat those of UnwindOptions. The construct function overwrites each option from
  // the arguments, so for nodes made through this table the values here decide; keep both sets
  // equal.
  table.add(NodeKind{
      .class_name = "Unwind",
      .help = "unwind an array field into one record per element, or keep it embedded",
      .parameters = {{"name", Json("unwind")},
                     {"path", Json(nullptr)},
                     {"index_name", Json(nullptr)},
                     {"mode", Json("FLATTEN")},
                     {"array_elem", Json("BASIC")},
                     {"joiner", Json("_")},
                     {"keep_null", Json(true)},
                     id_parameter()},
      .construct = [](const Arguments& arguments) -> NodePtr {
        const std::string call = "Unwind";
        UnwindOptions options;
        options.name = text_argument(call, arguments, "name");
        options.path = optional_text_argument(call, arguments, "path");
        options.index_name = optional_text_argument(call, arguments, "index_name");
        options.mode = text_argument(call, arguments, "mode");
        options.array_elem = text_argument(call, arguments, "array_elem");
        options.joiner = text_argument(call, arguments, "joiner");
        options.keep_null = flag_argument(arguments, "keep_null");
        return with_id_argument(std::make_shared<Unwind>(options), arguments);
      },
      .rebuilds = {"unwind_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr { return std::make_shared<Unwind>(FromStored{}, stored); }});
}

}  // namespace brontel::pipeline

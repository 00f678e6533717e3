/*
 * Builds the node that adds a time field to records, and registers it for scripts and for
 * rebuilding. The field's name lives in the JSON document under dateFieldName, whether the node is
 * new or stored, and the command entry reads it from there.
 */
#include "pipeline/nodes/time_add.h"

#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

JsonObject checked_time_add(JsonObject stored) {
  // Checking before the document reaches Node means that a stored node without its field name is
  // never constructed.
  required_field(stored, "dateFieldName");
  return stored;
}

}  // namespace

TimeAdd::TimeAdd(std::string field) {
  document() = JsonObject{{"dateFieldName", std::move(field)},
                          {"disabled", false},
                          {"id", id()},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"name", "Add a time field"},
                          {"type", "add_date_field_processor"}};
}

TimeAdd::TimeAdd(FromStored, JsonObject stored) : Node(checked_time_add(std::move(stored))) {}

std::optional<CommandEntry> TimeAdd::command_entry() const {
  CommandEntry entry{"addTimeField", {}};
  // Both constructors make sure that dateFieldName is present, so the command has a field to name.
  entry.add("field", field_or(document(), "dateFieldName"));
  return entry;
}

void register_time_add_kind(NodeKindTable& table) {
  table.add(NodeKind{
      .class_name = "TimeAdd",
      .help = "add a field holding the processing time",
      .parameters = {{"field", Json("created_at")}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        return std::make_shared<TimeAdd>(text_argument("TimeAdd", arguments, "field"));
      },
      .rebuilds = {"add_date_field_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr { return std::make_shared<TimeAdd>(FromStored{}, stored); }});
}

}  // namespace brontel::pipeline

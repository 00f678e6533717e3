/*
 * Builds the node that shifts time values by whole hours and registers it for scripts and
 * rebuilding. Scripts give one signed number, but the document holds a size in "hours" and a
 * direction in "add". The constructor splits the number and add_hours() joins it again for the
 * command, so the two must change together.
 */
#include "pipeline/nodes/time_adjust.h"

#include <cstdint>

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

JsonObject checked_time_adjust(JsonObject stored) {
  required_field(stored, "id");
  // hours must be a number because add_hours() may have to negate it; text such as "3" is refused
  // here rather than failing later.
  const Json& hours = required_field(stored, "hours");
  if (!hours.is_number())
    throw InvalidValue("Invalid node_dict, 'hours' must be a number, not " + to_py_literal(hours));
  return stored;
}

Json negated(const Json& number) {
  // An int64 stays an integer, so 8 gives -8. INT64_MIN has no positive counterpart in 64 bits and
  // an unsigned value's negative may not fit either, so both become doubles.
  if (number.is_int64() && number.get_int64() != INT64_MIN) return -number.get_int64();
  if (number.is_int64()) return -static_cast<double>(number.get_int64());
  if (number.is_uint64()) return -static_cast<double>(number.get_uint64());
  return -number.to_number<double>();
}

}  // namespace

TimeAdjust::TimeAdjust(std::int64_t add_hours, std::optional<JsonArray> data_types, std::string name) {
  // This check must come before the document is built, since -add_hours would overflow for this
  // one value.
  if (add_hours == INT64_MIN) throw InvalidValue("addHours out of range");
  // For example, -8 is stored as add false with hours 8, and 8 as add true with hours 8. Zero is
  // stored as add false with hours 0, which reads back as 0.
  document() = JsonObject{{"add", add_hours > 0},
                          {"dataTypes", data_types ? std::move(*data_types) : JsonArray{"now"}},
                          {"disabled", false},
                          {"hours", add_hours > 0 ? add_hours : -add_hours},
                          {"id", id()},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"name", std::move(name)},
                          {"type", "date_processor"}};
}

TimeAdjust::TimeAdjust(FromStored, JsonObject stored) : Node(checked_time_adjust(std::move(stored))) {}

Json TimeAdjust::add_hours() const {
  // at() relies on both constructors having put hours in the document.
  const Json& hours = document().at("hours");
  const Json* add = document().if_contains("add");
  // A missing or falsy "add" means a shift back: a stored node with hours 3 and no "add" gives -3.
  return add != nullptr && py_truthy(*add) ? hours : negated(hours);
}

std::optional<CommandEntry> TimeAdjust::command_entry() const {
  CommandEntry entry{"adjust_time", {}};
  entry.add("addHours", add_hours())
      .add("t", field_or(document(), "dataTypes", JsonArray{"now"}))
      .add("name", field_or(document(), "name", "Time Adjust"));
  return entry;
}

void register_time_adjust_kind(NodeKindTable& table) {
  table.add(NodeKind{.class_name = "TimeAdjust",
                     .help = "shift time values by whole hours",
                     .parameters = {{"addHours", Json(0)}, {"t", Json(nullptr)}, {"name", Json("Time Adjust")}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       const std::string call = "TimeAdjust";
                       // Null and an empty list differ: null lets the constructor choose ["now"],
                       // while an empty list is kept as given.
                       const Json& types = arguments.at("t");
                       return std::make_shared<TimeAdjust>(
                           integer_argument(call, arguments, "addHours"),
                           types.is_null() ? std::nullopt
                                           : std::optional<JsonArray>(list_argument(call, arguments, "t")),
                           text_argument(call, arguments, "name"));
                     },
                     .rebuilds = {"date_processor"},
                     .rebuild = [](const JsonObject& stored) -> NodePtr {
                       return std::make_shared<TimeAdjust>(FromStored{}, stored);
                     }});
}

}  // namespace brontel::pipeline

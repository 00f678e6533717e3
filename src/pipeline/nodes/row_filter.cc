/*
 * Builds the node that keeps or drops records by a JavaScript expression, and registers its kind
 * for scripts. A new node writes its settings into its JSON document, and the accessors and the
 * command entry read them back from there, so the document is the state to keep right. The retain
 * or discard choice is stored under "action", while the command calls it rowFilterType.
 */
#include "pipeline/nodes/row_filter.h"

#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {

RowFilter::RowFilter(std::string expression, std::string row_filter_type, std::string name) {
  document() = JsonObject{{"id", id()},
                          {"action", std::move(row_filter_type)},
                          {"catalog", "processor"},
                          {"elementType", "Node"},
                          {"expression", std::move(expression)},
                          {"name", std::move(name)},
                          {"type", "row_filter_processor"}};
}

// Takes over the stored document as it is; one without an action is read as "retain" by
// row_filter_type().
RowFilter::RowFilter(FromStored, JsonObject stored) : Node(std::move(stored)) {}

std::optional<CommandEntry> RowFilter::command_entry() const {
  CommandEntry entry{"rowFilter", {}};
  entry.add_value("expression", Json(expression())).add("rowFilterType", Json(row_filter_type()));
  return entry;
}

void register_row_filter_kind(NodeKindTable& table) {
  // Stored row filters are rebuilt by the Filter row, which tells the two apart.
  table.add(NodeKind{.class_name = "RowFilter",
                     .help = "keep (retain) or drop (discard) the records for which a JavaScript expression holds",
                     .parameters = {{"expression", std::nullopt},
                                    {"row_filter_type", Json("retain")},
                                    id_parameter(),
                                    {"name", Json("Row Filter")}},
                     .construct = [](const Arguments& arguments) -> NodePtr {
                       const std::string call = "RowFilter";
                       // The constructor takes no id and fills in the node's own, so an id
                       // argument can be applied only to the finished node.
                       return with_id_argument(
                           std::make_shared<RowFilter>(text_argument(call, arguments, "expression"),
                                                       text_argument(call, arguments, "row_filter_type"),
                                                       text_argument(call, arguments, "name")),
                           arguments);
                     }});
}

}  // namespace brontel::pipeline

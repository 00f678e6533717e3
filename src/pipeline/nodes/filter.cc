/*
 * Moves a filter condition between three forms: the bare names a user writes, the expression with
 * "record." prefixes kept in the document, and a JavaScript body. A new filter prefixes its query
 * once, in the constructor. A stored expression is stripped and then prefixed again, and counts as
 * a condition only if that gives the same text. The rebuild uses this result, the stored type and
 * the keys present to choose between Filter and RowFilter. The JavaScript body is made from the
 * bare query, not from the stored expression.
 */
#include "pipeline/nodes/filter.h"

#include <vector>

#include "core/py_literal.h"
#include "core/regex.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/nodes/row_filter.h"

namespace brontel::pipeline {
namespace {

// A field name: a whole word that touches no quote.
const Regex& field_name_pattern() {
  // The word boundaries force whole words; without them the quote tests would still let "al"
  // inside 'male' match. In sex == 'male' only sex is found. The static is compiled once, on first
  // use.
  static const Regex pattern(R"re((?<!['\"])(\b[a-zA-Z_][a-zA-Z0-9_]*\b)(?!['\"]))re");
  return pattern;
}

// A field name with the prefix that record_prefixed gave it.
const Regex& prefixed_name_pattern() {
  static const Regex pattern(R"re((?<!['\"])\brecord\.([a-zA-Z_][a-zA-Z0-9_]*\b)(?!['\"]))re");
  return pattern;
}

// The two templates differ only in which branch returns the record, so the same condition text
// fits both.
constexpr std::string_view kKeepScript = "\n    if (%s) {\n        return record;\n    }\n    return null;\n        ";
constexpr std::string_view kDeleteScript = "\n    if (%s) {\n        return null;\n    }\n    return record;\n        ";

// to_js renders names with dots as one name; double-quoted texts stay as they are.
std::string js_condition(std::string_view query) {
  static const Regex quoted("\"([^\"]*)\"");
  static const Regex dotted_name(R"re([a-zA-Z_][\.a-zA-Z0-9_]*)re");
  static const Regex empty_quotes("\"\"");
  std::vector<std::string> texts;
  // Double-quoted texts are taken out, quotes included, so that the next step cannot prefix words
  // inside them. For example, name == "Tom" becomes name == "" with "Tom" set aside.
  const std::string protected_query = quoted.replace_all(query, [&](const Regex::Groups& groups) {
    texts.push_back(groups[0]);
    return std::string("\"\"");
  });
  // The dot belongs to the name pattern, so user.age becomes record.user.age with a single prefix.
  const std::string prefixed =
      dotted_name.replace_all(protected_query, [](const Regex::Groups& groups) { return "record." + groups[0]; });
  // Each text taken out, even an empty one, left one pair of quotes, so the n-th pair gets the
  // n-th text back. This relies on the replacement running from left to right.
  std::size_t next = 0;
  return empty_quotes.replace_all(
      prefixed, [&](const Regex::Groups& groups) { return next < texts.size() ? texts[next++] : groups[0]; });
}

// Whatever is not "discard" reads as "keep", a missing action included as long as its text is not
// that word.
std::string filter_type_of_action(const std::string& action) { return action == "discard" ? "delete" : "keep"; }

// A stored row filter made by Filter carries these keys; one made by RowFilter does not.
bool has_filter_keys(const JsonObject& stored) {
  // Only the presence of the keys counts, not their values.
  return stored.contains("concurrentNum") && stored.contains("isTransformed") && stored.contains("disabled");
}

// Shared by both rebuild paths, so they demand the same things: a text expression and an id. A
// name is not required.
std::string stored_expression(const JsonObject& stored) {
  const Json& expression = required_field(stored, "expression");
  if (!expression.is_string()) throw InvalidValue("Invalid node_dict, 'expression' must be a text");
  required_field(stored, "id");
  return std::string(expression.get_string());
}

NodePtr rebuild_row_filter(const JsonObject& stored) {
  const std::string expression = stored_expression(stored);
  if (has_filter_keys(stored)) {
    // Both conditions must hold. With the keys present, "record.id > 2" becomes a Filter with the
    // query "id > 2", while "id > 2" has no matching condition and falls through to RowFilter.
    if (auto query = condition_of(expression)) return std::make_shared<Filter>(FromStored{}, stored, *query);
  }
  return std::make_shared<RowFilter>(FromStored{}, stored);
}

// A "filter_processor" stays a Filter; an expression that no condition
// gives stands for itself.
NodePtr rebuild_filter_processor(const JsonObject& stored) {
  const std::string expression = stored_expression(stored);
  // Here "id > 2" is kept as the query itself, and the document keeps the stored expression.
  return std::make_shared<Filter>(FromStored{}, stored, condition_of(expression).value_or(expression));
}

}  // namespace

std::string record_prefixed(std::string_view condition) {
  // For "id > 2 && sex == 'male'" the result is "record.id > 2 && record.sex == 'male'"; the
  // number does not start like a name and the quoted word touches quotes.
  return field_name_pattern().replace_all(condition, [](const Regex::Groups& groups) { return "record." + groups[1]; });
}

std::optional<std::string> condition_of(std::string_view expression) {
  std::string condition =
      prefixed_name_pattern().replace_all(expression, [](const Regex::Groups& groups) { return groups[1]; });
  // Stripping alone would accept mixed input. "record.id > 2 && age < 9" strips to "id > 2 && age
  // < 9", which prefixes to a text with record.age, so there is no condition. An empty expression
  // passes and gives an empty condition, which is not the same as none.
  if (record_prefixed(condition) != expression) return std::nullopt;
  return condition;
}

const std::string& checked_filter_type(const std::string& filter_type) {
  if (filter_type != "keep" && filter_type != "delete") {
    throw InvalidValue("filterType must be 'keep' or 'delete', not " + py_str_repr(filter_type));
  }
  // Returns the argument itself, so the reference lives no longer than the caller's string.
  return filter_type;
}

Filter::Filter(std::string query, std::string filter_type, std::optional<std::string> name)
    : query_(std::move(query)), filter_type_(checked_filter_type(filter_type)) {
  // The members are set by now, so a bad filter type has already thrown. The query has been moved
  // from, which is why query_ is read below. "keep" is stored as "retain" and "delete" as
  // "discard".
  document() = JsonObject{{"action", filter_type_ == "keep" ? "retain" : "discard"},
                          {"expression", record_prefixed(query_)},
                          {"concurrentNum", 1},
                          {"type", "row_filter_processor"},
                          {"catalog", "processor"},
                          {"isTransformed", false},
                          {"id", id()},
                          {"name", name ? Json(*name) : Json(nullptr)},
                          {"elementType", "Node"},
                          {"disabled", false}};
}

Filter::Filter(FromStored, JsonObject stored, std::string query)
    : Node(std::move(stored)),
      query_(std::move(query)),
      filter_type_(filter_type_of_action(text_field(document(), "action"))) {}

std::string Filter::to_js() const {
  return fill_template(filter_type_ == "keep" ? kKeepScript : kDeleteScript, js_condition(query_));
}

std::optional<CommandEntry> Filter::command_entry() const {
  CommandEntry entry{"filter", {}};
  // The query and type come from the members, so the command shows bare names and "keep" or
  // "delete", not the stored wording.
  entry.add("query", Json(query_)).add("filterType", Json(filter_type_)).add("name", field_or(document(), "name"));
  return entry;
}

void register_filter_kind(NodeKindTable& table) {
  table.add(NodeKind{
      .class_name = "Filter",
      .help = "keep or delete the records that match a simple condition",
      .parameters = {{"f", std::nullopt}, {"filter_type", Json("keep")}, id_parameter(), {"name", Json(nullptr)}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        const std::string call = "Filter";
        return with_id_argument(
            std::make_shared<Filter>(text_argument(call, arguments, "f"), text_argument(call, arguments, "filter_type"),
                                     optional_text_argument(call, arguments, "name")),
            arguments);
      },
      .methods = {{.name = "to_js",
                   .call = [](Node& node, const Arguments&) -> Json { return Json(node_as<Filter>(node).to_js()); },
                   .help = "the filter as a JavaScript processor body"},
                  {.name = "to_declareScript",
                   .call = [](Node& node, const Arguments&) -> Json {
                     return Json(node_as<Filter>(node).to_declareScript());
                   },
                   .help = "the declare script of the filter (empty)"}},
      .rebuilds = {"row_filter_processor", "filter_processor"},
      .rebuild = [](const JsonObject& stored) -> NodePtr {
        // Of the two types registered above, "filter_processor" always gives a Filter; the other
        // may give a RowFilter, although this is the Filter kind.
        return text_field(stored, "type") == "filter_processor" ? rebuild_filter_processor(stored)
                                                                : rebuild_row_filter(stored);
      }});
}

}  // namespace brontel::pipeline

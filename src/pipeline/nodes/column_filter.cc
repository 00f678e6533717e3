/*
 * Makes a node that keeps or deletes listed record fields by means of a generated JavaScript
 * processor. Only the script is stored, so the two templates work in both directions:
 * column_script fills the field list into one of them, and recognise matches a stored script
 * against them to get the list back. field_list_literal and field_list_of must therefore stay
 * exact counterparts, and a change to a template body means that scripts stored with the former
 * text are no longer recognised.
 */
#include "pipeline/nodes/column_filter.h"

#include <cstdint>

#include "core/py_literal.h"
#include "core/text.h"
#include "core/script_errors.h"
#include "pipeline/nodes/filter.h"
#include "pipeline/nodes/js.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

constexpr std::string_view kKeepBody =
    "\n        keepFields = %s;\n        newRecord = {};\n        for (i in keepFields) {\n"
    "            newRecord[keepFields[i]] = record[keepFields[i]];\n        }\n        return newRecord;\n        ";
constexpr std::string_view kDeleteBody =
    "\n    deleteFields = %s;\n    newRecord = record;\n    for (i in deleteFields) {\n"
    "        delete(newRecord[deleteFields[i]]);\n    }\n    return newRecord;\n    ";

std::string field_list_literal(const std::vector<std::string>& fields) {
  JsonArray list;
  for (const std::string& field : fields) list.emplace_back(field);
  return to_py_literal(list);
}

// One quoted text of a list literal at `pos`, with the escapes that repr writes.
std::optional<std::string> read_quoted(std::string_view text, std::size_t& pos) {
  // On success pos ends just past the closing quote, where the caller goes on reading. After a
  // failure pos may stand anywhere inside the text.
  if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '"')) return std::nullopt;
  const char quote = text[pos++];
  std::string out;
  while (pos < text.size() && text[pos] != quote) {
    if (text[pos] != '\\') {
      out += text[pos++];
      continue;
    }
    if (++pos >= text.size()) return std::nullopt;
    const char escape = text[pos++];
    // The number of hex digits that follow the escape; 0 marks a one-character escape. For \xe9
    // the two digits give 14 * 16 + 9 = 233, which is appended as the UTF-8 form of U+00E9.
    const std::size_t digits = escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
    if (digits > 0) {
      if (pos + digits > text.size()) return std::nullopt;
      std::uint32_t code = 0;
      for (std::size_t i = 0; i < digits; ++i) {
        const char digit = text[pos++];
        const int value = digit >= '0' && digit <= '9'   ? digit - '0'
                          : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                                                         : -1;
        if (value < 0) return std::nullopt;
        code = code * 16 + static_cast<std::uint32_t>(value);
      }
      // Unicode ends at 0x10FFFF, but eight digits after \U can express more.
      if (code > 0x10FFFF) return std::nullopt;
      append_utf8(out, code);
    } else if (escape == 'n') {
      out += '\n';
    } else if (escape == 'r') {
      out += '\r';
    } else if (escape == 't') {
      out += '\t';
    } else {
      out += escape;  // \\ \' \"
    }
  }
  // The text ran out before the closing quote.
  if (pos >= text.size()) return std::nullopt;
  ++pos;
  return out;
}

// The field names of a list literal that field_list_literal wrote; none for any other text.
std::optional<std::vector<std::string>> field_list_of(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '[' || literal.back() != ']') return std::nullopt;
  std::vector<std::string> fields;
  std::size_t pos = 1;
  // In ['a', 'b'] the closing bracket is at index 9. The first name is read from 1 to 4, the
  // separator moves pos to 6, and the second name ends at 9, which stops the loop. An empty list
  // never enters it.
  while (pos < literal.size() - 1) {
    if (!fields.empty()) {
      if (literal.substr(pos, 2) != ", ") return std::nullopt;
      pos += 2;
    }
    auto field = read_quoted(literal, pos);
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
  }
  // Writing the names again and comparing catches what the reader tolerates, such as an unknown
  // escape or other quotes. A list passes only if making the node anew would give the same
  // literal.
  if (field_list_literal(fields) != literal) return std::nullopt;
  return fields;
}

std::vector<std::string> field_names(const std::string& call, const JsonArray& list) {
  std::vector<std::string> fields;
  for (const Json& field : list) {
    if (!field.is_string()) throw WrongType(call + "() takes a list of field names, not " + to_py_literal(list));
    fields.emplace_back(field.get_string());
  }
  return fields;
}

}  // namespace

std::string column_script(const std::vector<std::string>& fields, const std::string& filter_type) {
  // Any type other than "keep" selects the delete template, so the type has to be validated
  // beforehand, as the constructor does.
  return with_js_header(fill_template(filter_type == "keep" ? kKeepBody : kDeleteBody, field_list_literal(fields)));
}

ColumnFilter::ColumnFilter(std::vector<std::string> fields, std::string filter_type, std::string name)
    : fields_(std::move(fields)), filter_type_(checked_filter_type(filter_type)) {
  // Only keep needs a field, as it would otherwise produce empty records. An empty delete list is
  // accepted and leaves records as they are.
  if (filter_type_ == "keep" && fields_.empty()) {
    throw InvalidValue("filter_columns needs at least one field to keep");
  }
  // Reads the member fields_, because the parameter fields has already been moved from.
  document() = js_processor_document(id(), name, column_script(fields_, filter_type_), "");
}

// Takes the stored document unchanged: the script is not generated again, and the fields and type
// must be those read from it.
ColumnFilter::ColumnFilter(FromStored, JsonObject stored, std::vector<std::string> fields, std::string filter_type)
    : Node(std::move(stored)), fields_(std::move(fields)), filter_type_(std::move(filter_type)) {}

NodePtr ColumnFilter::recognise(const JsonObject& stored) {
  // Generated nodes have an empty declareScript, so a stored node with text there was not made by
  // this class. Null tells the caller that the document is no column filter.
  if (!text_field(stored, "declareScript").empty()) return nullptr;
  const std::optional<std::string> body = without_js_header(text_field(stored, "script"));
  if (!body) return nullptr;
  for (const char* filter_type : {"keep", "delete"}) {
    const std::optional<std::string> list =
        template_value(std::string_view(filter_type) == "keep" ? kKeepBody : kDeleteBody, *body);
    if (!list) continue;
    // Once a template fits, its list decides: if the list cannot be read back exactly, the other
    // template is not tried.
    std::optional<std::vector<std::string>> fields = field_list_of(*list);
    // A keep list with no field is no column filter that could be made again.
    if (!fields || (fields->empty() && std::string_view(filter_type) == "keep")) return nullptr;
    return std::make_shared<ColumnFilter>(FromStored{}, stored, std::move(*fields), filter_type);
  }
  return nullptr;
}

std::optional<CommandEntry> ColumnFilter::command_entry() const {
  JsonArray query;
  for (const std::string& field : fields_) query.emplace_back(field);
  CommandEntry entry{"filter_columns", {}};
  // The name is read from the document rather than from a member, so a node rebuilt from storage
  // reports its stored name.
  entry.add("query", std::move(query)).add("filterType", Json(filter_type_)).add("name", field_or(document(), "name"));
  return entry;
}

void register_column_filter_kind(NodeKindTable& table) {
  // Stored column filters are JavaScript processors: the Js row rebuilds them.
  table.add(NodeKind{
      .class_name = "ColumnFilter",
      .bases = {"Filter"},
      .help = "keep or delete the listed fields of every record",
      .parameters =
          {{"f", std::nullopt}, {"filter_type", Json("keep")}, id_parameter(), {"name", Json("Column Filter")}},
      .construct = [](const Arguments& arguments) -> NodePtr {
        // Passed to the argument helpers; field_names puts it at the start of its error message,
        // as in "ColumnFilter() takes a list of field names".
        const std::string call = "ColumnFilter";
        return with_id_argument(std::make_shared<ColumnFilter>(field_names(call, list_argument(call, arguments, "f")),
                                                               text_argument(call, arguments, "filter_type"),
                                                               text_argument(call, arguments, "name")),
                                arguments);
      }});
}

}  // namespace brontel::pipeline

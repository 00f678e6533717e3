/*
 * Reads bound script arguments into C++ values and fills or matches text templates with one slot.
 * The typed readers share one lookup that throws KeyNotFound for an absent name, so they rely on
 * bind_arguments having filled in the defaults. A value of the wrong kind ends in one shared
 * WrongType message.
 */
#include "pipeline/nodes/processor_support.h"

#include "core/py_literal.h"
#include "core/script_errors.h"

namespace brontel::pipeline {
namespace {

const Json& argument(const Arguments& arguments, std::string_view name) {
  const Json* value = arguments.if_contains(name);
  if (value == nullptr) throw KeyNotFound(std::string(name));
  return *value;
}

[[noreturn]] void wrong_kind(const std::string& call, std::string_view name, std::string_view expected,
                             const Json& value) {
  throw WrongType(call + "() argument " + py_str_repr(name) + " must be " + std::string(expected) + ", not " +
                  to_py_literal(value));
}

}  // namespace

JsonObject script_node_attrs() {
  return JsonObject{
      {"accessNodeProcessId", ""}, {"connectionType", "source_and_target"}, {"position", JsonArray{0, 0}}};
}

std::string fill_template(std::string_view pattern, std::string_view value) {
  // The first "%s" is the slot; template_value must look for it the same way to undo a filling.
  const std::size_t slot = pattern.find("%s");
  std::string out(pattern.substr(0, slot));
  out += value;
  out += pattern.substr(slot + 2);
  return out;
}

std::optional<std::string> template_value(std::string_view pattern, std::string_view text) {
  const std::size_t slot = pattern.find("%s");
  const std::string_view before = pattern.substr(0, slot);
  const std::string_view after = pattern.substr(slot + 2);
  // The length test stops the two ends from overlapping: for the pattern "ab%sba", the text "aba"
  // starts with "ab" and ends with "ba" but is shorter than 4, so it is no filling. "abba" is one,
  // with an empty value.
  if (text.size() < before.size() + after.size() || !text.starts_with(before) || !text.ends_with(after)) {
    return std::nullopt;
  }
  return std::string(text.substr(before.size(), text.size() - before.size() - after.size()));
}

std::string text_argument(const std::string& call, const Arguments& arguments, std::string_view name) {
  const Json& value = argument(arguments, name);
  if (!value.is_string()) wrong_kind(call, name, "a text", value);
  return std::string(value.get_string());
}

std::optional<std::string> optional_text_argument(const std::string& call, const Arguments& arguments,
                                                  std::string_view name) {
  // Null has to be caught here, because text_argument rejects it as not a text.
  if (argument(arguments, name).is_null()) return std::nullopt;
  return text_argument(call, arguments, name);
}

std::int64_t integer_argument(const std::string& call, const Arguments& arguments, std::string_view name) {
  const Json& value = argument(arguments, name);
  if (value.is_int64()) return value.get_int64();
  // An unsigned value converts only while it fits in the signed range. Larger ones fall through to
  // the error, as does a number held as a double, such as 3.0.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value.get_uint64());
  }
  wrong_kind(call, name, "an integer", value);
}

JsonArray list_argument(const std::string& call, const Arguments& arguments, std::string_view name) {
  const Json& value = argument(arguments, name);
  if (value.is_null()) return {};
  if (!value.is_array()) wrong_kind(call, name, "a list", value);
  return value.get_array();
}

bool flag_argument(const Arguments& arguments, std::string_view name) { return py_truthy(argument(arguments, name)); }

NodePtr with_id_argument(NodePtr node, const Arguments& arguments) {
  const Json* id = arguments.if_contains("id");
  // An absent or null id leaves the node the id it already has; other values are turned into text
  // rather than rejected.
  if (id != nullptr && !id->is_null()) node->set_id(to_py_str(*id));
  return node;
}

Parameter id_parameter() { return {"id", Json(nullptr)}; }

}  // namespace brontel::pipeline

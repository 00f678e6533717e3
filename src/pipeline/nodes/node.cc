/*
 * Gives nodes their identity, prints the stage call that makes a node in three forms, and reads
 * fields of stored JSON. The id lives both in id_ and, when the document has one, under its "id";
 * the constructor and set_id keep the two in step for text ids.
 */
#include "pipeline/nodes/node.h"

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "core/uuid.h"

namespace brontel::pipeline {

std::string CommandEntry::text() const {
  std::string out = call + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ", ";
    if (!arguments[i].positional) out += arguments[i].name + "=";
    out += to_py_str(arguments[i].value);
  }
  return out + ")";
}

JsonArray CommandEntry::to_list() const {
  JsonArray list{Json(call)};
  for (const Argument& argument : arguments) {
    list.emplace_back(argument.positional ? to_py_str(argument.value) : argument.name + "=" + to_py_str(argument.value));
  }
  return list;
}

// The arguments are keyed by name, so positional ones are named here too, and a repeated name
// keeps its last value.
std::string CommandEntry::lookup_text() const {
  JsonObject named;
  for (const Argument& argument : arguments) named[argument.name] = argument.value;
  return call + "=" + to_py_literal(named);
}

Node::Node() : id_(uuid4()) {}

Node::Node(JsonObject document) : document_(std::move(document)) {
  // An "id" that is not a text, such as 5, counts as missing: the node gets a random id.
  const Json* id = document_.if_contains("id");
  id_ = id != nullptr && id->is_string() ? std::string(id->get_string()) : uuid4();
}

void Node::set_id(std::string id) {
  // Only an existing "id" is overwritten; a document without one does not gain it. The copy comes
  // before the move below empties `id`.
  if (Json* stored = document_.if_contains("id")) *stored = id;
  id_ = std::move(id);
}

std::string Node::kind() const { return ascii_lower(class_name()); }

std::string Node::json_type() const { return text_field(document_, "type"); }

const Json* find_field(const JsonObject& document, std::string_view key) { return document.if_contains(key); }

// A null stored under the key is returned as null; the fallback stands in only for an absent key.
Json field_or(const JsonObject& document, std::string_view key, Json fallback) {
  const Json* value = document.if_contains(key);
  return value != nullptr ? *value : fallback;
}

const Json& required_field(const JsonObject& document, std::string_view key) {
  const Json* value = document.if_contains(key);
  if (value == nullptr) throw KeyNotFound(std::string(key));
  return *value;
}

std::string text_field(const JsonObject& document, std::string_view key, std::string fallback) {
  const Json* value = document.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : fallback;
}

}  // namespace brontel::pipeline

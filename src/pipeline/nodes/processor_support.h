#pragma once
// What the processor node kinds share: the tag of the constructors that
// adopt a stored document, the script templates with one "%s", and reading
// script arguments into typed values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {

// Selects a kind's constructor that adopts a stored document as it is.
struct FromStored {
  explicit FromStored() = default;
};

// The "attrs" object of the script processors (js, python).
JsonObject script_node_attrs();

// `pattern` with its one "%s" replaced by `value`.
std::string fill_template(std::string_view pattern, std::string_view value);
// The value that `pattern` (one "%s") was filled with to give `text`; none
// when `text` is not such a filling.
std::optional<std::string> template_value(std::string_view pattern, std::string_view text);

// Script arguments as typed values. WrongType naming the call and the
// parameter for a value of another kind.
std::string text_argument(const std::string& call, const Arguments& arguments, std::string_view name);
// None reads as none.
std::optional<std::string> optional_text_argument(const std::string& call, const Arguments& arguments,
                                                  std::string_view name);
std::int64_t integer_argument(const std::string& call, const Arguments& arguments, std::string_view name);
// A list (None reads as an empty one).
JsonArray list_argument(const std::string& call, const Arguments& arguments, std::string_view name);
// Python's truth of the value.
bool flag_argument(const Arguments& arguments, std::string_view name);

// The node, given the script's "id" argument when it holds one.
NodePtr with_id_argument(NodePtr node, const Arguments& arguments);

// The node as the class a method belongs to; WrongType when it is not one.
template <class Kind>
Kind& node_as(Node& node) {
  auto* kind = dynamic_cast<Kind*>(&node);
  if (kind == nullptr) throw WrongType("the method does not apply to a " + node.class_name() + " node");
  return *kind;
}

// An `id` parameter that defaults to None (a fresh id).
Parameter id_parameter();

}  // namespace brontel::pipeline

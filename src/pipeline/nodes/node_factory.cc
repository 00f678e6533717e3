/*
 * Turns a stored node document back into a node object by looking its type up among the registered
 * kinds and calling that kind's rebuild function.
 */
#include "pipeline/nodes/node_factory.h"

#include "core/py_literal.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {

NodePtr get_node_instance(const Json& stored) {
  const Json* type = stored.is_object() ? stored.get_object().if_contains("type") : nullptr;
  if (type == nullptr || type->is_null()) throw InvalidValue("Invalid node_dict");
  // A type that is not a string, such as 5, ends as "not supported".
  const NodeKind* kind = type->is_string() ? node_kinds().by_type(type->get_string()) : nullptr;
  if (kind == nullptr || !kind->rebuild) throw InvalidValue("Node type " + to_py_str(*type) + " not supported");
  return kind->rebuild(stored.get_object());
}

}  // namespace brontel::pipeline

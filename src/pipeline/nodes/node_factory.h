#pragma once
// Rebuilds any stored node from its JSON by the node's "type". Each node
// kind that can be rebuilt registers its maker once, at start-up, from its
// own unit (see register_node_kinds).
#include <functional>
#include <string>

#include "core/json_text.h"
#include "pipeline/nodes/node.h"

namespace brontel::pipeline {

using NodeMaker = std::function<NodePtr(const Json& stored)>;

// Later registrations of the same type replace earlier ones.
void register_node_kind(const std::string& type, NodeMaker maker);

// The node for a stored node JSON. InvalidValue "Invalid node_dict" when it
// has no "type" (absent or null), "Node type {} not supported" for a type
// no kind registered; a maker's own errors pass through.
NodePtr get_node_instance(const Json& stored);

}  // namespace brontel::pipeline

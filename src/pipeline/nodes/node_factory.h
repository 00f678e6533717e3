#pragma once
// Rebuilds any stored node from its JSON by the node's "type", through the
// table of node kinds.
#include "core/json_text.h"
#include "pipeline/nodes/node.h"

namespace brontel::pipeline {

// The node for a stored node JSON, its document adopted as it is.
// InvalidValue "Invalid node_dict" when it has no "type" (absent or null),
// "Node type {} not supported" for a type no kind rebuilds; a kind's own
// errors pass through.
NodePtr get_node_instance(const Json& stored);

}  // namespace brontel::pipeline

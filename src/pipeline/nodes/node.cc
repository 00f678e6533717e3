#include "pipeline/nodes/node.h"

#include "core/uuid.h"

namespace brontel::pipeline {

Node::Node() : id_(uuid4()) {}

}  // namespace brontel::pipeline

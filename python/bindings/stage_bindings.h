#pragma once
// The pipeline's processing stages, lookup and merge as scripts call them:
// parameter names and defaults, both spellings, Python functions turned
// into their source text, and the stage keywords of union and lookup.
#include <pybind11/pybind11.h>

#include "flow/pipeline.h"

namespace brontel::bindings {

// A connection variable, a node, or a "connection(.table)" text given to
// `call` as `parameter`; anything else is a TypeError naming both.
flow::Endpoint endpoint_of(pybind11::handle value, const char* call, const char* parameter);

void bind_stages(pybind11::class_<flow::Pipeline, flow::PipelinePtr>& pipeline_class);

}  // namespace brontel::bindings

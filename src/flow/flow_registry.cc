#include "flow/pipeline.h"

namespace brontel::flow {

void FlowRegistry::enter(const std::string& name, PipelinePtr flow) {
  const std::lock_guard lock(mutex_);
  flows_[name] = std::move(flow);
}

PipelinePtr FlowRegistry::find(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = flows_.find(name);
  return found == flows_.end() ? nullptr : found->second;
}

std::vector<std::pair<std::string, PipelinePtr>> FlowRegistry::all() const {
  const std::lock_guard lock(mutex_);
  return {flows_.begin(), flows_.end()};
}

FlowRegistry& flows() {
  static FlowRegistry registry;
  return registry;
}

}  // namespace brontel::flow

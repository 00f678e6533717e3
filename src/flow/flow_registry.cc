#include "flow/pipeline.h"

#include <utility>

#include "core/thread_pool.h"

namespace brontel::flow {

void FlowRegistry::enter(const std::string& name, PipelinePtr flow) {
  PipelinePtr replaced;
  {
    const std::lock_guard lock(mutex_);
    replaced = std::exchange(flows_[name], std::move(flow));
  }
  // A replaced flow may hold a large graph: the caller does not wait for it to go.
  release_in_background(std::move(replaced));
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

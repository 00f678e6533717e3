#include "flow/pipeline.h"

#include <utility>

namespace brontel::flow {

void FlowRegistry::enter(const std::string& name, PipelinePtr flow) {
  PipelinePtr replaced;
  {
    const std::lock_guard lock(mutex_);
    replaced = std::exchange(flows_[name], std::move(flow));
  }
  // The replaced flow goes here, outside the lock. (Released on another
  // thread it was slower: the two threads then contend for the allocator.)
  replaced.reset();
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

#pragma once
// The rule tables of tasks and connection nodes, held as data: one
// definition each, looked up by job type and node kind.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datasource/config_check.h"

namespace brontel::pipeline {

using RuleTablePtr = std::shared_ptr<const datasource::RuleTable>;

// "migrate" → MIGRATE, "sync" → SYNC; null for any other text.
RuleTablePtr job_config(std::string_view job_type);
// "source" → NODE_SOURCE, "sink" → NODE_TARGET.
RuleTablePtr node_config(std::string_view kind);
// "source" → NODE_SOURCE_SYNC, "sink" → NODE_TARGET_SYNC, "merge" → MERGE_NODE.
RuleTablePtr node_config_sync(std::string_view kind);

// Every table by the name scripts know it under (MIGRATE, SYNC, NODE_SOURCE,
// ..., and the nested ones), in a fixed order.
const std::vector<std::pair<std::string, RuleTablePtr>>& named_settings_tables();

}  // namespace brontel::pipeline

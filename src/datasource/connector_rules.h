#pragma once
// The rule tables of a connection record: the connection-level table and,
// for a few connectors, the table of their settings in each mode.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datasource/config_check.h"

namespace brontel::datasource {

using RuleTablePtr = std::shared_ptr<const RuleTable>;

// DATASOURCE_CONFIG.
RuleTablePtr datasource_rules();

// The table of a connector's settings: `connector` is the lower-cased
// database type, `mode` "uri" or "form". Null when the connector has no
// tables; `has_connector_rules` tells those apart from a connector without a table
// for that mode.
RuleTablePtr connector_rules(std::string_view connector, std::string_view mode);
bool has_connector_rules(std::string_view connector);

// (connector, mode, table) for every connector table, in a fixed order.
struct ConnectorRules {
  std::string connector;
  std::string mode;
  RuleTablePtr rules;
};
const std::vector<ConnectorRules>& all_connector_rules();

}  // namespace brontel::datasource

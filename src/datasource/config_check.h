#pragma once
// The one validator every settings object passes before it is sent: a rule
// table says, key by key, the value's type, whether it must be present, its
// default, the permitted values, a pattern and nested rules. The checker
// builds a new object (it never changes the one it is given); callers merge
// the result into their own settings.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/regex.h"

namespace brontel::datasource {

// The types follow the scripting language's instances: a boolean passes an
// integer rule, an integer does not pass a boolean rule.
enum class RuleType { kText, kInteger, kBoolean, kList, kMap };

// "<class 'str'>" and so on, as the scripting language shows the class.
std::string python_class_text(RuleType type);

struct Rule;
using RuleTable = std::vector<std::pair<std::string, Rule>>;

struct Rule {
  RuleType type = RuleType::kText;
  bool require = false;
  std::optional<Json> default_value;
  std::optional<JsonArray> options;
  std::optional<std::string> pattern;  // matched at the start of a text
  std::shared_ptr<const Regex> compiled_pattern;
  std::shared_ptr<const RuleTable> nested;
  std::string description;  // for readers of the table only

  // Chained setters, so that tables read as data.
  Rule required() const;
  Rule with_default(Json value) const;
  Rule one_of(JsonArray values) const;
  Rule matching(std::string regex) const;
  Rule with_nested(RuleTable table) const;
  Rule described(std::string text) const;
};

Rule text_rule();
Rule integer_rule();
Rule boolean_rule();
Rule list_rule();
Rule map_rule();

class ConfigCheck {
 public:
  ConfigCheck(JsonObject config, std::shared_ptr<const RuleTable> rules, bool keep_extra = false);

  // The checked object. Throws RuleViolation ("type of `{key}` must
  // `<class 'int'>`", "`{key}` must in [...]", "Regular expression
  // mismatch") when a value breaks its rule.
  JsonObject checked_config() const;

 private:
  JsonObject config_;
  std::shared_ptr<const RuleTable> rules_;
  bool keep_extra_;
};

// Checks `config` and merges the result into it key by key; on a rule
// violation `config` is left exactly as it was.
void check_and_merge(JsonObject& config, const std::shared_ptr<const RuleTable>& rules, bool keep_extra);

}  // namespace brontel::datasource

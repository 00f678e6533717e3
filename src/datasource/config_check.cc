/*
 * Settings are checked against a table of rules, and a new object is built from the values that
 * pass. Each setter returns a changed copy of its rule, which lets tables be written as chains.
 * For each rule in table order, check picks a starting value, tests its type, options and pattern,
 * and goes into nested rules through nested_result, which calls check again. The first broken rule
 * throws RuleViolation, so a caller gets a whole result or none.
 */
#include "datasource/config_check.h"

#include <algorithm>

#include "core/py_literal.h"
#include "core/script_errors.h"

namespace brontel::datasource {

std::string python_class_text(RuleType type) {
  switch (type) {
    case RuleType::kText:
      return "<class 'str'>";
    case RuleType::kInteger:
      return "<class 'int'>";
    case RuleType::kBoolean:
      return "<class 'bool'>";
    case RuleType::kList:
      return "<class 'list'>";
    case RuleType::kMap:
      return "<class 'dict'>";
  }
  return "<class 'object'>";
}

Rule Rule::required() const {
  Rule rule = *this;
  rule.require = true;
  return rule;
}

Rule Rule::with_default(Json value) const {
  Rule rule = *this;
  rule.default_value = std::move(value);
  return rule;
}

Rule Rule::one_of(JsonArray values) const {
  Rule rule = *this;
  rule.options = std::move(values);
  return rule;
}

Rule Rule::matching(std::string regex) const {
  Rule rule = *this;
  // Compiled before the text is moved away on the next line; later copies of the rule share this
  // one compiled object.
  rule.compiled_pattern = std::make_shared<const Regex>(regex);
  rule.pattern = std::move(regex);
  return rule;
}

Rule Rule::with_nested(RuleTable table) const {
  Rule rule = *this;
  // The setters copy the whole rule, so the nested table is shared and immutable rather than
  // copied each time.
  rule.nested = std::make_shared<const RuleTable>(std::move(table));
  return rule;
}

Rule Rule::described(std::string text) const {
  Rule rule = *this;
  rule.description = std::move(text);
  return rule;
}

namespace {

Rule rule_of(RuleType type) {
  Rule rule;
  rule.type = type;
  return rule;
}

bool has_type(const Json& value, RuleType type) {
  switch (type) {
    case RuleType::kText:
      return value.is_string();
    case RuleType::kInteger:
      return value.is_int64() || value.is_uint64() || value.is_bool();
    case RuleType::kBoolean:
      return value.is_bool();
    case RuleType::kList:
      return value.is_array();
    case RuleType::kMap:
      return value.is_object();
  }
  return false;
}

// The value a key starts its turn with, or none when it fails the presence test.
std::optional<Json> present_value(const Json* given, const Rule& rule) {
  if (!rule.require) {
    // An optional key with a falsy value counts as absent, and its default is not consulted; only
    // required rules reach the defaults below.
    if (given != nullptr && py_truthy(*given)) return *given;
    return std::nullopt;
  }
  if (given != nullptr && !given->is_null()) return *given;
  // Each use gets its own copy of the default.
  if (rule.default_value && !rule.default_value->is_null()) return *rule.default_value;
  if (rule.nested) {
    // Starting from an empty map lets nested_result still run the nested table, so the defaults of
    // its required keys appear in the result.
    if (rule.type == RuleType::kMap) return JsonObject();
    if (rule.type == RuleType::kList) return JsonArray();
  }
  return std::nullopt;
}

bool matches_at_start(const Json& value, const Rule& rule) {
  // Patterns apply to text only: a value of another type counts as a mismatch, even when it passed
  // its own type rule.
  if (!value.is_string()) return false;
  const std::string_view text(value.get_string());
  if (rule.compiled_pattern) return rule.compiled_pattern->match(text).has_value();
  return Regex(*rule.pattern).match(text).has_value();
}

JsonObject check(const JsonObject& config, const RuleTable& rules, bool keep_extra);

Json nested_result(const Json& value, const RuleTable& nested) {
  // Nested checks pass false whatever the caller's keep_extra, so nested keys without a rule are
  // dropped.
  if (value.is_object()) return check(value.get_object(), nested, false);
  JsonArray results;
  results.reserve(value.get_array().size());
  for (const Json& element : value.get_array()) {
    // An element that is not an object becomes an empty one, so the result keeps the list's length
    // and order.
    results.emplace_back(element.is_object() ? check(element.get_object(), nested, false) : JsonObject());
  }
  return results;
}

JsonObject check(const JsonObject& config, const RuleTable& rules, bool keep_extra) {
  JsonObject result;
  for (const auto& [key, rule] : rules) {
    std::optional<Json> value = present_value(config.if_contains(key), rule);
    if (!value) continue;
    if (!has_type(*value, rule.type)) {
      throw RuleViolation("type of `" + key + "` must `" + python_class_text(rule.type) + "`");
    }
    if (rule.options) {
      const bool permitted = std::any_of(rule.options->begin(), rule.options->end(),
                                         [&](const Json& option) { return py_equals(*value, option); });
      if (!permitted) throw RuleViolation("`" + key + "` must in " + to_py_literal(*rule.options));
    }
    if (rule.pattern && !matches_at_start(*value, rule)) throw RuleViolation("Regular expression mismatch");
    if (rule.nested && (value->is_object() || value->is_array())) {
      result[key] = nested_result(*value, *rule.nested);
      continue;
    }
    result[key] = std::move(*value);
  }
  if (keep_extra) {
    for (const auto& member : config) {
      // Values already checked win; the raw member is copied only where the result has no such
      // key.
      if (!result.contains(member.key())) result[member.key()] = member.value();
    }
  }
  return result;
}

}  // namespace

Rule text_rule() { return rule_of(RuleType::kText); }
Rule integer_rule() { return rule_of(RuleType::kInteger); }
Rule boolean_rule() { return rule_of(RuleType::kBoolean); }
Rule list_rule() { return rule_of(RuleType::kList); }
Rule map_rule() { return rule_of(RuleType::kMap); }

ConfigCheck::ConfigCheck(JsonObject config, std::shared_ptr<const RuleTable> rules, bool keep_extra)
    : config_(std::move(config)), rules_(std::move(rules)), keep_extra_(keep_extra) {}

JsonObject ConfigCheck::checked_config() const { return check(config_, *rules_, keep_extra_); }

void check_and_merge(JsonObject& config, const std::shared_ptr<const RuleTable>& rules, bool keep_extra) {
  JsonObject checked = check(config, *rules, keep_extra);
  // Keys the result lacks stay in `config` as they were, so a key without a rule survives even
  // when keep_extra is false.
  for (auto& member : checked) config[member.key()] = std::move(member.value());
}

}  // namespace brontel::datasource

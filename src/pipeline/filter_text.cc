/*
 * Translates between a filter text and a list of condition objects. One direction cuts the text at
 * "and" and each piece at its comparison operators, and the other writes key, symbol and value of
 * each condition back as text. Both rely on the same operator codes, so kOperators and kSymbols
 * have to be changed together.
 */
#include "pipeline/filter_text.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/py_literal.h"
#include "core/text.h"

namespace brontel::pipeline {
namespace {

// The operator codes of the server's conditions, in the order they are tried.
constexpr std::pair<std::string_view, int> kOperators[] = {{">=", 2}, {"<=", 4}, {">", 1}, {"<", 3}, {"==", 5}, {"=", 5}};

}  // namespace

std::optional<JsonArray> filter_to_conditions(const std::optional<std::string>& filter) {
  if (!filter) return std::nullopt;
  JsonArray conditions;
  for (const std::string& piece : split(*filter, "and")) {
    // Split around every operator: exactly one gives a condition.
    std::vector<std::string> sides;
    std::vector<int> codes;
    std::string current;
    for (std::size_t at = 0; at < piece.size();) {
      bool matched = false;
      // Tried in table order, so the two-character operators must come before their first
      // characters. "id>=2" then yields the single code 2; with ">" first it would yield 1 and 5,
      // and the piece would be dropped for having two operators.
      for (const auto& [text, code] : kOperators) {
        if (piece.compare(at, text.size(), text) == 0) {
          sides.push_back(current);
          current.clear();
          codes.push_back(code);
          at += text.size();
          matched = true;
          break;
        }
      }
      if (!matched) current += piece[at++];
    }
    // The text after the last operator, possibly empty, so sides always has one entry more than
    // codes and sides[1] exists when there is one code.
    sides.push_back(current);
    if (codes.size() != 1) continue;
    conditions.push_back(JsonObject{{"fastQuery", false}, {"form", "BEFORE"}, {"key", trim(sides[0])},
                                    {"number", 1}, {"operator", codes[0]}, {"value", trim(sides[1])},
                                    {"unit", "DAY"}});
  }
  return conditions;
}

std::string conditions_to_filter(const JsonArray& conditions) {
  static const char* const kSymbols[] = {">", ">=", "<", "<=", "="};
  std::string text;
  for (const Json& condition : conditions) {
    const Json* code = condition.is_object() ? condition.get_object().if_contains("operator") : nullptr;
    // A missing or non-integer code counts as 5, and one outside 1 to 5 is also written as "=".
    // Code 4 picks kSymbols[3], "<=".
    const std::int64_t number = code != nullptr && code->is_int64() ? code->get_int64() : 5;
    const char* symbol = number >= 1 && number <= 5 ? kSymbols[number - 1] : "=";
    const auto part = [&](const char* key) {
      const Json* value = condition.is_object() ? condition.get_object().if_contains(key) : nullptr;
      return value != nullptr ? to_py_str(*value) : std::string("None");
    };
    if (!text.empty()) text += " and ";
    text += "\"" + part("key") + " " + symbol + " " + part("value") + "\"";
  }
  return text;
}

}  // namespace brontel::pipeline

#pragma once
// The start conditions of project flows: boolean expressions over event
// names ("flow 1.end && !orders.cdc.start"), where a name counts as true
// once its event has occurred. Names may hold blanks and dots.
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace brontel::project {

// BooleanParserError of scripts.
struct BooleanParserError : std::runtime_error {
  BooleanParserError() : std::runtime_error("Boolean expression parsing error") {}
  using std::runtime_error::runtime_error;
};

// A syntax tree: a name, or NOT with one operand, or AND / OR with two.
struct Condition {
  enum class Kind { kName, kNot, kAnd, kOr };
  Kind kind = Kind::kName;
  std::string name;
  std::vector<std::shared_ptr<const Condition>> operands;
};
using ConditionPtr = std::shared_ptr<const Condition>;

class BooleanParser {
 public:
  // Tokenizes at once: BooleanParserError for an empty expression, one that
  // starts or ends with an operator, or brackets that do not match.
  explicit BooleanParser(std::string expression);

  const std::string& expression() const { return expression_; }
  const std::vector<std::string>& tokens() const { return tokens_; }
  const std::set<std::string>& variables() const { return variables_; }

  // Fills the tokens and variables anew (the constructor calls it).
  void tokenize();
  // The syntax tree ("!" binds tightest, then "&&", then "||"; both group
  // from the left). BooleanParserError as its message says.
  ConditionPtr parse();
  // Unknown names are false; AND and OR evaluate their right side only
  // when it decides.
  static bool evaluate(const Condition& condition, const std::unordered_map<std::string, bool>& values);

 private:
  ConditionPtr or_expression();
  ConditionPtr and_expression();
  ConditionPtr factor();
  const std::string& next_token() const;

  std::string expression_;
  std::vector<std::string> tokens_;
  std::size_t position_ = 0;
  int depth_ = 0;
  std::set<std::string> variables_;
};

}  // namespace brontel::project

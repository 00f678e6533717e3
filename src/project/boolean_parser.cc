/*
 * Turns a boolean expression over event names into a syntax tree and evaluates such a tree against
 * a map of truth values. The constructor splits the text into tokens and rejects empty text, a
 * leading or trailing && or ||, and unbalanced brackets. parse() then descends through one method
 * per level of precedence, all moving the shared cursor position_. Evaluation is static and needs
 * only the tree, which owns its names and so may outlive the parser.
 */
#include "project/boolean_parser.h"

#include <string_view>
#include <utility>

namespace brontel::project {
namespace {

// Plain comparisons do not depend on the locale and accept negative char values, which
// std::isalnum does not.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_operator(std::string_view token) {
  return token == "!" || token == "(" || token == ")" || token == "&&" || token == "||";
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

ConditionPtr make(Condition::Kind kind, std::vector<ConditionPtr> operands) {
  auto condition = std::make_shared<Condition>();
  condition->kind = kind;
  condition->operands = std::move(operands);
  return condition;
}

}  // namespace

BooleanParser::BooleanParser(std::string expression) : expression_(std::move(expression)) { tokenize(); }

void BooleanParser::tokenize() {
  tokens_.clear();
  variables_.clear();
  const std::string_view text = expression_;
  for (std::size_t at = 0; at < text.size();) {
    std::string_view token;
    // A single "&" or "|" matches nothing here and is skipped below: "a & b" gives the tokens "a"
    // and "b", which parse() then refuses as left over.
    for (const std::string_view symbol : {"(", ")", "&&", "||", "!"}) {
      if (text.substr(at, symbol.size()) == symbol) {
        token = symbol;
        break;
      }
    }
    if (token.empty() && is_ascii_alnum(text[at])) {
      // The longest run of letters, digits, blanks and dots that ends in a
      // letter or digit.
      std::size_t end = at + 1;
      // For "flow 1.end && b" the run stops at index 11, but the last letter is at 9, so the token
      // is the ten characters "flow 1.end".
      std::size_t last_alnum = at;
      while (end < text.size() && (is_ascii_alnum(text[end]) || is_space(text[end]) || text[end] == '.')) {
        if (is_ascii_alnum(text[end])) last_alnum = end;
        ++end;
      }
      token = text.substr(at, last_alnum + 1 - at);
    }
    if (token.empty()) {
      ++at;  // a character that begins no token
      continue;
    }
    at += token.size();
    if (const std::string_view kept = trimmed(token); !kept.empty()) tokens_.emplace_back(kept);
  }
  // Must come first, since front() and back() below need at least one token.
  if (tokens_.empty()) throw BooleanParserError("Empty expression");
  if (tokens_.front() == "&&" || tokens_.front() == "||") {
    throw BooleanParserError("Expression cannot start with && or ||");
  }
  if (tokens_.back() == "&&" || tokens_.back() == "||") throw BooleanParserError("Expression cannot end with && or ||");
  int depth = 0;
  for (const std::string& token : tokens_) {
    // The running depth also catches wrong order: ")(" sums to zero but falls to -1 at its first
    // token.
    depth += token == "(" ? 1 : token == ")" ? -1 : 0;
    if (depth < 0) throw BooleanParserError("Unmatched closing bracket");
  }
  if (depth > 0) throw BooleanParserError("Unclosed bracket");
  for (const std::string& token : tokens_) {
    if (!is_operator(token)) variables_.insert(token);
  }
}

const std::string& BooleanParser::next_token() const {
  if (position_ >= tokens_.size()) throw BooleanParserError("Unexpected end of expression");
  return tokens_[position_];
}

ConditionPtr BooleanParser::parse() {
  // Resetting both lets parse() be called again, also after it threw.
  position_ = 0;
  depth_ = 0;
  if (tokens_.empty()) throw BooleanParserError("No tokens to parse");
  ConditionPtr tree = or_expression();
  if (position_ < tokens_.size()) throw BooleanParserError("Unexpected tokens after parsing");
  return tree;
}

ConditionPtr BooleanParser::or_expression() {
  ConditionPtr left = and_expression();
  // The loop makes chains group from the left: "a || b || c" becomes (a || b) || c. Operands come
  // from and_expression(), so "a || b && c" becomes a || (b && c).
  while (position_ < tokens_.size() && tokens_[position_] == "||") {
    ++position_;
    left = make(Condition::Kind::kOr, {left, and_expression()});
  }
  return left;
}

ConditionPtr BooleanParser::and_expression() {
  ConditionPtr left = factor();
  while (position_ < tokens_.size() && tokens_[position_] == "&&") {
    ++position_;
    left = make(Condition::Kind::kAnd, {left, factor()});
  }
  return left;
}

ConditionPtr BooleanParser::factor() {
  // Brackets and "!" nest by recursion: a depth no condition needs ends
  // in an error, not in an exhausted stack.
  constexpr int kDeepest = 500;
  if (++depth_ > kDeepest) throw BooleanParserError("Expression nested too deeply");
  // Lowers the depth on return and on exception alike, so it counts nesting and not length: the
  // factors of "a && b && c" each sit at depth 1.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};
  const std::string token = next_token();
  ++position_;
  // The operand is one factor, so "!a && b" negates only a. A trailing "!" passes tokenize() and
  // fails here, in next_token().
  if (token == "!") return make(Condition::Kind::kNot, {factor()});
  if (token == "(") {
    ConditionPtr inner = or_expression();
    if (position_ < tokens_.size() && tokens_[position_] == ")") ++position_;
    return inner;
  }
  // Any other token is a name, an operator standing for an operand too.
  auto name = std::make_shared<Condition>();
  name->name = token;
  return name;
}

bool BooleanParser::evaluate(const Condition& condition, const std::unordered_map<std::string, bool>& values) {
  switch (condition.kind) {
    case Condition::Kind::kName: {
      const auto found = values.find(condition.name);
      // An absent name is false, so "!x" holds until x is recorded as true.
      return found != values.end() && found->second;
    }
    case Condition::Kind::kNot:
      return !evaluate(*condition.operands[0], values);
    case Condition::Kind::kAnd:
      return evaluate(*condition.operands[0], values) && evaluate(*condition.operands[1], values);
    case Condition::Kind::kOr:
      return evaluate(*condition.operands[0], values) || evaluate(*condition.operands[1], values);
  }
  return false;
}

}  // namespace brontel::project

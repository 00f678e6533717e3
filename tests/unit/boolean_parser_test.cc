/*
 * Checks the parser of boolean conditions from three sides: the tree it builds, the message it
 * refuses bad text with, and the value a tree has for given variables. Trees are compared as text,
 * which shown() makes by walking the operands recursively, so grouping is visible in the brackets.
 * The two parameterised suites feed one expression per test from their tables.
 */
#include "project/boolean_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unordered_map>

namespace brontel::project {
namespace {

// The tree in the scripts' tuple notation: ('OR', 'a', ('AND', 'b', 'c')).
std::string shown(const Condition& condition) {
  // A negation holds its operand at index 0; the two binary kinds hold the left operand at 0 and
  // the right at 1.
  switch (condition.kind) {
    case Condition::Kind::kName:
      return "'" + condition.name + "'";
    case Condition::Kind::kNot:
      return "('NOT', " + shown(*condition.operands[0]) + ")";
    case Condition::Kind::kAnd:
      return "('AND', " + shown(*condition.operands[0]) + ", " + shown(*condition.operands[1]) + ")";
    case Condition::Kind::kOr:
      return "('OR', " + shown(*condition.operands[0]) + ", " + shown(*condition.operands[1]) + ")";
  }
  // Reached only if kind holds a value outside the four cases above.
  return "";
}

struct TreeCase {
  std::string expression;
  std::string tree;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TreeCase; it makes a failing parameter print as its expression.
void PrintTo(const TreeCase& tree, std::ostream* out) { *out << tree.expression; }

class Trees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(Trees, ParseAsTheGrammarGroups) {
  BooleanParser parser(GetParam().expression);
  EXPECT_EQ(shown(*parser.parse()), GetParam().tree);
}

// && binds tighter than ||, and ! tighter than both. Equal operators group to the left: a && b &&
// c becomes (a && b) && c. A trailing dot is dropped from a name, while a dot or a blank inside
// one stays.
INSTANTIATE_TEST_SUITE_P(
    Conditions, Trees,
    ::testing::Values(TreeCase{"a || b && c", "('OR', 'a', ('AND', 'b', 'c'))"},
                      TreeCase{"!a && b", "('AND', ('NOT', 'a'), 'b')"},
                      TreeCase{"a && b && c", "('AND', ('AND', 'a', 'b'), 'c')"},
                      TreeCase{"a  b", "'a  b'"},  // blanks belong to the name
                      TreeCase{"x.", "'x'"},
                      TreeCase{"(&&)", "'&&'"},  // an operator where an operand stands is a name
                      TreeCase{"flow 1.end && !(orders.cdc.start || b)",
                               "('AND', 'flow 1.end', ('NOT', ('OR', 'orders.cdc.start', 'b')))"}));

struct ErrorCase {
  std::string expression;
  std::string message;
};

void PrintTo(const ErrorCase& error, std::ostream* out) { *out << error.expression; }

class Refusals : public ::testing::TestWithParam<ErrorCase> {};

// An expression that parses without error reaches ADD_FAILURE, so acceptance fails the test just
// as a wrong message does.
TEST_P(Refusals, SayWhatIsWrong) {
  try {
    BooleanParser(GetParam().expression).parse();
    ADD_FAILURE() << "no error";
  } catch (const BooleanParserError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// Blank text counts as empty. A single & and an underscore are no part of a name, so what follows
// the first operand is left over: flow_1.end is refused where flow 1.end parses. The 5000
// negations check that deep nesting ends in an error and not in an exhausted stack.
INSTANTIATE_TEST_SUITE_P(
    Conditions, Refusals,
    ::testing::Values(ErrorCase{"", "Empty expression"}, ErrorCase{"   ", "Empty expression"},
                      ErrorCase{"&& a", "Expression cannot start with && or ||"},
                      ErrorCase{"a ||", "Expression cannot end with && or ||"},
                      ErrorCase{"a)", "Unmatched closing bracket"}, ErrorCase{"(a", "Unclosed bracket"},
                      ErrorCase{"!", "Unexpected end of expression"},
                      ErrorCase{"(a) (b)", "Unexpected tokens after parsing"},
                      ErrorCase{"a & b", "Unexpected tokens after parsing"},
                      ErrorCase{"flow_1.end", "Unexpected tokens after parsing"},
                      ErrorCase{std::string(5000, '!') + "a", "Expression nested too deeply"}));

TEST(BooleanParser, ItsNamesAreItsVariablesAndUnknownNamesAreFalse) {
  BooleanParser parser("flow 1.end && flow 2.cdc.start");
  // The names are asked for before parse() and are still whole afterwards for the tree, so
  // collecting them must not use up the input.
  EXPECT_EQ(parser.variables(), (std::set<std::string>{"flow 1.end", "flow 2.cdc.start"}));
  const ConditionPtr tree = parser.parse();
  EXPECT_FALSE(BooleanParser::evaluate(*tree, {{"flow 1.end", true}, {"flow 2.cdc.start", false}}));
  EXPECT_TRUE(BooleanParser::evaluate(*tree, {{"flow 1.end", true}, {"flow 2.cdc.start", true}}));
  EXPECT_FALSE(BooleanParser::evaluate(*tree, {}));
  // b is missing from the map and counts as false; a is true and c false, so (true || false) &&
  // !false holds. The temporary tree lives until the end of the full expression, long enough for
  // evaluate.
  EXPECT_TRUE(BooleanParser::evaluate(*BooleanParser("(a || b) && !c").parse(), {{"a", true}, {"c", false}}));
}

TEST(BooleanParser, TheDefaultMessageNamesTheParser) {
  EXPECT_EQ(std::string(BooleanParserError().what()), "Boolean expression parsing error");
}

}  // namespace
}  // namespace brontel::project

/*
 * Checks that to_py_literal and py_str_repr write what Python's repr writes. Most expected texts
 * come from a real Python process: python_results returns one result per input in input order, so
 * the loops compare by index. Only the quote choice test spells out its answers.
 */
#include "core/py_literal.h"

#include <gtest/gtest.h>

#include "python_reference.h"

namespace brontel {
namespace {

using testing::python_results;

TEST(ToPyLiteral, MatchesReprOnAwkwardValues) {
  const auto expected = python_results("def f(b): return repr(json.loads(b))", testing::kAwkwardJson);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(to_py_literal(parse_json(testing::kAwkwardJson[i])), expected[i])
        << "document: " << testing::kAwkwardJson[i];
  }
}

TEST(PyStrRepr, ChoosesQuotesAsPython) {
  struct Case {
    std::string text;
    std::string repr;
  };
  // Single quotes are the default; double quotes are chosen only if the text has a single quote
  // and no double one. With both, the single quote is escaped.
  const std::vector<Case> cases = {
      {"", "''"},
      {"it's", R"("it's")"},
      {R"(say "hi")", R"('say "hi"')"},
      {R"(it's "both")", R"('it\'s "both"')"},
      {R"(C:\dir)", R"('C:\\dir')"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_str_repr(c.text), c.repr);
}

TEST(PyStrRepr, EscapesEveryCharacterAsRepr) {
  const auto texts = testing::code_point_sweep();
  const auto expected = python_results("def f(b): return repr(b.decode())", texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Stops at the first mismatch, as one wrong rule could fail many texts.
    ASSERT_EQ(py_str_repr(texts[i]), expected[i]) << "text " << i;
  }
}

TEST(PyStrRepr, ShowsMalformedUtf8AsReplacementCharacters) {
  const auto expected = python_results("def f(b): return repr(b.decode('utf-8', 'replace'))", testing::kMalformedUtf8);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(py_str_repr(testing::kMalformedUtf8[i]), expected[i]) << testing::to_hex(testing::kMalformedUtf8[i]);
  }
}

}  // namespace
}  // namespace brontel

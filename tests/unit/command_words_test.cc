// The object commands' words: split as a POSIX shell does (Python's
// shlex.split is the reference), then read as type, signature, positional
// and named arguments.
#include <gtest/gtest.h>

#include "commands/command_words.h"
#include "core/shell_words.h"
#include "python_reference.h"

namespace brontel {
namespace {

// The angle brackets make empty words and blanks inside words visible: two empty words give <><>,
// where joining by blanks would hide them. The Python function below builds the same form.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += "<" + word + ">";
  return out;
}

TEST(ShellWords, SplitAsPythonsShlexDoes) {
  const std::vector<std::string> lines = {
      "",        "   ",           "stop f1",          "stop  'flow 1'  t=10", R"(a"b c"d)",   R"('' "")",
      R"(a\ b)", R"("a \"q\" \\")", R"('it''s')",       "tab\there",            "x=a=b 中文",   R"("\n" '\n')",
      R"(a\'b)", "logs f1 limit=20 tail=TRUE level=warn"};
  // Python works out the expected values when the test runs, one for each line and in the same
  // order, so the loop can pair them by index.
  const auto expected = testing::python_results(
      "import shlex\ndef f(b): return ''.join('<' + w + '>' for w in shlex.split(b.decode()))", lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(joined(split_shell_words(lines[i])), expected[i]) << lines[i];
}

TEST(ShellWords, QuotesThatDoNotCloseAreRefused) {
  // An open single quote, an open double quote, a backslash with nothing after it, and a double
  // quote that is escaped and therefore does not close the word.
  for (const char* line : {"stop 'f1", "stop \"f1", "stop f1\\", "a \"b\\\""}) {
    EXPECT_THROW(split_shell_words(line), UnfinishedWords) << line;
  }
}

TEST(CommandWords, TypeSignatureAndArguments) {
  struct Case {
    const char* line;
    const char* type;
    const char* signature;
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, Json>> named;
  };
  // Named values are converted and positional ones are not: tail=TRUE becomes a boolean, but False
  // standing alone stays text. A signed number loses its plus, so +7 is 7, while a number too
  // large for 64 bits stays text. Of a=b=c only the part between the first two equals signs is
  // kept. Without a type word the type is job.
  const std::vector<Case> cases = {
      {"f1", "job", "f1", {}, {}},
      {"job f1", "job", "f1", {}, {}},
      {"pipeline 'flow 1' t=10", "pipeline", "flow 1", {}, {{"t", 10}}},
      {"project ./p", "project", "./p", {}, {}},
      {"datasource mysql1 extra", "datasource", "mysql1", {"extra"}, {}},
      // A type word alone is the signature.
      {"api", "job", "api", {}, {}},
      {"f1 limit=20 tail=TRUE level=warn a=b=c n=-3 big=99999999999999999999 sign=+7 e=",
       "job", "f1", {}, {{"limit", 20}, {"tail", true}, {"level", "warn"}, {"a", "b"}, {"n", -3},
                         {"big", "99999999999999999999"}, {"sign", 7}, {"e", ""}}},
      {"f1 1 False x", "job", "f1", {"1", "False", "x"}, {}},
  };
  for (const Case& c : cases) {
    const auto line = commands::parse_operation_line(c.line);
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(line) << c.line;
    EXPECT_EQ(line->type, c.type) << c.line;
    EXPECT_EQ(line->signature, c.signature) << c.line;
    EXPECT_EQ(line->positional, c.positional) << c.line;
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(line->named.size(), c.named.size()) << c.line;
    for (std::size_t i = 0; i < c.named.size(); ++i) {
      EXPECT_EQ(line->named[i].first, c.named[i].first) << c.line;
      EXPECT_EQ(line->named[i].second, c.named[i].second) << c.line << " " << c.named[i].first;
    }
  }
  // A line of blanks has no signature, so there is no result at all.
  EXPECT_FALSE(commands::parse_operation_line("  "));
  EXPECT_EQ(commands::named_value("FALSE"), Json(false));
  // Checks the stored kind as well, not just the value: 7 must be held as an integer.
  EXPECT_TRUE(commands::named_value("7").is_int64());
}

}  // namespace
}  // namespace brontel

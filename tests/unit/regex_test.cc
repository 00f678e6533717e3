/*
 * Holds Regex to the behaviour of Python's re module. Each Call in the main table is carried out
 * twice, by run through Regex and by the Python function in kPythonCall; both flatten their result
 * to one string, and the strings are compared by index. The remaining tests cover replacement by a
 * function, malformed UTF-8, errors and moves.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "python_reference.h"

namespace brontel {
namespace {

// One call of the Regex interface, written so that Python's `re` can make
// the same call: operation, flags, pattern and subject (and replacement).
struct Call {
  std::string operation;
  // Sent to Python as a decimal number, whose bits 1, 2 and 4 are read there as re.I, re.S and
  // re.M; the Regex flags must keep these values.
  unsigned flags;
  std::string pattern;
  std::string subject;
  std::string replacement;
};

// The whole match comes first, then the groups, each followed by "|". A group that took no part is
// empty: "(a)|(b)" on "b" gives "b||b|". The Python side must build the same form.
std::string join_groups(const std::optional<Regex::Groups>& groups) {
  if (!groups) return "None";
  std::string joined;
  for (const std::string& group : *groups) joined += group + "|";
  return joined;
}

std::string run(const Call& call) {
  const Regex regex(call.pattern, call.flags);
  if (call.operation == "match") return join_groups(regex.match(call.subject));
  if (call.operation == "search") return join_groups(regex.search(call.subject));
  if (call.operation == "fullmatch") return regex.full_match(call.subject) ? "True" : "False";
  // Whatever is not named above is a replacement; the table calls it "sub".
  return regex.replace_all(call.subject, call.replacement);
}

// The replacement goes through a lambda because Python would expand "\1" or "\g<0>" in a plain
// string, while replace_all has to insert it literally. The split expects exactly five parts, so
// no field may contain a NUL.
constexpr const char* kPythonCall = R"(
def f(b):
    operation, flags, pattern, subject, replacement = b.decode().split('\0')
    flags = int(flags)
    regex = re.compile(pattern, (re.I if flags & 1 else 0) | (re.S if flags & 2 else 0) | (re.M if flags & 4 else 0))
    if operation == 'sub':
        return regex.sub(lambda m: replacement, subject)
    if operation == 'fullmatch':
        return str(regex.fullmatch(subject) is not None)
    m = getattr(regex, operation)(subject)
    return 'None' if m is None else ''.join((g or '') + '|' for g in [m.group(0), *m.groups()])
)";

TEST(Regex, BehavesAsPythonRe) {
  using R = Regex;
  // Several cases sit on edges where engines differ. "$" matches before a final newline but "\Z"
  // does not; a full match of "a|ab" on "ab" must go on to the second alternative; and "x*" also
  // matches empty right after a real match, so "abxd" becomes "-a-b--d-".
  const std::vector<Call> calls = {
      {"match", R::kNone, "migrate", "migrate_task", ""},
      {"match", R::kNone, "migrate", "a migrate", ""},
      {"search", R::kNone, "migrate", "a migrate", ""},
      {"match", R::kNone, "(a)|(b)", "b", ""},
      {"match", R::kNone, "(?P<year>\\d{4})-(?P=year)", "2020-2020-x", ""},
      {"search", R::kNone, "\\d+", "n=\u0663\u0664", ""},
      {"search", R::kNone, "\\w+", "--中文abc_1--", ""},
      {"search", R::kNone, "\\bword\\b", "é word", ""},
      {"match", R::kIgnoreCase, "straße", "STRAßE", ""},
      {"match", R::kIgnoreCase, "[a-z]+", "ÉCOLE", ""},
      {"search", R::kNone, "a$", "a\n", ""},
      {"search", R::kNone, "a\\Z", "a\n", ""},
      {"search", R::kNone, "a\\Z", "xa", ""},
      {"search", R::kNone, "\\\\Z", "\\Z", ""},
      {"match", R::kNone, ".", "\n", ""},
      {"match", R::kDotAll, ".", "\n", ""},
      {"search", R::kNone, "^b", "a\nb", ""},
      {"search", R::kMultiLine, "^b", "a\nb", ""},
      {"fullmatch", R::kNone, "a|ab", "ab", ""},
      {"fullmatch", R::kNone, "a+", "aab", ""},
      {"fullmatch", R::kNone, ".*", "line\n", ""},
      {"sub", R::kNone, "x*", "abxd", "-"},
      {"sub", R::kNone, "", "中文", "-"},
      {"sub", R::kNone, "|a", "aba", "-"},
      {"sub", R::kNone, "a", "banana", "\\1 $0 \\g<0>"},
      {"sub", R::kNone, "(?<=a)n", "banana", "N"},
      {"sub", R::kNone, "nothing", "banana", "-"},
  };
  std::vector<std::string> inputs;
  for (const Call& c : calls) {
    // Adding '\0' as a character keeps it in the string; inside a C string literal it would end
    // the text.
    inputs.push_back(c.operation + '\0' + std::to_string(c.flags) + '\0' + c.pattern + '\0' + c.subject + '\0' +
                     c.replacement);
  }
  const auto expected = testing::python_results(kPythonCall, inputs);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(run(calls[i]), expected[i]) << calls[i].operation << " /" << calls[i].pattern << "/ on \""
                                          << calls[i].subject << '"';
  }
}

// A function as replacement, as the record prefix of filter expressions uses it.
TEST(Regex, ReplacesEachMatchWithWhatTheFunctionGives) {
  // The lookarounds skip a word that touches a quote on either side, such as 'male'. The word
  // boundaries stop a match from beginning inside a word, so the "e5" of "3e5" is left alone.
  const std::string pattern = "(?<!['\\\"])(\\b[a-zA-Z_][a-zA-Z0-9_]*\\b)(?!['\\\"])";
  const std::vector<std::string> subjects = {"id > 2 && sex == 'male'", "a.b == 1", "名字 == 'x y' && _v1 >= 3e5",
                                             "\"quoted\" || true"};
  const Regex regex(pattern);
  std::vector<std::string> inputs;
  for (const std::string& s : subjects) inputs.push_back(pattern + '\0' + s);
  const auto expected = testing::python_results(
      "def f(b):\n    p, s = b.decode().split('\\0')\n    return re.sub(p, lambda m: 'record.' + m.group(1), s)",
      inputs);
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    // g[0] is the whole match and g[1] the first group, as in Python's m.group(1).
    EXPECT_EQ(regex.replace_all(subjects[i], [](const Regex::Groups& g) { return "record." + g[1]; }), expected[i]);
  }
  EXPECT_EQ(expected[0], "record.id > 2 && record.sex == 'male'");
}

// A cut sequence ("\xe4\xb8") counts as one character, as Python's
// decode("utf-8", "replace") counts it.
TEST(Regex, NeverMatchesBytesThatAreNotUtf8) {
  EXPECT_FALSE(Regex(".").search("\xff\xfe"));
  // The literal is split because "\xffa" would be read as one hex escape. The dot takes both bytes
  // of the two-byte character.
  EXPECT_EQ(join_groups(Regex("a.").search("\xff" "a\xc3\xa9")), "a\xc3\xa9|");
  // The empty pattern matches at the start, between the two malformed pieces and at the end,
  // giving three dashes; the bytes themselves are copied unchanged.
  EXPECT_EQ(Regex("").replace_all("\xff\xe4\xb8", "-"), "-\xff-\xe4\xb8-");
}

TEST(Regex, RejectsBadPatternsNamingThePatternAndPosition) {
  // In turn: an open group, an open class, a doubled quantifier, a lookbehind of variable length,
  // a trailing backslash and a byte that is not UTF-8.
  for (const std::string pattern : {"(", "[a-", "a**", "ab(?<=a+)", "x\\", "\xff"}) {
    try {
      // Compilation happens in the constructor, so a bad pattern must throw here and not at first
      // use.
      Regex regex(pattern);
      ADD_FAILURE() << "accepted /" << pattern << "/";
    } catch (const RegexError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("'" + pattern + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(" at position "), std::string::npos) << message;
    }
  }
}

TEST(Regex, ReportsRunawayBacktrackingAsAnError) {
  // The nested repeats can split a run of letters in exponentially many ways: "aaa" as aaa, a+aa,
  // aa+a or a+a+a. The final "!" makes each of them fail, and giving up must be an error, not a
  // plain "no match".
  const Regex regex("(\\w+\\s?)+$");
  EXPECT_THROW(regex.search(concat({std::string(5000, 'a'), "!"})), RegexError);
}

TEST(Regex, MovesKeepTheCompiledPattern) {
  Regex first("b+");
  Regex second(std::move(first));
  Regex third("x");
  // The target already holds a pattern, so the assignment has to replace it. The search then shows
  // that "b+" survived both a move construction and a move assignment.
  third = std::move(second);
  EXPECT_EQ(join_groups(third.search("abbc")), "bb|");
}

}  // namespace
}  // namespace brontel

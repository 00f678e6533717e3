/*
 * Checks how command-line words become options, which project operation is chosen from them, and
 * how a version is read from a build description. Parsing reports problems in the result's error
 * text instead of throwing, so tests that read several options first assert that it is empty.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli/version.h"

namespace brontel::cli {
namespace {

ParseResult parse(std::vector<std::string> words) { return parse_arguments(words); }

// "-dproj" carries its value attached, and "--stat" is accepted because it begins only --status,
// not --start or --stop. The unknown option and the stray word cause no error.
TEST(ArgumentsTest, ReadsEveryOptionForm) {
  auto r = parse({"-c", "a.ini", "--file=s.py", "-dproj", "--stat", "st", "--list", "--unknown", "stray"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.args.config, "a.ini");
  EXPECT_EQ(r.args.file, "s.py");
  EXPECT_EQ(r.args.project, "proj");
  EXPECT_EQ(r.args.status, "st");
  EXPECT_TRUE(r.args.list);
  EXPECT_FALSE(r.args.help);
}

TEST(ArgumentsTest, ClusteredFlags) {
  auto r = parse({"-vh"});
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.args.version);
  EXPECT_TRUE(r.args.help);
}

// A bare -d gives an empty text, while a missing -d leaves the value unset. A following word that
// is itself an option is not taken as the value.
TEST(ArgumentsTest, ProjectValueIsOptional) {
  EXPECT_EQ(parse({"-d"}).args.project, "");
  EXPECT_EQ(parse({"-d", "-h"}).args.project, "");
  EXPECT_TRUE(parse({"-d", "-h"}).args.help);
  EXPECT_EQ(parse({"-d", "dir"}).args.project, "dir");
  EXPECT_FALSE(parse({"-h"}).args.project.has_value());
}

// "--st" begins --start, --status and --stop alike, so it is refused rather than guessed.
TEST(ArgumentsTest, MissingValuesAreErrorsNamingTheOption) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-c"}, "argument -c/--config: expected one argument"},
      {{"--file"}, "argument -f/--file: expected one argument"},
      {{"--init", "-v"}, "argument --init: expected one argument"},
      {{"--st", "x"}, "ambiguous option: --st"},
  };
  for (const auto& [words, error] : cases) EXPECT_EQ(parse(words).error, error);
}

// Only the first "=" separates option and value, so "--eval=x = 1" yields "x = 1". -c may
// accompany --eval; the combinations in the loop may not.
TEST(ArgumentsTest, EvalLinesKeepTheirOrderAndStandAlone) {
  const auto r = parse({"--eval", "show dbs --json", "--eval=x = 1", "-c", "a.ini", "--ev", "print(x)"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.args.eval_lines, (std::vector<std::string>{"show dbs --json", "x = 1", "print(x)"}));
  EXPECT_EQ(r.args.config, "a.ini");
  EXPECT_EQ(parse({"--eval"}).error, "argument --eval: expected one argument");
  const std::string alone = "argument --eval: not allowed with -f/--file, -d or a project operation";
  for (const auto& others : {std::vector<std::string>{"-f", "s.py"}, {"-d"}, {"--start", "p"}, {"--list"}}) {
    std::vector<std::string> words = {"--eval", "show dbs"};
    words.insert(words.end(), others.begin(), others.end());
    EXPECT_EQ(parse(words).error, alone) << others.front();
  }
}

// The winner does not depend on word order: --init beats the earlier --status. A named operation
// also beats -d, and --list drops its directory. -d alone with a directory means start.
TEST(ArgumentsTest, ProjectOperationChoiceOrder) {
  struct Case {
    std::vector<std::string> words;
    std::string name, directory;
  };
  const Case cases[] = {
      {{"-d", "A", "--stop", "B"}, "stop", "B"},
      {{"-d", "--status", "S", "--init", "I"}, "init", "I"},
      {{"-d", "--list"}, "list", ""},
      {{"-d", "A", "--list"}, "list", ""},
      {{"-d", "A"}, "start", "A"},
      {{"-d"}, "", ""},
  };
  for (const auto& c : cases) {
    const auto op = choose_project_operation(parse(c.words).args);
    EXPECT_EQ(op.name, c.name);
    EXPECT_EQ(op.directory, c.directory);
  }
}

// Quotes and spaces around the equals sign are optional, an unquoted version ends at the comma,
// and text without a version gives an empty result.
TEST(VersionTest, BuildDescriptionPatternsInOrder) {
  EXPECT_EQ(version_from_build_description("setup(name='b', version = \"1.2.3\")"), "1.2.3");
  EXPECT_EQ(version_from_build_description("setup(version=2.0.1, x=1)"), "2.0.1");
  EXPECT_EQ(version_from_build_description("__version__ = '3.1'"), "3.1");
  EXPECT_EQ(version_from_build_description("nothing here"), "");
}

}  // namespace
}  // namespace brontel::cli

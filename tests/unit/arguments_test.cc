#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli/version.h"

namespace brontel::cli {
namespace {

ParseResult parse(std::vector<std::string> words) { return parse_arguments(words); }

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

TEST(ArgumentsTest, ProjectValueIsOptional) {
  EXPECT_EQ(parse({"-d"}).args.project, "");
  EXPECT_EQ(parse({"-d", "-h"}).args.project, "");
  EXPECT_TRUE(parse({"-d", "-h"}).args.help);
  EXPECT_EQ(parse({"-d", "dir"}).args.project, "dir");
  EXPECT_FALSE(parse({"-h"}).args.project.has_value());
}

TEST(ArgumentsTest, MissingValuesAreErrorsNamingTheOption) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-c"}, "argument -c/--config: expected one argument"},
      {{"--file"}, "argument -f/--file: expected one argument"},
      {{"--init", "-v"}, "argument --init: expected one argument"},
      {{"--st", "x"}, "ambiguous option: --st"},
  };
  for (const auto& [words, error] : cases) EXPECT_EQ(parse(words).error, error);
}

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

TEST(VersionTest, BuildDescriptionPatternsInOrder) {
  EXPECT_EQ(version_from_build_description("setup(name='b', version = \"1.2.3\")"), "1.2.3");
  EXPECT_EQ(version_from_build_description("setup(version=2.0.1, x=1)"), "2.0.1");
  EXPECT_EQ(version_from_build_description("__version__ = '3.1'"), "3.1");
  EXPECT_EQ(version_from_build_description("nothing here"), "");
}

}  // namespace
}  // namespace brontel::cli

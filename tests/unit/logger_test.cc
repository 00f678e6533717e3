/*
 * Captures what Logger prints to the console and compares it with the expected text, ANSI colour
 * codes included; one test also reads back what went to disk. take returns the output since the
 * previous take, so a call whose result is ignored discards earlier lines. emit colours values by
 * its level, while log and flog expect a colour word for each value after the values themselves. A
 * logger remembers its longest line and pads shorter ones to it, so the order of prints on one
 * Logger matters.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_capture.h"

namespace brontel {
namespace {

using testing::ConsoleCapture;

// The first item serves as the format; values follow it, and colour words too where the call needs
// them.
std::vector<LogValue> texts(std::initializer_list<const char*> items) {
  std::vector<LogValue> values;
  for (const char* item : items) values.push_back(LogValue::of(item));
  return values;
}

struct LevelCase {
  // Also becomes the end of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  LogLevel level;
  std::vector<LogValue> args;
  std::string console;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LevelCase.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelCallTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelCallTest, FormatsConsoleLine) {
  ConsoleCapture capture;
  Logger logger;
  logger.emit(GetParam().level, GetParam().args, {}, true);
  EXPECT_EQ(capture.take(), GetParam().console + "\n");
}

// When format and values don't fit, the line falls back to all arguments written as a Python
// tuple: "{} and {}" with only "a" prints ('{} and {}', 'a'). Surplus values don't break the
// format but follow the line as a tuple of their own. A lone text is still formatted, so "{{b}}"
// becomes {b}.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelCallTest,
    ::testing::Values(
        LevelCase{"warn_one_value", LogLevel::kWarn, texts({"job {} failed", "f1"}), "job \x1b[1;33mf1\x1b[0m failed"},
        LevelCase{"info_missing_value", LogLevel::kInfo, texts({"{} and {}", "a"}), "('{} and {}', 'a')"},
        LevelCase{"info_extra_value", LogLevel::kInfo, texts({"a {}", "x", "y"}), "a \x1b[1;32mx\x1b[0m ('y',)"},
        LevelCase{"text_alone", LogLevel::kWarn, texts({"failed to get job stats"}), "failed to get job stats"},
        LevelCase{"text_alone_with_braces", LogLevel::kWarn, texts({"a {{b}}"}), "a {b}"},
        LevelCase{"text_alone_lone_brace", LogLevel::kWarn, texts({"a {b"}), "('a {b',)"},
        LevelCase{"numbers_keep_repr", LogLevel::kError, {LogValue::of("n"), LogValue::of(3)}, "('n', 3)"},
        LevelCase{"escaped_braces", LogLevel::kDebug, texts({"{{x}} {}", "v"}), "{x} \x1b[1;2mv\x1b[0m"},
        LevelCase{"other_fields_fail", LogLevel::kNotice, texts({"{} {name}", "v"}), "('{} {name}', 'v')"},
        LevelCase{"format_not_text", LogLevel::kInfo, {LogValue::of(5), LogValue::of("x")}, "(5, 'x')"}),
    [](const auto& info) { return info.param.name; });

TEST(LoggerTest, FileOnlyCallsPrintNothingAndWritePlainLines) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("logger-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "run.log").string();
  ConsoleCapture capture;
  Logger logger;
  logger.set_log_file(file);
  logger.emit(LogLevel::kWarn, texts({"plain {} text", "v"}), {}, false);
  logger.emit(LogLevel::kInfo, texts({"no placeholder"}), {}, true);
  logger.emit(LogLevel::kInfo, texts({"{} {}", "only one"}), {}, true);  // broken: nothing to the file
  logger.flog(texts({"{}", "x", "info"}));
  // Discards the lines printed so far, so that the next take covers the quiet call alone.
  capture.take();
  logger.emit(LogLevel::kWarn, texts({"{}", "quiet"}), {}, false);
  EXPECT_EQ(capture.take(), "");

  // Plain lines go to a second file, named after the log file with ".no_color" added. The logger
  // is still alive here, so its lines must have reached the file without waiting for its
  // destructor.
  std::ifstream in(file + ".no_color");
  std::stringstream plain;
  plain << in.rdbuf();
  EXPECT_EQ(plain.str(), "plain v text\nno placeholder\nquiet\n");
  // file_size throws for a missing path, so this also needs the log file itself to exist.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  std::filesystem::remove_all(dir);
}

TEST(LoggerTest, LogColoursEachValueByWord) {
  ConsoleCapture capture;
  Logger logger;
  // Colour words pair with values by position: "a" takes debug and "b" takes info.
  logger.log(texts({"{} {}", "a", "b", "debug", "info"}), {});
  EXPECT_EQ(capture.take(), "\x1b[1;2ma\x1b[0m \x1b[1;32mb\x1b[0m\n");
}

TEST(LoggerTest, LogWithWrongArgumentCountPrintsErrorLine) {
  ConsoleCapture capture;
  Logger logger;
  // Two placeholders need the format, two values and two colour words, 5 arguments in all; only 4
  // are given.
  logger.log(texts({"{} {}", "a", "b", "debug"}), {});
  EXPECT_EQ(capture.take(),
            "log error, \x1b[1;32m5\x1b[0m args expected, \x1b[1;32m4\x1b[0m got, print all args: "
            "('{} {}', 'a', 'b', 'debug')\n");
}

TEST(LoggerTest, LogRejectsUnknownColourWord) {
  ConsoleCapture capture;
  Logger logger;
  EXPECT_THROW(logger.log(texts({"{}", "a", "purple"}), {}), UnknownColourWord);
  EXPECT_THROW(logger.flog(texts({"{}", "a", "purple"})), UnknownColourWord);
  // The unknown word must be found before any part of the line is printed.
  EXPECT_EQ(capture.take(), "");
}

TEST(LoggerTest, BackticksInPairsAreHighlighted) {
  ConsoleCapture capture;
  Logger logger;
  // The first two backticks form a pair and vanish into colour codes; the third has no partner and
  // is printed as it is. The reset after the pair also ends the outer colour, so " and `that"
  // comes out uncoloured.
  logger.log(texts({"{}", "see `this` and `that", "notice"}), {});
  EXPECT_EQ(capture.take(), "\x1b[1;34msee \x1b[1;34mthis\x1b[0m and `that\x1b[0m\n");
}

TEST(LoggerTest, ColumnsTextIsTheTextOfItsFormatCall) {
  const Logger logger;
  const std::vector<std::vector<std::string>> rows = {{}, {"users"}, {"a `b` c", "`odd", "x", "naïve"}};
  for (const auto& row : rows) {
    std::string format;
    for (std::size_t i = 0; i < row.size(); ++i) format += "{} ";
    // Builds the equivalent log call: the row {"users"} becomes "{} ", "users", "notice". The
    // empty row leaves an empty format and nothing else.
    std::vector<LogValue> call{LogValue::of(format)};
    for (const std::string& value : row) call.push_back(LogValue::of(value));
    for (std::size_t i = 0; i < row.size(); ++i) call.push_back(LogValue::of("notice"));
    EXPECT_EQ(logger.columns_text(row, "notice"), logger.log_text(call)) << row.size() << " values";
  }
  EXPECT_THROW(logger.columns_text({"a"}, "purple"), UnknownColourWord);
}

TEST(LoggerTest, ShorterLinesArePaddedToLongestUpTo180) {
  ConsoleCapture capture;
  Logger logger;
  logger.print(std::string(100, 'x'), {});
  capture.take();
  logger.print(std::string(10, 'y'), {});
  // The 10 characters are filled up to the 100 of the line before: 10 + 90.
  EXPECT_EQ(capture.take(), std::string(10, 'y') + std::string(90, ' ') + "\n");

  logger.print(std::string(300, 'z'), {});
  EXPECT_EQ(capture.take(), std::string(300, 'z') + "\n");  // never cut
  // The long line is printed whole, but the remembered length stops at 180, so "short" then gets
  // 180 - 5 = 175 spaces.
  EXPECT_EQ(logger.max_len(), 180);
  logger.print("short", {.wrap = false});
  EXPECT_EQ(capture.take(), "short" + std::string(175, ' ') + "\r");
}

TEST(LoggerTest, ABlockOfLinesIsWrittenAsTheLinesOneByOne) {
  // The lengths rise and fall, so the padding of each line depends on those before it; the last
  // call lacks arguments and yields an error line.
  const std::vector<std::vector<LogValue>> calls = {texts({"{}", "short", "info"}),
                                                    texts({"{} {}", "a much longer line", "b", "debug", "notice"}),
                                                    texts({"{}", "mid", "warn"}),
                                                    texts({"{} {}", "only one", "debug"})};
  ConsoleCapture capture;
  Logger one_by_one;
  for (const auto& call : calls) one_by_one.log(call, {});
  const std::string expected = capture.take();
  // A fresh logger, because the first one already remembers its longest line and would pad from
  // the start.
  Logger block;
  block.log_lines(calls, {});
  EXPECT_EQ(capture.take(), expected);
  EXPECT_EQ(block.max_len(), one_by_one.max_len());
  EXPECT_NE(expected.find("log error"), std::string::npos);  // a bad call's line keeps its place
}

TEST(LoggerTest, HeaderCarriesNameAndTime) {
  ConsoleCapture capture;
  Logger logger("job");
  logger.print("x", {.wrap = true, .logger_header = true});
  const auto line = capture.take();
  EXPECT_EQ(line.rfind("\x1b[1;34mjob\x1b[0m", 0), 0u);
  // The time differs from run to run, so only its length is checked: 19 characters, then ": x" and
  // the newline.
  EXPECT_EQ(line.size(), std::string("\x1b[1;34mjob\x1b[0m").size() + std::string("2026-01-01 00:00:00: x\n").size());
}

TEST(LoggerTest, LogLevelsAreCaseInsensitive) {
  EXPECT_EQ(get_log_level("DEBUG"), 0);
  EXPECT_EQ(get_log_level("info"), 10);
  EXPECT_EQ(get_log_level("Notice"), 20);
  EXPECT_EQ(get_log_level("warn"), 30);
  EXPECT_EQ(get_log_level("error"), 40);
  // An unknown name doesn't throw but gives 100, above every named level.
  EXPECT_EQ(get_log_level("verbose"), 100);
}

}  // namespace
}  // namespace brontel

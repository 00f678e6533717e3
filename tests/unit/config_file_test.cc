/*
 * Checks the settings file at two levels. The ini tests parse text held in memory and look up
 * single values through IniFile, with no disk involved. The ConfigFileTest fixture gives its tests
 * a scratch directory in which ConfigParser writes a file, reads it back or picks a sign-in mode
 * from it. When no mode can be picked, fatal_line_of runs the step, expects a FatalError and
 * returns the text that report_fatal prints for it.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "config/ini_file.h"
#include "console_capture.h"
#include "core/fatal_error.h"

namespace brontel {
namespace {

using testing::ConsoleCapture;

struct IniCase {
  const char* name;
  const char* text;
  const char* key;
  // std::nullopt means the key is not found, while "" means it is there with nothing after the
  // separator.
  std::optional<std::string> value;
};

// GoogleTest finds this by argument lookup and shows the case name on failure instead of the raw
// bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniReadTest, ReadsValue) {
  const auto file = IniFile::parse(GetParam().text, "config.ini");
  EXPECT_EQ(file.get("backend", GetParam().key), GetParam().value);
}

// Keys match in either case but section names do not, so SERVER is found as server while [Backend]
// is not backend. An indented line continues the value above it: "a" then "  b" gives "a\nb". The
// pair commented_out and empty_value shows that "; ak = " is no key, while "ak =" is a key with an
// empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        IniCase{"equals", "[backend]\nserver = h:1\n", "server", "h:1"},
        IniCase{"colon", "[backend]\nserver: h:2\n", "server", "h:2"},
        IniCase{"key_case", "[backend]\nSERVER = h\n", "server", "h"},
        IniCase{"blanks_dropped", "[backend]\nak =   key  \t\n", "ak", "key"},
        IniCase{"comments", "; top\n[backend]\n# ak = no\n  ; sk = no\nak = yes\n", "ak", "yes"},
        IniCase{"commented_out", "[backend]\n; ak = \n", "ak", std::nullopt},
        IniCase{"double_percent", "[backend]\nsk = a%%b\n", "sk", "a%b"},
        IniCase{"reference", "[backend]\nhost = h\nserver = %(host)s:80\n", "server", "h:80"},
        IniCase{"default_section", "[DEFAULT]\nak = d\n[backend]\n", "ak", "d"},
        IniCase{"continuation", "[backend]\nsk = a\n  b\n", "sk", "a\nb"},
        IniCase{"section_case", "[Backend]\nak = x\n", "ak", std::nullopt},
        IniCase{"empty_value", "[backend]\nak =\n", "ak", ""}),
    [](const auto& info) { return info.param.name; });

TEST(IniFileTest, LonePercentFailsWhenRead) {
  // Parsing accepts the bare percent sign, because references are resolved in get(). The good key
  // beside it therefore stays readable, and only the lookup of access_code throws.
  const auto file = IniFile::parse("[backend]\naccess_code = 50%off\nserver = ok\n", "c.ini");
  EXPECT_EQ(file.get("backend", "server"), "ok");
  try {
    file.get("backend", "access_code");
    FAIL() << "expected an error";
  } catch (const IniError& e) {
    EXPECT_NE(std::string(e.what()).find("'%' must be followed by '%' or '('"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("c.ini"), std::string::npos);
  }
}

TEST(IniFileTest, MalformedLinesAreErrorsWithLineNumbers) {
  // In turn: a key before any section, a line without a separator, and a key repeated in another
  // case, which counts as a duplicate.
  for (const char* text : {"server = x\n", "[backend]\njust words\n", "[backend]\nak = 1\nAK = 2\n"}) {
    try {
      IniFile::parse(text, "c.ini");
      FAIL() << text;
    } catch (const IniError& e) {
      EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
    }
  }
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("config-test-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "sub" / "config.ini").string(); }
  void write_text(const std::string& text) {
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(path()) << text;
  }
  std::filesystem::path dir_;
};

TEST_F(ConfigFileTest, WritesTenLinesPrivately) {
  ConfigParser parser(path());
  // ak and sk are left unset, so the writer puts them out as commented lines rather than as empty
  // values.
  parser.write({.server = "h:3030", .access_code = "code"});
  std::ifstream in(path());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            std::string("[backend]\n"
                        "; If you are using Orvane Cloud, please provide the access key and secret key(ak & sk).\n"
                        "; You may obtain the keys by log onto Orvane Cloud, and click \"User Center\" on the top "
                        "right, then copy & paste the access key and secret key pair.\n"
                        "; You can sign up for a new account from: ") +
                kSignUpAddress +
                " if you don't have one\n"
                "; ak = \n"
                "; sk = \n"
                "\n"
                "; If you are using Orvane Enterprise, please specify the server URL & access token.\n"
                "server = h:3030\n"
                "access_code = code\n");
  struct stat file_info {}, dir_info{};
  // Neither the file nor "sub" existed before write(), so both modes come from the writer: owner
  // access only.
  ASSERT_EQ(::stat(path().c_str(), &file_info), 0);
  ASSERT_EQ(::stat((dir_ / "sub").c_str(), &dir_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
  const auto back = parser.parse();
  EXPECT_EQ(back.server, "h:3030");
  EXPECT_FALSE(back.ak.has_value());
}

TEST_F(ConfigFileTest, InitChoosesTheMode) {
  struct Case {
    const char* text;
    SignInChoice::Mode mode;
    const char* server;
  };
  // A complete ak and sk pair wins even when server and access_code are complete too. In the
  // second case sk is commented out, so the choice falls to the self-hosted pair. A hosted choice
  // without a server leaves it empty.
  const Case cases[] = {
      {"[backend]\nak = a\nsk = s\nserver = https://x\naccess_code = c\n", SignInChoice::Mode::kHosted, "https://x"},
      {"[backend]\nak = a\n; sk = \nserver = h:1\naccess_code = c\n", SignInChoice::Mode::kSelfHosted, "h:1"},
      {"[backend]\nak = a\nsk = s\n", SignInChoice::Mode::kHosted, ""},
  };
  for (const auto& c : cases) {
    write_text(c.text);
    const auto choice = ConfigParser(path()).init();
    EXPECT_EQ(choice.mode, c.mode) << c.text;
    EXPECT_EQ(choice.server, c.server) << c.text;
  }
}

// The error carries the warning; the launcher alone prints it, once.
std::string fatal_line_of(const std::function<void()>& step) {
  // Must exist before the step runs, so that text printed too early is caught. The first take()
  // also empties it, which leaves the second with the output of report_fatal alone.
  ConsoleCapture capture;
  try {
    step();
  } catch (const FatalError& error) {
    EXPECT_EQ(capture.take(), "");  // nothing printed where it was raised
    report_fatal(error);
    return testing::without_padding(capture.take());
  }
  ADD_FAILURE() << "no FatalError";
  return "";
}

TEST_F(ConfigFileTest, NoUsablePairIsAFatalErrorWithItsWarning) {
  const std::string warning = "\x1b[1;33mno valid config file found, you can config " + path() +
                              " from sample file\x1b[0m\n";
  EXPECT_EQ(fatal_line_of([&] { ConfigParser(path()).init(); }), warning);  // missing file
  write_text("[backend]\nserver = h:1\n");
  EXPECT_EQ(fatal_line_of([&] { ConfigParser(path()).init(); }), warning);  // half a pair
  std::filesystem::remove(path());
  // The earlier file has to go first, since a directory cannot be created under a name that a file
  // holds.
  std::filesystem::create_directories(path());  // a directory reads as empty
  EXPECT_THROW(ConfigParser(path()).init(), FatalError);
}

}  // namespace
}  // namespace brontel

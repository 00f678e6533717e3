/*
 * Works out how the program signs in, from a small settings file that it can also create by asking
 * the user. init() drives the rest: in interactive use a missing file is written from the user's
 * answers, then parse() reads the file back and the pair of credentials found there picks the
 * mode. Fresh answers thus pass through the same checks as an existing file, and settings without
 * a full pair end in a FatalError.
 */
#include "config/config_file.h"

#include <filesystem>

#include "config/ini_file.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/text.h"
#include "net/request_session.h"

namespace brontel {
namespace {

// Must match the "[backend]" header that configuration_file_text() spells out, or parse() would
// find nothing in a file written here.
constexpr const char* kSection = "backend";

// An absent or empty value becomes a commented line, so that IniFile skips it and parse() reports
// the setting as absent: ak without a value gives "; ak = ", with the value "x" it gives "ak = x".
std::string setting_line(const char* key, const std::optional<std::string>& value) {
  const std::string text = value.value_or("");
  return (text.empty() ? std::string("; ") : std::string()) + key + " = " + text + "\n";
}

// A setting left blank in a hand-edited file ("ak =") is present but empty, and counts as missing.
bool filled(const std::optional<std::string>& value) { return value && !value->empty(); }

void print_line(const std::string& text) { console_write(text + "\n"); }

// A question answered by one line; end of input ends the program.
std::string ask(const std::string& prompt, bool echo) {
  auto answer = console_read_line(prompt, echo);
  if (!answer) {
    console_write("\n");
    throw FatalError(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of("configuration cancelled: no input")});
  }
  return *answer;
}

}  // namespace

#ifndef BRONTEL_SIGNUP_ADDRESS
#define BRONTEL_SIGNUP_ADDRESS "https://cloud.orvane.io/signup"
#endif
const char* const kSignUpAddress = BRONTEL_SIGNUP_ADDRESS;

void report_unreachable_server(const std::string& failure) {
  // "GET <url> failed: <cause>": the cause, with the server's address.
  const auto cause_at = failure.find(" failed: ");
  // The 9 is the length of " failed: ", so "GET u failed: timed out" yields "timed out"; a text
  // without that marker is reported whole.
  const std::string cause = cause_at == std::string::npos ? failure : failure.substr(cause_at + 9);
  log_warn("cannot reach the server {} ({}); check the server address in {}", net::req().base_url(), cause,
           get_configuration_path());
}

std::string get_configuration_path() {
  return (std::filesystem::path(home_directory()) / ".brontel/config.ini").string();
}

std::string configuration_file_text(const Configuration& c) {
  return concat({"[backend]\n"
                 "; If you are using Orvane Cloud, please provide the access key and secret key(ak & sk).\n"
                 "; You may obtain the keys by log onto Orvane Cloud, and click \"User Center\" on the top right, "
                 "then copy & paste the access key and secret key pair.\n"
                 "; You can sign up for a new account from: ",
                 kSignUpAddress, " if you don't have one\n", setting_line("ak", c.ak), setting_line("sk", c.sk),
                 "\n"
                 "; If you are using Orvane Enterprise, please specify the server URL & access token.\n",
                 setting_line("server", c.server), setting_line("access_code", c.access_code)});
}

ConfigParser::ConfigParser(std::string config_path, bool interactive)
    : path_(std::move(config_path)), interactive_(interactive) {}

Configuration ConfigParser::parse() const {
  const IniFile file = IniFile::read(path_);
  // The values follow the member order of Configuration, as aggregate initialisation requires;
  // swapping two would still compile and mix up the credentials.
  return {file.get(kSection, "server"), file.get(kSection, "access_code"), file.get(kSection, "ak"),
          file.get(kSection, "sk")};
}

void ConfigParser::write(const Configuration& configuration) const {
  write_private_file(path_, configuration_file_text(configuration));
}

Configuration ConfigParser::read_configuration_from_interactive() const {
  print_line("\n--- Please configure Orvane cluster ---\n");
  print_line(
      "Brontel requires Orvane Veradine(VRD) cluster to run. \n"
      "If you would like to use with Orvane Enterprise or Orvane Community, type L to continue. \n"
      "If you would like to use Orvane Cloud, or you are new to Orvane, type C or press ENTER to continue.");
  std::string choice;
  for (;;) {
    choice = ask("Please type L or C (L/[C]): ", true);
    // Letters are compared as typed, so "l" asks again, while an empty answer leads to the key
    // questions.
    if (choice == "L" || choice == "C" || choice.empty()) break;
    print_line("Invalid input, please try again\n");
  }
  Configuration configuration;
  if (choice == "L") {
    configuration.server = ask("Please enter server:port of Orvane VRD server: ", true);
    configuration.access_code = ask("Please enter access code: ", false);
  } else {
    print_line(
        "You may obtain the keys by log onto Orvane Cloud, and click: 'User Center' on the top right, then copy & "
        "paste the accesskey and secret key pair.");
    configuration.ak = ask("Enter AK: ", false);
    configuration.sk = ask("Enter SK: ", false);
  }
  return configuration;
}

void ConfigParser::no_valid_configuration() const {
  throw FatalError(LogLevel::kWarn, {LogValue::of("{}"), LogValue::of("no valid config file found, you can config " +
                                                                     path_ + " from sample file")});
}

SignInChoice ConfigParser::init() const {
  std::error_code ec;
  // The error_code overload does not throw: a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(path_, ec)) {
    if (!interactive_) no_valid_configuration();
    write(read_configuration_from_interactive());
  }
  const Configuration c = parse();
  // The key pair is tested first, so a file with both pairs filled signs in as hosted, with its
  // server passed along. Half a pair is not enough: ak without sk falls through to the access code
  // test.
  if (filled(c.ak) && filled(c.sk))
    return {SignInChoice::Mode::kHosted, c.server.value_or(""), "", *c.ak, *c.sk};
  if (filled(c.server) && filled(c.access_code))
    return {SignInChoice::Mode::kSelfHosted, *c.server, *c.access_code, "", ""};
  no_valid_configuration();
}

}  // namespace brontel

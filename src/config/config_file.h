#pragma once
// The configuration file ~/.brontel/config.ini: the management server and
// the user's credentials, read at start-up, asked for on the shell's first run.
#include <optional>
#include <string>

namespace brontel {

struct Configuration {
  std::optional<std::string> server;       // host:port, or a hosted base address
  std::optional<std::string> access_code;  // self-hosted server
  std::optional<std::string> ak;           // hosted service: access key
  std::optional<std::string> sk;           // hosted service: secret key
};

// The hosted service's sign-up page, shown in the written file.
extern const char* const kSignUpAddress;

// ~/.brontel/config.ini under the home directory Python would expand "~" to.
std::string get_configuration_path();

// One line for a server that cannot be reached: the failed request (which
// names the address) and the configuration file that sets the address.
void report_unreachable_server(const std::string& failure);

// The file's text as write() lays it out.
std::string configuration_file_text(const Configuration& configuration);

// Which server the configuration signs in to.
struct SignInChoice {
  enum class Mode { kHosted, kSelfHosted } mode;
  std::string server;  // may be empty for the hosted service
  std::string access_code, ak, sk;
};

class ConfigParser {
 public:
  explicit ConfigParser(std::string config_path, bool interactive = false);

  // Reads the file; throws IniError for a malformed file or a bad "%".
  Configuration parse() const;
  // Replaces the file (mode 0600, directory 0700); throws std::runtime_error.
  void write(const Configuration& configuration) const;
  // Asks the user; throws InputInterrupted on Ctrl-C, FatalError at end of input.
  Configuration read_configuration_from_interactive() const;
  // Creates the file in the shell when missing, then decides the mode. Warns
  // and throws FatalError when the file is missing or holds no full pair.
  SignInChoice init() const;

  const std::string& path() const { return path_; }
  bool interactive() const { return interactive_; }

 private:
  [[noreturn]] void no_valid_configuration() const;

  std::string path_;
  bool interactive_;
};

}  // namespace brontel

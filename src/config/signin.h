#pragma once
// Sign-in: points the shared request session at the configured server and,
// for a self-hosted server, exchanges the access code for a token and
// records who the user is.
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brontel {

// The signed-in record; every field stays empty until a self-hosted sign-in.
struct SystemServerConf {
  std::string api;
  std::string access_code;
  std::string token;
  std::string user_id;
  std::string username;
  std::vector<std::pair<std::string, std::string>> cookies;
  std::string ws_uri;
  std::string auth_param;
};

// The process-wide record: sign-in replaces it whole, readers on any thread
// take a snapshot that stays as it was.
class SignedInRecord {
 public:
  std::shared_ptr<const SystemServerConf> snapshot() const;
  void replace(SystemServerConf record);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const SystemServerConf> record_ = std::make_shared<const SystemServerConf>();
};

SignedInRecord& system_server_conf();

// A read-only copy of the record as it is when taken.
class Credentials {
 public:
  Credentials() : record_(system_server_conf().snapshot()) {}
  const SystemServerConf& record() const { return *record_; }

 private:
  std::shared_ptr<const SystemServerConf> record_;
};

// The hosted service's base address, used when no server is configured.
extern const char* const kHostedDefaultServer;

// Self-hosted sign-in; false (after a file-only warning) when it fails.
bool login_with_access_code(const std::string& server, const std::string& access_code, bool interactive = true);
// Hosted sign-in: no request is made; always true.
bool login_with_ak_sk(const std::string& ak, const std::string& sk, const std::optional<std::string>& server,
                      bool interactive = true);

// "Tue Dec 15 12:10:31 CST 2026": the local time with the fixed zone letters.
std::string welcome_time(std::time_t when);

// ws_uri (or, when none is given, that of a fresh Credentials) + "&id=" + a
// new id. In hosted mode without a recorded address: the hosted agent address
// of the session's server with a new id.
std::string gen_ws_uri_with_id(const std::optional<std::string>& ws_uri = std::nullopt);

// The cookie pairs of the node schema load's handshake: the session's cookies
// in hosted mode, the signed-in record's in self-hosted mode.
std::vector<std::pair<std::string, std::string>> agent_handshake_cookies();

// Throws std::invalid_argument for a server text that is neither host:port
// nor (hosted, or with "https") a base address with its scheme.
void check_server_address(const std::string& server, bool hosted);

}  // namespace brontel

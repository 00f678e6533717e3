/*
 * Signs the program in, in one of two ways, and keeps the outcome for other threads. With an
 * access code it makes two requests, for a token and for the user, and then publishes a complete
 * record; with a key pair it just sets up the shared request session and leaves the record alone.
 * The helpers for agent addresses and cookies therefore look at the session's mode to decide where
 * their data comes from, and give useful results once a sign-in has run.
 */
#include "config/signin.h"

#include <regex>
#include <stdexcept>

#include "api/common_api.h"
#include "core/console.h"
#include "core/logger.h"
#include "net/agent_channel.h"
#include "net/request_session.h"

#ifndef BRONTEL_HOSTED_SERVER
#define BRONTEL_HOSTED_SERVER "https://cloud.orvane.io"
#endif

namespace brontel {

const char* const kHostedDefaultServer = BRONTEL_HOSTED_SERVER;

namespace {

void print_welcome(const std::string& server) {
  const std::string time = welcome_time(std::time(nullptr));
  console_write(time + " " + sgr("36") + " connecting remote server: " + server + " " + sgr("0") + "\n");
  console_write(time + " " + sgr("36") + " Welcome to Orvane Veradine, Enjoy Your Data Trip ! " + sgr("0") + "\n");
}

}  // namespace

// The lock covers just the copy of the pointer; shared ownership keeps this record alive for its
// reader after replace() has swapped in another.
std::shared_ptr<const SystemServerConf> SignedInRecord::snapshot() const {
  const std::lock_guard lock(mutex_);
  return record_;
}

void SignedInRecord::replace(SystemServerConf record) {
  // Built before the lock is taken, so that readers wait for little more than a pointer swap.
  auto replacement = std::make_shared<const SystemServerConf>(std::move(record));
  const std::lock_guard lock(mutex_);
  record_ = std::move(replacement);
}

SignedInRecord& system_server_conf() {
  static SignedInRecord* record = new SignedInRecord();  // lives as long as any thread
  return *record;
}

std::string welcome_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // English names whatever the locale says.
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 126 print as Dec and 2026.
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d CST %04d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  return text;
}

void check_server_address(const std::string& server, bool hosted) {
  static const std::regex kBaseAddress(R"(https?://[^\s/?#]+(/[^\s?#]*)?)");
  static const std::regex kHostPort(R"(([A-Za-z0-9_.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?)");
  // A self-hosted server text containing "https" is held to the base address form. Otherwise
  // "h:9000" and "[::1]:9000" pass, while "h:9000/x" does not, since regex_match needs the whole
  // text to fit.
  const bool base_address = hosted || server.find("https") != std::string::npos;
  if (base_address ? std::regex_match(server, kBaseAddress) : std::regex_match(server, kHostPort)) return;
  throw std::invalid_argument("malformed server address in the configuration file: '" + server + "' (expected " +
                              (base_address ? "a base address such as https://host:port" : "host:port") + ")");
}

std::string gen_ws_uri_with_id(const std::optional<std::string>& ws_uri) {
  if (ws_uri) return net::ws_uri_with_id(*ws_uri);
  const std::string recorded = Credentials().record().ws_uri;
  // Hosted sign-in leaves the record empty; the hosted agent address serves then.
  if (recorded.empty() && net::req().mode() == net::Mode::kCloud) {
    return net::hosted_agent_uri(net::req().server(), net::gen_ws_uuid());
  }
  return net::ws_uri_with_id(recorded);
}

std::vector<std::pair<std::string, std::string>> agent_handshake_cookies() {
  // Hosted sign-in puts nothing in the record, so its cookies have to come from the session.
  if (net::req().mode() == net::Mode::kCloud) return net::req().cookies().all();
  return Credentials().record().cookies;
}

bool login_with_access_code(const std::string& server, const std::string& access_code, bool interactive) {
  if (interactive) print_welcome(server);
  // Comes before set_req(), so that a malformed address throws while the shared session is still
  // untouched.
  check_server_address(server, false);
  net::RequestSession& session = net::set_req(server);
  const api::LoginApi login_api(session);

  const auto login = login_api.login(access_code);
  if (!login) {
    log_file_warn("init get token request fail, err is: {}", "None");
    return false;
  }
  const auto user = login_api.get_user_info(login->token, login->user_id);
  // A user without a name counts as a failed sign-in. The record then stays as it was, while the
  // shared session has already been switched to this server.
  if (!user || !user->username) {
    log_file_warn("init get user info request fail");
    return false;
  }

  // Set once both requests have succeeded; until then the token travels as an argument to
  // get_user_info().
  session.set_params({{"access_token", Json(login->token)}});
  session.cookies().set("user_id", login->user_id);

  SystemServerConf record;
  record.api = "http://" + server + "/api";
  record.access_code = access_code;
  record.token = login->token;
  record.user_id = login->user_id;
  record.username = *user->username;
  record.cookies = {{"user_id", login->user_id}};
  // The query already starts with "?" here, which is why an id can later be appended with "&".
  record.ws_uri = "ws://" + server + "/ws/agent?access_token=" + login->token;
  record.auth_param = "?access_token=" + login->token;
  // Published in one step when complete, so that no reader sees a new token beside an old user.
  system_server_conf().replace(std::move(record));
  return true;
}

bool login_with_ak_sk(const std::string& ak, const std::string& sk, const std::optional<std::string>& server,
                      bool interactive) {
  // An absent address, an empty one and kDefaultServer all mean the same here: the hosted base
  // address is used.
  const bool unset = !server || server->empty() || *server == net::kDefaultServer;
  const std::string address = unset ? std::string(kHostedDefaultServer) : *server;
  if (interactive) print_welcome(address);
  check_server_address(address, true);
  // The keys are not tried out here, so the true below does not mean that the server accepts them.
  net::set_req(address).set_ak_sk(ak, sk);
  return true;
}

}  // namespace brontel

#pragma once
// The process-wide request session `req`: turns a path such as "/Task" into
// a full URL for the server and mode, signs requests in hosted mode, keeps
// cookies, and checks every answer for the two sign-in failures that end
// the program.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "net/cookie_jar.h"
#include "net/http_client.h"
#include "net/query.h"
#include "net/response.h"

namespace brontel::net {

enum class Mode { kOp, kCloud };
std::string_view mode_name(Mode mode);

// The server a new process talks to until sign-in; hosted sign-in also
// reads it as "no server configured".
inline constexpr std::string_view kDefaultServer = "127.0.0.1:3030";

// Limits of a request that names none of its own.
inline constexpr double kConnectTimeoutSeconds = 10;
inline constexpr double kRequestTimeoutSeconds = 60;

// The base at construction: the server text itself when it holds "https",
// otherwise "http://" + server + "/api".
std::string base_url_for(std::string_view server);

// Hosted mode: "/api/oxm" for the agent and default-sink paths (compared as
// written, query included), "/ox/api" for every other path.
std::string_view hosted_prefix(std::string_view path);

struct RequestOptions {
  QueryParams params;
  // The body as JSON text: made when the options are, so that no body is
  // copied as a tree on its way out.
  std::optional<std::string> json_text;
  std::optional<double> timeout_seconds;
  // For listings whose callers read only the parsed body: it is parsed while
  // it arrives, and the response's text() stays empty.
  bool parse_while_receiving = false;
  // For long listings of records that may never all be read: the body is
  // kept as text, its records checked and these top-level fields of each
  // picked out; only the envelope is parsed (Response::listing()).
  std::optional<JsonListing::PickedNames> listing_fields;
  // Told of each of those records as soon as it is checked.
  JsonListing::RecordObserver listing_observer;
};

class RequestSession {
 public:
  explicit RequestSession(std::string server = std::string(kDefaultServer));
  RequestSession(const RequestSession&) = delete;
  RequestSession& operator=(const RequestSession&) = delete;

  // Points the session at another server as the constructor does: mode
  // "op", no parameters, no cookies; the keys are kept.
  void reinitialise(std::string server);
  // Stores the keys and switches to mode "cloud".
  void set_ak_sk(std::string ak, std::string sk);

  // Prepares and sends a request, checks the answer and returns it. Throws
  // NetworkError, ResponseNotJson, or FatalError for an unknown key or code
  // (a worker thread hands it on like any error; the launcher ends the program).
  Response request(std::string_view method, std::string_view path, const RequestOptions& options = {});
  Response get(std::string_view path, const RequestOptions& options = {}) { return request("GET", path, options); }
  Response post(std::string_view path, const RequestOptions& options = {}) { return request("POST", path, options); }
  Response put(std::string_view path, const RequestOptions& options = {}) { return request("PUT", path, options); }
  Response patch(std::string_view path, const RequestOptions& options = {}) { return request("PATCH", path, options); }
  Response del(std::string_view path, const RequestOptions& options = {}) { return request("DELETE", path, options); }

  // The request as it would be sent now (URL with the full query, body,
  // headers); hosted-mode requests are signed with a fresh ts and nonce.
  HttpRequest prepare_request(std::string_view method, std::string_view path, const RequestOptions& options) const;

  // Ends the program for the mode's sign-in failure code; otherwise returns.
  void authentication_check(const Response& response) const;

  std::string server() const;
  std::string base_url() const;
  Mode mode() const;
  QueryParams params() const;
  void set_params(QueryParams params);
  std::string ak() const;
  bool has_secret_key() const;
  CookieJar& cookies() { return cookies_; }
  const CookieJar& cookies() const { return cookies_; }

 private:
  struct Settings {
    std::string server;
    std::string base_url;
    Mode mode = Mode::kOp;
    QueryParams params;
    std::string ak, sk;
  };
  Settings settings() const;

  mutable std::mutex mutex_;  // guards settings_; sign-in changes them
  Settings settings_;
  CookieJar cookies_;
};

// The process-wide session, created for kDefaultServer.
RequestSession& req();
// Re-initialises `req` in place for `server` and returns it.
RequestSession& set_req(std::string server);

// The parsed body of a successful answer (2xx); otherwise two warnings
// (status and body, then the URL) and `false`.
Json response_json(const Response& response);

}  // namespace brontel::net

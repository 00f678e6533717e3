/*
 * Builds, sends and checks HTTP requests for a session that threads can share. request() has
 * prepare_request form the URL, body and headers from a copy of the settings, hands them to
 * send_http with the cookie jar, and checks the resulting Response for sign-in failures before
 * returning it. One mutex guards the settings; the cookie jar is used outside that lock. req()
 * gives the process-wide session, and response_json reduces a response to its body or `false`.
 */
#include "net/request_session.h"

#include <array>
#include <chrono>

#include "core/clock.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/uuid.h"
#include "net/background_call.h"
#include "net/signing.h"

namespace brontel::net {
namespace {

constexpr std::array<std::string_view, 4> kAgentPaths = {"/agent", "/mdb-instance-assigned",
                                                          "/mdb-instance-assigned/connection", "/agent/agentCount"};

[[noreturn]] void end_program(const char* message) { throw FatalError(LogLevel::kError, {LogValue::of(message)}); }

}  // namespace

std::string_view mode_name(Mode mode) { return mode == Mode::kCloud ? "cloud" : "op"; }

std::string base_url_for(std::string_view server) {
  if (server.find("https") != std::string_view::npos) return std::string(server);
  return "http://" + std::string(server) + "/api";
}

std::string_view hosted_prefix(std::string_view path) {
  for (const auto agent_path : kAgentPaths) {
    // Equality, not a prefix test: "/agent" gives "/api/oxm", but "/agent/7" falls through to
    // "/ox/api".
    if (path == agent_path) return "/api/oxm";
  }
  return "/ox/api";
}

RequestSession::RequestSession(std::string server) { reinitialise(std::move(server)); }

void RequestSession::reinitialise(std::string server) {
  {
    std::lock_guard lock(mutex_);
    // Must come before the next line, which moves the text out of `server`.
    settings_.base_url = base_url_for(server);
    settings_.server = std::move(server);
    settings_.mode = Mode::kOp;
    settings_.params.clear();
  }
  cookies_.clear();
}

void RequestSession::set_ak_sk(std::string ak, std::string sk) {
  // Keys and mode change under one lock, so a request's snapshot can't pair cloud mode with the
  // earlier keys.
  std::lock_guard lock(mutex_);
  settings_.ak = std::move(ak);
  settings_.sk = std::move(sk);
  settings_.mode = Mode::kCloud;
}

// Returns a copy, so callers work on it without the lock. The mutex is not recursive: don't call
// this, or the getters built on it, while holding mutex_. Two getter calls in a row may see
// different settings.
RequestSession::Settings RequestSession::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::string RequestSession::server() const { return settings().server; }
std::string RequestSession::base_url() const { return settings().base_url; }
Mode RequestSession::mode() const { return settings().mode; }
QueryParams RequestSession::params() const { return settings().params; }
std::string RequestSession::ak() const { return settings().ak; }

bool RequestSession::has_secret_key() const {
  // Reads the field directly, which avoids copying the secret key just to answer yes or no.
  std::lock_guard lock(mutex_);
  return !settings_.sk.empty();
}

void RequestSession::set_params(QueryParams params) {
  std::lock_guard lock(mutex_);
  settings_.params = std::move(params);
}

HttpRequest RequestSession::prepare_request(std::string_view method, std::string_view path,
                                            const RequestOptions& options) const {
  // A snapshot: the prefix chosen here belongs to this request alone.
  const Settings s = settings();
  HttpRequest request;
  request.method = std::string(method);
  if (options.json_text) request.body = *options.json_text;

  QueryParams own = options.params;
  std::string url;
  if (s.mode == Mode::kCloud) {
    url = s.server + std::string(hosted_prefix(path)) + std::string(path);
    // The body goes in as a view of request.body, which therefore has to be filled before this
    // call. The session's own parameters are not passed here; they join in the merge below.
    own = signed_params({method, options.params, request.body ? *request.body : std::string_view(), s.ak, s.sk,
                         clock::epoch_ms(), uuid4()});
  } else {
    url = s.base_url + std::string(path);
  }
  // On a shared name the request's parameter wins over the session's.
  request.url = append_query(std::move(url), merge_params(s.params, own));

  // An empty but present body still gets the header; the test is for presence, not length.
  if (request.body) request.headers.emplace_back("Content-Type: application/json");
  if (const std::string cookie = cookies_.header_value(); !cookie.empty()) {
    request.headers.push_back("Cookie: " + cookie);
  }
  request.connect_timeout_seconds = kConnectTimeoutSeconds;
  request.timeout_seconds = options.timeout_seconds.value_or(kRequestTimeoutSeconds);
  request.parse_while_receiving = options.parse_while_receiving;
  request.listing_fields = options.listing_fields;
  request.listing_observer = options.listing_observer;
  return request;
}

void RequestSession::authentication_check(const Response& response) const {
  const std::string code = response.code();
  // The mode is read now, not when the request was prepared. A failure code belonging to the other
  // mode passes through to the caller.
  const Mode current = mode();
  if (current == Mode::kCloud && code == "NotFoundAccessKey") {
    end_program("Access key not found. Please verify your AK & SK in the configuration file.");
  }
  if (current == Mode::kOp && code == "AccessCode.No.User") {
    end_program("Access code not found. Please verify your access code in the configuration file.");
  }
}

Response RequestSession::request(std::string_view method, std::string_view path, const RequestOptions& options) {
  HttpRequest prepared = prepare_request(method, path, options);
  // Set here because prepare_request is const and can't give out a changeable jar. The pointer
  // refers to a member, so the session must outlive the send.
  prepared.cookies = &cookies_;
  HttpAnswer answer = send_http(prepared);
  Response response = Response::from_answer(std::move(answer), options.listing_fields);
  authentication_check(response);
  // Reached only if sending, parsing and the check did not throw. current() is null when no
  // background call is in progress.
  if (auto* call = BackgroundCallScope::current()) call->end_turn();  // checked: the next call may send
  return response;
}

RequestSession& req() {
  // Concurrent first calls build just one session. As it is never deleted, threads still running
  // at exit don't meet a destroyed object.
  static RequestSession* session = new RequestSession();  // lives to the end of the process
  return *session;
}

RequestSession& set_req(std::string server) {
  // The object stays the same, so references obtained earlier from req() remain valid and see the
  // new server.
  req().reinitialise(std::move(server));
  return req();
}

Json response_json(const Response& response) {
  // Any status outside 200 to 299 counts as failed, so a 304 also gives `false`.
  if (response.status() < 200 || response.status() >= 300) {
    logger().emit(LogLevel::kWarn, {LogValue::of("{}, {}"), LogValue::of(static_cast<long long>(response.status())),
                                    LogValue::of(response.text())},
                  {}, true);
    logger().emit(LogLevel::kWarn, {LogValue::of("request failed url: {}"), LogValue::of(redact_url(response.url()))},
                  {}, true);
    return Json(false);
  }
  return response.json();
}

}  // namespace brontel::net

/*
 * Sends one JSON request to an agent over a WebSocket and reads messages until one carries a
 * connection test verdict. run_agent_exchange splits the address and picks the plain or the TLS
 * path; both connect, shake hands, exchange and close in that order. Each network step is
 * asynchronous but is driven to its end on the calling thread by Waiter, which adds deadlines and
 * interruption. Errors name the address in its redacted form. The remaining functions build the
 * addresses, headers and messages and interpret the replies.
 */
#include "net/agent_channel.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <random>
#include <thread>

#include "core/clock.h"
#include "core/console.h"
#include "core/waits.h"
#include "net/query.h"

namespace brontel::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// The clock does not reach this point, so such a wait ends only by completion or interruption.
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// The host is stored without the brackets of an IPv6 literal, and the port is filled in even when
// the address names none.
struct WsAddress {
  bool secure = false;
  std::string host;
  std::string port;
  std::string target;  // path and query
};

WsAddress parse_ws_uri(const std::string& uri) {
  WsAddress address;
  std::string_view rest(uri);
  if (rest.rfind("wss://", 0) == 0) {
    address.secure = true;
    rest.remove_prefix(6);
  } else if (rest.rfind("ws://", 0) == 0) {
    rest.remove_prefix(5);
  } else {
    throw AgentChannelRefused(redact_url(uri), "the agent channel address " + redact_url(uri) +
                                                   " does not start with ws:// or wss://");
  }
  // The authority ends at the first slash or question mark. Without either, substr takes the whole
  // rest and the target becomes "/".
  const auto slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  address.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // A request target must start with a slash, so `?id=7` becomes `/?id=7`.
  if (address.target.front() == '?') address.target.insert(0, "/");
  std::string_view port;
  // An IPv6 literal contains colons itself, so its port is looked for only after the closing
  // bracket.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) throw AgentChannelRefused(redact_url(uri), "bad address " + redact_url(uri));
    address.host = std::string(authority.substr(1, close - 1));
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else {
    const auto colon = authority.rfind(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) throw AgentChannelRefused(redact_url(uri), "no host in " + redact_url(uri));
  // An empty port, as in a host followed by a bare colon, also gets the default of the scheme.
  address.port = port.empty() ? (address.secure ? "443" : "80") : std::string(port);
  return address;
}

// Runs one asynchronous operation to its end on `context`, giving up at
// `deadline` (or when interrupted) by closing the socket.
class Waiter {
 public:
  // Keeps references to the context and options, which must outlive it. `abort` has to make the
  // pending operation finish, because run goes on waiting for its handler afterwards.
  Waiter(asio::io_context& context, const AgentChannelOptions& options, std::function<void()> abort)
      : context_(context), options_(options), abort_(std::move(abort)) {}

  // Returns the error the operation finished with; `timed_out` tells why it was aborted.
  template <class Start>
  beast::error_code run(Start start, Clock::time_point deadline, bool& timed_out) {
    // The handler writes to these locals by reference. run must therefore not return or throw
    // before the handler has been called.
    bool done = false;
    beast::error_code result;
    start([&](beast::error_code error, auto&&...) {
      result = error;
      done = true;
    });
    // A context that ran out of work stays stopped, and without a restart the next operation on it
    // would make no progress.
    context_.restart();
    bool interrupted = false;
    timed_out = false;
    while (!done) {
      // Runs in slices of 100 ms so that a stop request or a passed deadline is noticed within
      // about that time. A finished operation is checked for first, so a result arriving in the
      // last slice still counts.
      context_.run_one_for(std::chrono::milliseconds(100));
      if (done) break;
      interrupted = stop_requested(options_.stop);
      timed_out = Clock::now() >= deadline;
      if (interrupted || timed_out) {
        // Closing the socket makes the operation complete with an error, and the loop below waits
        // for that handler. Only then may an interruption be thrown. A timeout is instead returned
        // as an error with `timed_out` set, for the caller to word.
        abort_();
        while (!done) context_.run_one_for(std::chrono::milliseconds(100));
        if (interrupted) throw InputInterrupted();
      }
    }
    return result;
  }

 private:
  asio::io_context& context_;
  const AgentChannelOptions& options_;
  std::function<void()> abort_;
};

Clock::time_point after(double seconds) {
  // A huge limit means the clock's last time point, not an overflow.
  return clock::later(Clock::now(), clock::duration_of(std::max(seconds, 0.0)));
}

// Carries out the WebSocket part on a stream that is already connected, plain or TLS. handshake,
// exchange and close are called in that order. It holds references to the stream, the shown
// address and the options, so all three must outlive it.
template <class Stream>
class Exchange {
 public:
  Exchange(Stream& ws, asio::io_context& context, const std::string& shown, const AgentChannelOptions& options,
           std::function<void()> abort)
      : ws_(ws), shown_(shown), options_(options), waiter_(context, options, std::move(abort)) {}

  void handshake(const WsAddress& address) {
    // The decorator runs while the handshake request is built. The caller's headers are set after
    // the default user agent, and set replaces an existing field, so a User-Agent among them takes
    // over.
    ws_.set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
      request.set(beast::http::field::user_agent, "brontel");
      for (const auto& [name, value] : options_.headers) request.set(name, value);
    }));
    const std::string host = address.host + ":" + address.port;
    bool timed_out = false;
    const auto error = waiter_.run([&](auto handler) { ws_.async_handshake(host, address.target, handler); },
                                   after(options_.connect_timeout_seconds), timed_out);
    if (error) refuse(timed_out ? "the handshake timed out" : error.message());
  }

  bool exchange(const Json& request) {
    // Must stay alive until the write completes, since the buffer only points at it. run returns
    // after the handler, which guarantees this.
    const std::string text = to_json_text(request);
    ws_.text(true);
    bool timed_out = false;
    // The write has no deadline of its own; only a stop request cuts it short.
    auto error = waiter_.run([&](auto handler) { ws_.async_write(asio::buffer(text), handler); }, kNoDeadline,
                             timed_out);
    if (error) closed(error.message());
    // Fixed once for all reads, so messages without a verdict do not extend it. With a limit of 30
    // seconds, a message after 20 leaves 10 for the rest. Any read delay counts against it as
    // well.
    const auto deadline =
        options_.result_timeout_seconds ? after(*options_.result_timeout_seconds) : kNoDeadline;
    while (true) {
      if (options_.read_delay_seconds > 0) sleep_interruptibly(options_.read_delay_seconds, options_.stop);
      beast::flat_buffer buffer;
      error = waiter_.run([&](auto handler) { ws_.async_read(buffer, handler); }, deadline, timed_out);
      // Tested before `error`, because a read aborted at the deadline also ends with an error and
      // would be reported as a closed channel.
      if (timed_out) throw RequestTimeout(shown_, "no result on the agent channel " + shown_ + " in time");
      if (error) closed(error == websocket::error::closed ? "closed by the server" : error.message());
      const std::string message = beast::buffers_to_string(buffer.data());
      Json parsed;
      try {
        parsed = parse_json(message);
      } catch (const JsonParseError& parse_error) {
        throw AgentMessageNotJson(shown_, "a message on the agent channel " + shown_ +
                                              " is not JSON: " + parse_error.what());
      }
      try {
        // Messages without a verdict are passed over and the loop reads on. The callback receives
        // the whole message, not just its result, before the verdict is returned.
        if (const auto verdict = reply_verdict(parsed)) {
          if (options_.on_result) options_.on_result(parsed);
          return *verdict;
        }
      } catch (const AgentMessageNotJson& bad) {
        // reply_verdict does not know the address, so its error is thrown again with the address
        // added.
        throw AgentMessageNotJson(shown_, std::string(bad.what()) + " on " + shown_);
      }
    }
  }

  // The verdict is already known here, so a failed or timed out close is ignored. An interruption
  // still throws.
  void close() {
    bool timed_out = false;
    (void)waiter_.run([&](auto handler) { ws_.async_close(websocket::close_code::normal, handler); },
                      after(options_.connect_timeout_seconds), timed_out);
  }

 private:
  [[noreturn]] void refuse(const std::string& cause) const {
    throw AgentChannelRefused(shown_, "cannot open the agent channel " + shown_ + ": " + cause);
  }
  [[noreturn]] void closed(const std::string& cause) const {
    throw AgentChannelClosed(shown_, "the agent channel " + shown_ + " ended before the result: " + cause);
  }

  Stream& ws_;
  const std::string& shown_;
  const AgentChannelOptions& options_;
  Waiter waiter_;
};

// The name lookup and the connection each get the full connect limit, so with 10 seconds the two
// together can take about 20. The later handshakes get their own limit too.
void connect_tcp(asio::io_context& context, tcp::socket& socket, const WsAddress& address, const std::string& shown,
                 const AgentChannelOptions& options) {
  Waiter waiter(context, options, [&] {
    beast::error_code ignored;
    socket.close(ignored);
  });
  tcp::resolver resolver(context);
  tcp::resolver::results_type endpoints;
  bool timed_out = false;
  auto error = waiter.run(
      [&](auto handler) {
        resolver.async_resolve(address.host, address.port,
                               [&endpoints, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                                 endpoints = std::move(r);
                                 handler(e);
                               });
      },
      after(options.connect_timeout_seconds), timed_out);
  if (!error) {
    error = waiter.run([&](auto handler) { asio::async_connect(socket, endpoints, handler); },
                       after(options.connect_timeout_seconds), timed_out);
  }
  // Each run resets `timed_out`, but a lookup that timed out also returns an error, which skips
  // the second run and preserves the flag.
  if (timed_out) throw AgentChannelRefused(shown, "cannot open the agent channel " + shown + ": connect timed out");
  if (error) throw AgentChannelRefused(shown, "cannot open the agent channel " + shown + ": " + error.message());
}

bool plain_exchange(const WsAddress& address, const std::string& shown, const Json& request,
                    const AgentChannelOptions& options) {
  // Declared before the stream, which uses it and so must be destroyed first.
  asio::io_context context;
  websocket::stream<tcp::socket> ws(context);
  connect_tcp(context, ws.next_layer(), address, shown, options);
  Exchange exchange(ws, context, shown, options, [&] {
    beast::error_code ignored;
    ws.next_layer().close(ignored);
  });
  exchange.handshake(address);
  const bool verdict = exchange.exchange(request);
  exchange.close();
  return verdict;
}

bool secure_exchange(const WsAddress& address, const std::string& shown, const Json& request,
                     const AgentChannelOptions& options) {
  asio::io_context context;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  // Certificates are checked against the system's default authorities, and the handshake fails if
  // the server's does not verify.
  tls.set_default_verify_paths();
  tls.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(context, tls);
  // Connecting and aborting act on the TCP socket beneath both the WebSocket and the TLS layer.
  auto& socket = beast::get_lowest_layer(ws);
  connect_tcp(context, socket, address, shown, options);
  // The name check and the server name have to be set before the TLS handshake. The first ties the
  // certificate to this host; the second tells a server with several names which certificate to
  // present.
  ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(address.host));
  if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), address.host.c_str())) {
    throw AgentChannelRefused(shown, "cannot open the agent channel " + shown + ": bad host name for TLS");
  }
  const auto abort = [&] {
    beast::error_code ignored;
    socket.close(ignored);
  };
  Waiter waiter(context, options, abort);
  bool timed_out = false;
  const auto error = waiter.run(
      [&](auto handler) { ws.next_layer().async_handshake(asio::ssl::stream_base::client, handler); },
      after(options.connect_timeout_seconds), timed_out);
  if (error) {
    throw AgentChannelRefused(shown, "cannot open the agent channel " + shown + ": TLS: " +
                                         (timed_out ? std::string("timed out") : error.message()));
  }
  // Created only after TLS is up, as the WebSocket handshake travels inside it.
  Exchange exchange(ws, context, shown, options, abort);
  exchange.handshake(address);
  const bool verdict = exchange.exchange(request);
  exchange.close();
  return verdict;
}

}  // namespace

// Fills the pattern of a version 4 UUID, leaving the hyphens and the fixed 4 in place. Each thread
// has its own generator, so no locking is needed.
std::string gen_ws_uuid() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 15);
  constexpr char kHex[] = "0123456789abcdef";
  std::string id = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
  for (char& c : id) {
    if (c == 'x') c = kHex[digit(generator)];
    // Keeps the two low bits and sets the high one, as the UUID variant requires, giving 8, 9, a
    // or b. A draw of 13 becomes 9.
    if (c == 'y') c = kHex[(digit(generator) & 3) | 8];
  }
  return id;
}

// Joins with an ampersand, so the address must already have a query.
std::string ws_uri_with_id(std::string_view ws_uri) { return std::string(ws_uri) + "&id=" + gen_ws_uuid(); }

// Expects a server address without a trailing slash, as the path brings its own. The node id is
// appended as given, without encoding.
std::string hosted_agent_uri(std::string_view server, std::string_view node_id) {
  std::string uri(server);
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"https://", "wss://"}, {"http://", "ws://"}}) {
    // Replaces each occurrence and not just a leading one, resuming behind the inserted text.
    for (auto pos = uri.find(from); pos != std::string::npos; pos = uri.find(from, pos + to.size())) {
      uri.replace(pos, from.size(), to);
    }
  }
  return uri + "/ox/ws/agent?id=" + std::string(node_id);
}

// Gives text such as `a=1; b=2`, or an empty text for no cookies. Names and values are not
// escaped.
std::string cookie_header(const std::vector<std::pair<std::string, std::string>>& cookies) {
  std::string out;
  for (const auto& [name, value] : cookies) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

// Nullopt means "not the answer yet, read on", and covers other message types and a result whose
// status is missing or null. True means the status is "ready"; any other status, even one that is
// not a text, gives false. A pipe message without a data object, or a test result without a result
// object, throws.
std::optional<bool> reply_verdict(const Json& message) {
  const auto* object = message.if_object();
  if (object == nullptr) return std::nullopt;
  const auto type = object->find("type");
  if (type == object->end() || !type->value().is_string() || type->value().get_string() != "pipe") return std::nullopt;
  const auto data_member = object->find("data");
  const auto* data = data_member == object->end() ? nullptr : data_member->value().if_object();
  if (data == nullptr) throw AgentMessageNotJson("", "a pipe message without data");
  const auto data_type = data->find("type");
  if (data_type == data->end() || !data_type->value().is_string() ||
      data_type->value().get_string() != "testConnectionResult") {
    return std::nullopt;
  }
  const auto result = data->find("result");
  if (result == data->end() || !result->value().is_object()) {
    throw AgentMessageNotJson("", "a test result without data.result");
  }
  const auto status = result->value().get_object().find("status");
  if (status == result->value().get_object().end() || status->value().is_null()) return std::nullopt;
  return status->value().is_string() && status->value().get_string() == "ready";
}

// Puts the plain password, or null if there is none, where the request expects the password. A
// connection that is not an object is sent unchanged.
Json connection_test_message(Json connection) {
  if (auto* document = connection.if_object()) {
    // This iterator points into the object that the next assignment may add a key to. The right
    // side of an assignment is evaluated first, so the value is copied before an insertion could
    // invalidate it.
    const auto plain = document->find("plain_password");
    (*document)["database_password"] = plain != document->end() ? plain->value() : Json(nullptr);
    (*document)["transformed"] = true;
  }
  return JsonObject{{"type", "testConnection"}, {"data", std::move(connection)}, {"updateSchema", true}};
}

// Sends the same message type as connection_test_message, but the schema flags go inside the
// connection record and overwrite what it had. The record's password is left as it is.
Json node_schema_message(Json connection) {
  if (auto* record = connection.if_object()) {
    (*record)["disabledLoadSchema"] = false;
    (*record)["everLoadSchema"] = true;
    (*record)["heartbeatEnable"] = false;
    (*record)["loadSchemaField"] = true;
    (*record)["updateSchema"] = true;
  }
  return JsonObject{{"type", "testConnection"}, {"data", std::move(connection)}};
}

bool run_agent_exchange(const std::string& uri, const Json& request, const AgentChannelOptions& options) {
  // Lives until the function returns, so it covers the network waits and also the on_result
  // callback.
  const InterpreterLockReleased released;
  const WsAddress address = parse_ws_uri(uri);
  // The exchange keeps a reference to this text, which therefore has to live until the call ends.
  const std::string shown = redact_url(uri);
  return address.secure ? secure_exchange(address, shown, request, options)
                        : plain_exchange(address, shown, request, options);
}

}  // namespace brontel::net

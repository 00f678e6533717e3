#pragma once
// The HTTP transport on libcurl: one easy handle per thread (kept for
// keep-alive), one share for DNS, connections and TLS sessions, so that many
// threads send at once. Certificates are verified.
#include <optional>
#include <string>
#include <vector>

#include "core/json_listing.h"
#include "core/json_text.h"
#include "net/cookie_jar.h"

namespace brontel::net {

struct HttpRequest {
  std::string method;  // "GET", "POST" ...
  std::string url;     // full URL with its query
  std::optional<std::string> body;
  std::vector<std::string> headers;  // "Name: value"
  double connect_timeout_seconds = 10;
  double timeout_seconds = 60;  // the whole exchange
  // The caller reads only the parsed body: a successful (2xx) answer is
  // parsed while it arrives and its text is not kept.
  bool parse_while_receiving = false;
  // A long listing: the records of data.items of a successful answer are
  // split out and checked while they arrive (JsonListing::Reader), with
  // these fields picked; the answer's listing then holds the body.
  std::optional<JsonListing::PickedNames> listing_fields;
  // Told of each record of that listing as it is checked.
  JsonListing::RecordObserver listing_observer;
  // The session's cookies: the Cookie header is taken from them when the
  // request goes out (replacing one in `headers`), and each Set-Cookie of
  // the answer goes into them as soon as it arrives, so that a request sent
  // while this answer is still being read carries it.
  CookieJar* cookies = nullptr;
};

struct HttpAnswer {
  long status = 0;
  std::string text;
  std::string final_url;
  std::vector<std::string> set_cookies;  // values of the Set-Cookie headers
  // Parsed while receiving (text then stays empty): the value, or why the
  // body is not JSON.
  std::optional<Json> json;
  std::shared_ptr<const JsonListing> listing;  // read as a listing (text then stays empty)
  std::string json_error;
};

// Sends one request; throws NetworkError (RequestTimeout for a time-out),
// or InputInterrupted when the thread's stop token asks within 0.05 s.
HttpAnswer send_http(const HttpRequest& request);

}  // namespace brontel::net

#pragma once
// One answer of the server: status, body text, the parsed JSON body and the
// final URL, plus the helpers that read fields out of the envelope.
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json_listing.h"
#include "core/json_text.h"
#include "net/http_client.h"

namespace brontel::net {

class Response {
 public:
  // Parses `text`; throws ResponseNotJson naming the URL when it is not JSON.
  Response(long status, std::string text, std::string url);
  // The response of a transfer, either kind; ResponseNotJson as above.
  // With `listing_fields`, a body kept as text becomes a listing: only its
  // envelope is parsed, the records of data.items stay text (listing()).
  static Response from_answer(HttpAnswer&& answer,
                              const std::optional<JsonListing::PickedNames>& listing_fields = std::nullopt);

  long status() const { return status_; }
  // Empty for an answer parsed while it arrived.
  const std::string& text() const { return text_; }
  // The final URL, after redirects.
  const std::string& url() const { return url_; }
  const Json& json() const { return json_; }
  // The records of data.items, for a response read as a listing (json()
  // then holds the envelope, data.items left empty); null otherwise.
  const std::shared_ptr<const JsonListing>& listing() const { return listing_; }

  // "<Response [200]>"
  std::string short_text() const;
  // HTTP 200 and envelope code "ok".
  bool ok() const;
  // The envelope's `code` text; empty when there is none.
  std::string code() const;

  // The value at `path` in the body ({"data", "items"} is data.items), or
  // null when any step is missing.
  const Json* find(std::initializer_list<std::string_view> path) const;
  // The same value or `fallback` when missing (or null). On a response that
  // is about to go (a temporary, or std::move(response)) the value moves
  // out instead of being copied: listings carry megabytes.
  Json get_or(std::initializer_list<std::string_view> path, Json fallback) const&;
  Json get_or(std::initializer_list<std::string_view> path, Json fallback) &&;
  // The same value; throws MissingField naming the URL, status and path when
  // missing. Moved out of a response that is about to go, as get_or.
  const Json& require(std::initializer_list<std::string_view> path) const&;
  Json require(std::initializer_list<std::string_view> path) &&;

 private:
  // An answer whose body was parsed while it arrived; its text is not kept.
  struct Parsed {};
  Response(Parsed, long status, Json json, std::string url);

  // The value at `path`, for moving out; null when missing or null.
  Json* find_present(std::initializer_list<std::string_view> path);

  long status_;
  std::string text_;
  std::string url_;
  Json json_;
  std::shared_ptr<const JsonListing> listing_;
};

// The value at `path` under `value`, or null when a step is missing.
const Json* find_path(const Json& value, std::initializer_list<std::string_view> path);
// The same, changeable, under a value the caller may change.
Json* find_path(Json& value, std::initializer_list<std::string_view> path);
// A copy of the value at `path`, null when a step is missing.
Json value_at(const Json& value, std::initializer_list<std::string_view> path);

}  // namespace brontel::net

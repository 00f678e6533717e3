/*
 * Turns a finished HTTP answer into a Response with a parsed JSON body, and reads values out of
 * that body by path. from_answer chooses between a body parsed on arrival, plain text and a
 * listing; a body that is not JSON leaves as ResponseNotJson with a masked URL. Lookups go through
 * find_path, which points into the JSON tree, and the methods above it differ in how they treat a
 * missing value: null pointer, fallback, exception or empty text.
 */
#include "net/response.h"

#include "net/errors.h"
#include "net/query.h"

namespace brontel::net {

namespace {

ResponseNotJson not_json(long status, const std::string& url, const std::string& reason) {
  const std::string shown = redact_url(url);
  return ResponseNotJson(shown, status,
                         "the answer of " + shown + " (HTTP " + std::to_string(status) + ") is not JSON: " + reason);
}

// The constructor calls this with text_ and url_ while setting up json_. Both are declared before
// json_ and so already filled; that order of members must stay.
Json parse_body(long status, const std::string& text, const std::string& url) {
  try {
    return parse_json(text);
  } catch (const JsonParseError& error) {
    throw not_json(status, url, error.what());
  }
}

}  // namespace

// json_ is built from the parsed value, not assigned: assignment would copy a
// large document out of its arena into the default heap.
Response::Response(long status, std::string text, std::string url)
    : status_(status), text_(std::move(text)), url_(std::move(url)), json_(parse_body(status_, text_, url_)) {}

Response::Response(Parsed, long status, Json json, std::string url)
    : status_(status), url_(std::move(url)), json_(std::move(json)) {}

Response Response::from_answer(HttpAnswer&& answer, const std::optional<JsonListing::PickedNames>& listing_fields) {
  // Tested first because the text is empty after a failed parse on arrival; parsing it again would
  // lose the real reason.
  if (!answer.json_error.empty()) throw not_json(answer.status, answer.final_url, answer.json_error);
  if (answer.json) return Response(Parsed{}, answer.status, std::move(*answer.json), std::move(answer.final_url));
  if (!listing_fields) return Response(answer.status, std::move(answer.text), std::move(answer.final_url));
  // Read while it arrived when successful; split here otherwise.
  std::shared_ptr<const JsonListing> listing = std::move(answer.listing);
  try {
    // The text is given away here, but the handler below still needs final_url, so that is moved
    // only after the try block.
    if (!listing) listing = JsonListing::split(std::move(answer.text), {"data", "items"}, *listing_fields);
  } catch (const JsonParseError& error) {
    throw not_json(answer.status, answer.final_url, error.what());
  }
  // Reads the envelope through `listing`, so it has to precede the move of that pointer.
  Response response(Parsed{}, answer.status, listing->envelope(), std::move(answer.final_url));
  response.listing_ = std::move(listing);
  return response;
}

std::string Response::short_text() const { return "<Response [" + std::to_string(status_) + "]>"; }

// Stricter than a 2xx test: a 201 with code "ok" is not ok.
bool Response::ok() const { return status_ == 200 && code() == "ok"; }

std::string Response::code() const {
  const Json* code = find({"code"});
  // A code that is not a string, such as 0, reads as empty, just like a missing one.
  return code != nullptr && code->is_string() ? std::string(code->get_string()) : std::string();
}

const Json* find_path(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* current = &value;
  for (const std::string_view step : path) {
    // Steps go through objects only. In {"data": {"items": [5]}} the path data, items finds the
    // array, but a further step "0" gives nullptr. An empty path gives the value itself, and a
    // JSON null at the end is found, not missing.
    const auto* object = current->if_object();
    if (object == nullptr) return nullptr;
    const auto found = object->find(step);
    if (found == object->end()) return nullptr;
    current = &found->value();
  }
  return current;
}

Json value_at(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* found = find_path(value, path);
  return found != nullptr ? *found : Json(nullptr);
}

Json* find_path(Json& value, std::initializer_list<std::string_view> path) {
  // Dropping const is allowed because `value` came in as changeable.
  return const_cast<Json*>(find_path(static_cast<const Json&>(value), path));
}

const Json* Response::find(std::initializer_list<std::string_view> path) const { return find_path(json_, path); }

Json* Response::find_present(std::initializer_list<std::string_view> path) {
  // json_ is this object's own, so the found value may change.
  Json* found = find_path(json_, path);
  return found != nullptr && !found->is_null() ? found : nullptr;
}

Json Response::get_or(std::initializer_list<std::string_view> path, Json fallback) const& {
  const Json* found = find(path);
  return found != nullptr && !found->is_null() ? *found : fallback;
}

Json Response::get_or(std::initializer_list<std::string_view> path, Json fallback) && {
  Json* found = find_present(path);
  // The move empties the value inside json_, so don't read that path from this response again.
  return found != nullptr ? std::move(*found) : std::move(fallback);
}

Json Response::require(std::initializer_list<std::string_view> path) && {
  // The const overload does the lookup and throws if needed; the value is then moved out of json_.
  return std::move(const_cast<Json&>(static_cast<const Response&>(*this).require(path)));
}

const Json& Response::require(std::initializer_list<std::string_view> path) const& {
  // Unlike get_or, this accepts a JSON null as present; only a missing step throws.
  if (const Json* found = find(path)) return *found;
  std::string dotted;
  for (const std::string_view step : path) {
    if (!dotted.empty()) dotted += '.';
    dotted += step;
  }
  const std::string shown = redact_url(url_);
  throw MissingField(shown, dotted,
                     "the answer of " + shown + " (HTTP " + std::to_string(status_) + ") has no field " + dotted);
}

}  // namespace brontel::net

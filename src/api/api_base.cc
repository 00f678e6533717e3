/*
 * Builds the request options the endpoint wrappers send and reduces responses to a value with an
 * ok flag. Bodies are turned into JSON text here, before the session sees them.
 */
#include "api/api_base.h"

namespace brontel::api {

// The filter travels as text inside a Json string, not as a nested object.
QueryParams filter_param(const Json& filter) { return {{"filter", Json(to_json_text(filter))}}; }

RequestOptions with_params(QueryParams params) {
  RequestOptions options;
  options.params = std::move(params);
  return options;
}

RequestOptions listing_params(QueryParams params) {
  RequestOptions options = with_params(std::move(params));
  options.parse_while_receiving = true;
  return options;
}

RequestOptions text_listing_params(QueryParams params, const JsonListing::PickedNames& fields,
                                   JsonListing::RecordObserver observer) {
  RequestOptions options = with_params(std::move(params));
  options.listing_fields = fields;
  options.listing_observer = std::move(observer);
  return options;
}

RequestOptions with_body(const Json& body) {
  RequestOptions options;
  options.json_text = to_json_text(body);
  return options;
}

RequestOptions with_body(const JsonObject& body) {
  RequestOptions options;
  options.json_text = to_json_text(body);
  return options;
}

// The flag tells the caller which shape it holds: the contents of "data", or the whole body around
// it.
ValueOk data_or_body(const Response& response) {
  if (response.ok()) return {response.require({"data"}), true};
  return {response.json(), false};
}

ValueOk body_and_ok(const Response& response) { return {response.json(), response.ok()}; }

}  // namespace brontel::api

/*
 * Builds each request's address from the stored URL, sends it through the session and returns what
 * response_json makes of the answer.
 */
#include "net/api_resource.h"

namespace brontel::net {
namespace {

// The options are this call's own copy, so the caller's stay as they were; null data leaves any
// json_text already in them.
RequestOptions with_body(RequestOptions options, Json data) {
  // No body for null, as for a request without one.
  if (!data.is_null()) options.json_text = to_json_text(data);
  return options;
}

}  // namespace

Json Api::get(const std::string& id, RequestOptions options) {
  return response_json(session_->get(url_ + "/" + id, options));
}

Json Api::put(const std::string& id, RequestOptions options) {
  return response_json(session_->put(url_ + "/" + id, options));
}

// url_after is joined as it stands, with no slash added: "/task" and "/run" give "/task/run".
Json Api::post(Json data, const std::optional<std::string>& url_after, RequestOptions options) {
  return response_json(session_->post(url_ + url_after.value_or(""), with_body(std::move(options), std::move(data))));
}

Json Api::del(const std::string& id, Json data, RequestOptions options) {
  return response_json(session_->del(url_ + "/" + id, with_body(std::move(options), std::move(data))));
}

Json Api::list(RequestOptions options) { return response_json(session_->get(url_, options)); }

Json Api::patch(Json data, const std::optional<std::string>& url_after, RequestOptions options) {
  return response_json(session_->patch(url_ + url_after.value_or(""), with_body(std::move(options), std::move(data))));
}

}  // namespace brontel::net

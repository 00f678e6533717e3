/*
 * Serves the connection builder with listing, searching and editing of "/Connections" records.
 * Both listings build their query in builder_filter and return a value with a success flag; their
 * ignore_error forms pass that result through value_or_empty_list, which drops the flag. Nothing
 * is kept between calls.
 */
#include "api/data_source_api.h"

#include "api/common_api.h"

namespace brontel::api {
namespace {

// The value of a failed result may be an error body, so it is replaced by an empty list that
// callers can loop over.
Json value_or_empty_list(const ValueOk& result) { return result.ok ? result.value : Json(JsonArray()); }

}  // namespace

Json DataSourceApi::builder_filter(long long limit, long long skip, const std::string* query) {
  JsonObject where{{"createType", JsonObject{{"$ne", "System"}}}};
  // A null pointer means no name condition at all, while an empty query still adds one. The query
  // is sent as a pattern, not as an exact name.
  if (query != nullptr) where["name"] = JsonObject{{"like", *query}, {"options", "i"}};
  return JsonObject{
      {"order", "last_updated DESC"}, {"limit", limit}, {"noSchema", 1}, {"skip", skip}, {"where", where}};
}

ValueOk DataSourceApi::get_all_data_sources(long long limit, long long skip) const {
  return data_or_body(req().get("/Connections", with_params(filter_param(builder_filter(limit, skip, nullptr)))));
}

Json DataSourceApi::get_all_data_sources_ignore_error(long long limit, long long skip) const {
  return value_or_empty_list(get_all_data_sources(limit, skip));
}

ValueOk DataSourceApi::filter_data_sources(const std::string& query, long long limit, long long skip) const {
  return data_or_body(req().get("/Connections", with_params(filter_param(builder_filter(limit, skip, &query)))));
}

Json DataSourceApi::filter_data_sources_ignore_error(const std::string& query, long long limit, long long skip) const {
  return value_or_empty_list(filter_data_sources(query, limit, skip));
}

ValueOk DataSourceApi::update_data_source(const Json& data_source) const {
  const Json* id = net::find_path(data_source, {"id"});
  // The id forms the request path, so a record without one cannot be addressed. text_of below lets
  // a numeric id such as 7 become "/Connections/7".
  if (id == nullptr || id->is_null()) return {nullptr, false};
  return data_or_body(req().patch("/Connections/" + text_of(*id), with_body(data_source)));
}

ValueOk DataSourceApi::create_data_source(const Json& data_source) const {
  return data_or_body(req().post("/Connections", with_body(data_source)));
}

ValueOk DataSourceApi::delete_data_source(const std::string& data_source_id) const {
  // Deletion returns the whole body, unlike the create and update calls, which go through
  // data_or_body.
  return body_and_ok(req().del("/Connections/" + data_source_id));
}

ValueOk DataSourceApi::get_data_source(const std::string& data_source_id) const {
  return data_or_body(req().get("/Connections/" + data_source_id));
}

}  // namespace brontel::api

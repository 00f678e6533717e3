/*
 * Reads, saves and deletes connection records through "/Connections". The two bulk listings share
 * one filter and differ in form: parsed JSON or kept text with picked fields. A lookup by id or
 * name goes through remembered, keyed by its condition, while the other calls go straight to the
 * server.
 */
#include "api/connections_api.h"

#include "core/read_memo.h"

namespace brontel::api {

namespace {

// Both listings use this filter, so they select the same records in the same order: last updated
// first, system connections left out.
QueryParams connection_listing_filter(long long limit, long long skip) {
  return filter_param(JsonObject{{"limit", limit},
                                 {"skip", skip},
                                 {"order", "last_updated DESC"},
                                 {"noSchema", 1},
                                 {"where", JsonObject{{"createType", JsonObject{{"$ne", "System"}}}}}});
}

}  // namespace

Json ConnectionsApi::get_connections(long long limit, long long skip) const {
  return req()
      .get("/Connections", listing_params(connection_listing_filter(limit, skip)))
      .get_or({"data", "items"}, JsonArray());
}

std::shared_ptr<const JsonListing> ConnectionsApi::connection_listing(const JsonListing::PickedNames& fields,
                                                                      long long limit) const {
  return req().get("/Connections", text_listing_params(connection_listing_filter(limit, 0), fields)).listing();
}

Response ConnectionsApi::save_connection(const Json& connection) const {
  return req().post("/Connections", with_body(connection));
}

Response ConnectionsApi::delete_connection(const std::string& connection_id) const {
  return req().del("/Connections/" + connection_id);
}

// No filter is sent, and the result is the whole data object, not its items list.
Json ConnectionsApi::list_connections() const { return req().get("/Connections").get_or({"data"}, JsonObject()); }

Json ConnectionsApi::get_connection(const std::optional<std::string>& connection_id,
                                    const std::optional<std::string>& connection_name) const {
  // An empty id counts as no id, so the lookup falls back to the name; with neither, the condition
  // is a null name.
  const bool by_id = connection_id && !connection_id->empty();
  const Json where = by_id ? JsonObject{{"id", *connection_id}}
                           : JsonObject{{"name", connection_name ? Json(*connection_name) : Json(nullptr)}};
  // The key holds the condition's text, so {"id":"x"} and {"name":"x"} are remembered apart.
  return remembered("connection " + to_json_text(where), [&]() -> Json {
    const Response response = req().get("/Connections", with_params(filter_param(JsonObject{{"where", where}})));
    const Json& items = response.require({"data", "items"});
    if (!items.is_array() || items.get_array().empty()) return nullptr;
    return items.get_array().front();
  });
}

Json ConnectionsApi::get_connection_by_id(const std::string& connection_id) const {
  // This gives the whole answer body, whereas get_connection gives the bare record.
  return req().get("/Connections/" + connection_id).json();
}

}  // namespace brontel::api

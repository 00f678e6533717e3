/*
 * Reads table metadata from several server endpoints: table listings, exact table ids, fields and
 * node schemas. Table ids, fields by id and full table metadata go through remembered, so repeated
 * lookups can share one answer; each key has its own prefix followed by the id or the request
 * text. The other reads send a request on every call. A table's id usually comes from
 * get_table_id, after which the field calls can use it.
 */
#include "api/metadata_instance_api.h"

#include "api/common_api.h"
#include "core/read_memo.h"
#include "net/errors.h"

namespace brontel::api {

namespace {

// Shared by the parsed and the text listing, so both cover the same tables: source tables of this
// connection that are not deleted. The high limit is meant to fetch them in one page.
QueryParams table_listing_filter(const std::string& source_id) {
  return filter_param(
      JsonObject{{"where", JsonObject{{"source.id", source_id}, {"sourceType", "SOURCE"}, {"is_deleted", false}}},
                 {"limit", 999999}});
}

}  // namespace

Json MetadataInstanceApi::get_metadata_instance(const std::string& source_id) const {
  return req().get("/MetadataInstances", listing_params(table_listing_filter(source_id))).require({"data", "items"});
}

std::shared_ptr<const JsonListing> MetadataInstanceApi::table_listing(const std::string& source_id,
                                                                      const JsonListing::PickedNames& fields,
                                                                      JsonListing::RecordObserver observer) const {
  const Response response = req().get("/MetadataInstances",
                                      text_listing_params(table_listing_filter(source_id), fields, std::move(observer)));
  // The result is unused; the call is there to check that data.items exists before the listing is
  // handed out.
  response.require({"data", "items"});
  return response.listing();
}

Json MetadataInstanceApi::get_fields_instance_by_id(const std::string& table_id) const {
  // The prefix keeps this entry apart from others that might be remembered under the same id.
  return remembered("table fields " + table_id,
                    [&] { return req().get("/MetadataInstances/" + table_id).require({"data", "fields"}); });
}

std::optional<std::string> MetadataInstanceApi::get_table_id(const std::string& table_name,
                                                             const std::string& source_id) const {
  const Json filter = JsonObject{
      {"where", JsonObject{{"source.id", source_id},
                           {"meta_type", JsonObject{{"in", JsonArray{"collection", "table", "view"}}}},
                           {"is_deleted", false},
                           {"original_name", table_name}}},
      {"fields", JsonObject{{"id", true}, {"original_name", true}, {"fields", true}}},
      {"limit", 1}};
  // The whole filter is part of the key, so equal table names in two connections do not share an
  // id.
  const Json found = remembered("table id " + to_json_text(filter), [&]() -> Json {
    const Response response = req().get("/MetadataInstances", with_params(filter_param(filter)));
    for (const Json& table : response.require({"data", "items"}).as_array()) {
      const Json* name = net::find_path(table, {"original_name"});
      // The server's match is checked again: a record counts only if its name equals table_name
      // exactly, letter case included.
      if (name == nullptr || !name->is_string() || name->get_string() != table_name) continue;
      const Json* id = net::find_path(table, {"id"});
      if (id == nullptr) throw net::MissingField(response.url(), "id", "a table record without id");
      return Json(text_of(*id));
    }
    // Null stands for "no such table" inside the remembered value and is turned into none below.
    return nullptr;
  });
  // Any other value was made by text_of, so it is a string and get_string can be used.
  if (found.is_null()) return std::nullopt;
  return std::string(found.get_string());
}

Json MetadataInstanceApi::load_schema(const std::string& node_id) const {
  return req().get("/MetadataInstances/node/schema", with_params({{"nodeId", Json(node_id)}})).require({"data"});
}

Json MetadataInstanceApi::schema_page(const std::string& node_id) const {
  return req().get("/MetadataInstances/node/schemaPage", with_params({{"nodeId", Json(node_id)}})).require({"data"});
}

Json MetadataInstanceApi::get_table_metadata(const std::string& connection_id, const std::string& table_name) const {
  // For connection "c1" and table "orders" this builds
  // {"c1":{"metaType":"table","tableNames":["orders"]}}; the same text forms the memo key.
  const Json body =
      JsonObject{{connection_id, JsonObject{{"metaType", "table"}, {"tableNames", JsonArray{table_name.c_str()}}}}};
  return remembered("table metadata " + to_json_text(body), [&] { return read_table_metadata(body); });
}

Json MetadataInstanceApi::read_table_metadata(const Json& body) const {
  const Response response = req().post("/MetadataInstances/metadata/v3", with_body(body));
  const Json& data = response.require({"data"});
  const auto* by_connection = data.if_object();
  if (by_connection == nullptr || by_connection->empty()) {
    throw net::MissingField(response.url(), "data", "the table metadata answer has no connection entry");
  }
  // The answer is keyed by connection id. The request named one connection and one table, so the
  // first entry and its first record are taken; the empty checks must come before begin() and
  // front().
  const auto* tables = by_connection->begin()->value().if_array();
  if (tables == nullptr || tables->empty()) {
    throw net::MissingField(response.url(), "data", "the table metadata answer has no table record");
  }
  return tables->front();
}

Json MetadataInstanceApi::get_table_value(const std::string& connection_id) const {
  return req().get("/MetadataInstances/tablesValue", with_params({{"connectionId", Json(connection_id)}})).require({"data"});
}

Json MetadataInstanceApi::get_fields_value(const std::string& table_id) const {
  // These fields come from the discovery overview, not from the record that
  // get_fields_instance_by_id reads, and are not remembered.
  return req().get("/discovery/storage/overview/" + table_id).require({"data", "fields"});
}

}  // namespace brontel::api

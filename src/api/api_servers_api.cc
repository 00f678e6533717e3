/*
 * Publishes, lists, updates and deletes API definitions through the server's /Modules endpoint.
 * publish assembles a full definition with publish_document and posts it, while activate and
 * unpublish are small patches that change a definition's status. The calls that change something
 * end in data_or, which reduces the response to a value and an ok flag.
 */
#include "api/api_servers_api.h"

namespace brontel::api {
namespace {

// ok: (data or an empty map, true); otherwise (`failure`, false).
ValueOk data_or(const Response& response, Json failure) {
  // `failure` is built by the caller before the response is checked, so it must be valid to
  // compute for successful responses too.
  if (!response.ok()) return {std::move(failure), false};
  return {response.get_or({"data"}, JsonObject()), true};
}

Json id_param(bool with_default) {
  JsonObject param;
  if (with_default) param["defaultvalue"] = 1;
  param["description"] = "document id";
  param["name"] = "id";
  param["type"] = "string";
  return param;
}

Json paging_params() {
  return JsonArray{
      JsonObject{{"defaultvalue", 1}, {"description", "page number"}, {"name", "page"}, {"type", "int"}},
      JsonObject{{"defaultvalue", 20}, {"description", "max records per page"}, {"name", "limit"}, {"type", "int"}},
      JsonObject{{"description", "sort setting,Array ,format like [{'propertyName':'ASC'}]"},
                 {"name", "sort"},
                 {"type", "object"}},
      JsonObject{{"description", "search filter object,Array"}, {"name", "filter"}, {"type", "object"}}};
}

// A null `result` or null `params` leaves that field out of the record altogether: "create" has no
// "params", and "deleteById" has no "result".
Json operation(const char* name, const char* method, const char* description, const std::string& path,
               const char* result, Json params) {
  JsonObject record{{"name", name}, {"method", method}, {"description", description}, {"path", path}};
  if (result != nullptr) record["result"] = result;
  if (!params.is_null()) record["params"] = std::move(params);
  record["acl"] = JsonArray{"admin"};
  record["type"] = "preset";
  return record;
}

}  // namespace

Json ApiServersApi::publish_document(const std::string& base_path, const Json& db, const Json& table,
                                     const Json& fields) {
  // For base path "orders" this is "/api/v1/orders"; findById then gets "/api/v1/orders/{id}" and
  // updateById "/api/v1/orders{id}".
  const std::string path = "/api/v1/" + base_path;
  // No "/" before "{id}" in the update and delete paths, as the server expects.
  const JsonArray paths{
      operation("create", "POST", "Create a new record", path, "Document", nullptr),
      operation("findById", "GET", "Get records based on id", path + "/{id}", "Document", JsonArray{id_param(true)}),
      operation("updateById", "PATCH", "Update record according to id", path + "{id}", "Document",
                JsonArray{id_param(true)}),
      operation("deleteById", "DELETE", "Delete records based on id", path + "{id}", nullptr,
                JsonArray{id_param(false)}),
      operation("findPage", "GET", "Get records by page", path, "Page<Document>", paging_params())};
  return JsonObject{{"apiType", "defaultApi"},   {"apiVersion", "v1"},        {"basePath", base_path},
                    {"createType", ""},          {"datasource", db},          {"describtion", ""},
                    {"name", base_path},         {"path", path},              {"readConcern", "majority"},
                    {"readPreference", "primary"}, {"status", "active"},      {"tablename", table},
                    {"fields", fields},          {"paths", paths}};
}

Json ApiServersApi::get_all_api_servers() const {
  // A single page: the 20 most recently created entries, with an empty array standing in when the
  // reply has no items.
  const QueryParams params{{"order", Json("createAt DESC")}, {"limit", Json(20)}, {"skip", Json(0)}};
  return req().get("/Modules", with_params(params)).get_or({"data", "items"}, JsonArray());
}

ValueOk ApiServersApi::publish(const std::string& base_path, const Json& db, const Json& table,
                               const Json& fields) const {
  return publish_with_payload(publish_document(base_path, db, table, fields));
}

ValueOk ApiServersApi::publish_with_payload(const Json& payload) const {
  // A refused publish yields an empty object and false, so the server's reply is not passed on;
  // the patch and delete calls return the whole body instead.
  return data_or(req().post("/Modules", with_body(payload)), JsonObject());
}

ValueOk ApiServersApi::update_with_payload(const Json& payload) const {
  const Response response = req().patch("/Modules", with_body(payload));
  return data_or(response, response.json());
}

ValueOk ApiServersApi::activate(const Json& id, const Json& tablename) const {
  // Patches only the status and leaves the rest of the definition out of the request.
  return update_with_payload(JsonObject{{"id", id}, {"status", "active"}, {"tableName", tablename}});
}

ValueOk ApiServersApi::unpublish(const Json& id, const Json& tablename) const {
  const Response response =
      req().patch("/Modules", with_body(JsonObject{{"id", id}, {"tablename", tablename}, {"status", "pending"}}));
  return data_or(response, response.json());
}

ValueOk ApiServersApi::delete_api_server(const std::string& id) const {
  const Response response = req().del("/Modules/" + id);
  return data_or(response, response.json());
}

}  // namespace brontel::api

/*
 * Builds the definition of an API over one table and takes it through publishing, unpublishing and
 * deletion on the server. The constructor looks the name up in the cached listing; when a
 * connection.table is known, prepare() turns it into payload_. id_ then decides what publish()
 * does: with one it only activates, without one publish_new() creates, updates and activates the
 * definition. An answer that is not ok is logged as a warning and not thrown, so the calling code
 * gets no sign of it.
 */
#include "services/api.h"

#include <utility>

#include "api/api_servers_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "core/logger.h"
#include "datasource/table_fields.h"
#include "net/response.h"

namespace brontel::services {
namespace {

using catalog::field_text;

// An absent field becomes an explicit null, so its key still appears in the payload.
Json field_or_null(const Json& record, std::string_view key) {
  const Json* value = net::find_path(record, {key});
  return value != nullptr ? *value : Json(nullptr);
}

// The server's "message", or empty text.
std::string message_of(const Json& answer) { return field_text(answer, "message").value_or(""); }

JsonArray page_params() {
  return JsonArray{
      JsonObject{{"defaultvalue", 1}, {"description", "page number"}, {"name", "page"}, {"type", "number"},
                 {"require", true}},
      JsonObject{{"defaultvalue", 20}, {"description", "max records per page"}, {"name", "limit"},
                 {"type", "number"}, {"require", true}},
      JsonObject{{"description", "sort setting,Array ,format like [{'propertyName':'ASC'}]"},
                 {"name", "sort"},
                 {"type", "object"}},
      JsonObject{{"description", "search filter object,Array"}, {"name", "filter"}, {"type", "object"}}};
}

}  // namespace

JsonObject Api::definition(const std::string& name, const Json& connection, const std::string& table,
                           JsonArray fields) {
  for (Json& field : fields) {
    if (field.is_object()) field.get_object()["comment"] = "";
  }
  const Json connection_id = field_or_null(connection, "id");
  // Copies the fields, and so has to be built before the outer object moves them away.
  JsonObject path{{"acl", JsonArray{"admin"}},
                  {"fields", fields},
                  {"description", "Get records by page"},
                  {"method", "POST"},
                  {"name", "findPage"},
                  {"params", page_params()},
                  {"path", "/api/" + name},
                  {"result", "Page<Document>"},
                  {"type", "preset"},
                  {"sort", JsonArray()},
                  {"where", JsonArray()}};
  // The connection id stands under both connectionId and datasource, and the table name under both
  // tableName and tablename, each pair from one value. publish_new() later replaces the status.
  return JsonObject{{"apiType", "defaultApi"},
                    {"apiVersion", ""},
                    {"basePath", name},
                    {"connectionId", connection_id},
                    {"connectionName", field_or_null(connection, "name")},
                    {"connectionType", field_or_null(connection, "database_type")},
                    {"datasource", connection_id},
                    {"fields", std::move(fields)},
                    {"listtags", JsonArray()},
                    {"name", name},
                    {"operationType", "GET"},
                    {"prefix", ""},
                    {"readConcern", ""},
                    {"readPreference", ""},
                    {"readPreferenceTag", ""},
                    {"tableName", table},
                    {"tablename", table},
                    {"status", "generating"},
                    {"paths", JsonArray{std::move(path)}}};
}

Api::Api(std::optional<std::string> id, std::optional<std::string> name, std::optional<std::string> table) {
  // An id given alone serves as the name to look up. With neither, the object stays empty and
  // publish() only warns.
  if (id && !name) name = id;
  if (!name) return;
  name_ = name;
  if (get(*name)) {
    // An existing API keeps its own connection and table.
    // Without both (a connection the catalogue does not know) there is
    // nothing to describe; publishing it needs only its id.
    table = db_ && tablename_ ? std::optional<std::string>(*db_ + "." + *tablename_) : std::nullopt;
  }
  if (!table) return;
  // The next lookup reads the listing again: this API may be published soon.
  catalog::client_cache().set_apis(std::make_shared<const catalog::OrderedIndex>());
  prepare(*table);
}

// payload_ is set last, after the table has split, the connection is found and the fields are
// known. base_path_ is therefore set whenever payload_ is, and publish_new() relies on that.
void Api::prepare(const std::string& table) {
  const std::optional<catalog::ConnectionTable> names = catalog::split_connection_table(table);
  if (!names) {
    log_warn("an API serves a table given as {}, not {}", "connection.table", table);
    return;
  }
  const std::string& connection_name = names->connection;
  const std::string& table_name = names->table;
  const catalog::Record connection = catalog::find_connection_named(connection_name);
  if (!connection) {
    log_warn("no Datasource {} found in system", connection_name);
    return;
  }
  // An unknown table is said by the lookup ("table ... not find in system").
  const std::optional<Json> fields =
      datasource::get_table_fields(table_name, true, field_text(*connection, "id").value_or(""));
  if (!fields) return;
  base_path_ = name_;
  tablename_ = table_name;
  payload_ = definition(*name_, *connection, table_name, fields->is_array() ? fields->get_array() : JsonArray());
}

bool Api::get(const std::string& name) {
  catalog::NameIndex apis = catalog::client_cache().apis();
  // An empty index counts as not loaded, which is how the constructor forces a fresh read. The
  // cache is asked again after the listing call and may still hold nothing.
  if (!apis || apis->empty()) {
    catalog::show_apis(true);
    apis = catalog::client_cache().apis();
  }
  const catalog::Record summary = apis ? apis->find(name) : nullptr;
  if (!summary) return false;
  id_ = field_text(*summary, "id");
  db_ = field_text(*summary, "database");
  tablename_ = field_text(*summary, "tableName");
  return true;
}

void Api::publish() {
  if (id_) {
    // A payload_ built for an existing API is not sent here; this path only activates.
    const api::ValueOk activated = api::ApiServersApi().activate(Json(*id_), tablename_ ? Json(*tablename_) : Json());
    if (!activated.ok) log_warn("publish {} fail, err is: {}", name_.value_or(""), message_of(activated.value));
    return;
  }
  if (!payload_) {
    log_warn("publish api {} fail, err is: {}", name_.value_or(""),
             "no definition to publish: give the table as connection.table of an existing table");
    return;
  }
  publish_new();
}

// id_ is set only after the last call succeeds, so after a failure publish() comes here again, and
// created_id_ lets it skip the creation already done.
void Api::publish_new() {
  const api::ApiServersApi modules;
  // A definition created by an earlier attempt is taken up again, not
  // created twice: the server refuses a second API of the same name.
  if (!created_id_) {
    const api::ValueOk created = modules.publish_with_payload(*payload_);
    const auto id = created.ok ? field_text(created.value, "id") : std::nullopt;
    // An ok answer without an id counts as a failure, because the update below needs the id.
    if (!id) {
      log_warn("publish api {} fail, err is: {}", *base_path_, "the server did not create its definition");
      return;
    }
    created_id_ = id;
  }
  // Works on a copy: payload_ keeps no server id, so it can create a new definition after
  // delete_api().
  JsonObject pending = *payload_;
  pending["id"] = *created_id_;
  pending["status"] = "pending";
  const api::ValueOk updated = modules.update_with_payload(pending);
  if (!updated.ok) {
    log_warn("publish api {} fail, err is: {}", *base_path_, "updating its definition: " + message_of(updated.value));
    return;
  }
  const api::ValueOk activated =
      modules.activate(field_or_null(updated.value, "id"), field_or_null(updated.value, "tableName"));
  if (!activated.ok) {
    log_warn("publish api {} fail, err is: {}", *base_path_, message_of(activated.value));
    return;
  }
  id_ = created_id_;
}

std::optional<std::string> Api::status(const std::string& name) const {
  // Asked of the API each time, not of the cache. The first entry of that name counts; no list, no
  // such name and no status all give nullopt.
  const Json modules = api::ApiServersApi().get_all_api_servers();
  if (!modules.is_array()) return std::nullopt;
  for (const Json& module : modules.get_array()) {
    if (field_text(module, "name") == name) return field_text(module, "status");
  }
  return std::nullopt;
}

void Api::unpublish() {
  if (!id_) return;
  // id_ is kept, so publish() can activate the same API again.
  const api::ValueOk answer = api::ApiServersApi().unpublish(Json(*id_), tablename_ ? Json(*tablename_) : Json());
  if (!answer.ok) log_warn("unpublish {} fail, err is: {}", *id_, message_of(answer.value));
}

void Api::delete_api() {
  if (!id_) {
    log_warn("delete api {} fail, err is: {}", name_.value_or("None"), "api not find");
    return;
  }
  const api::ValueOk answer = api::ApiServersApi().delete_api_server(*id_);
  if (!answer.ok) {
    log_warn("delete api {} fail, err is: {}", name_.value_or("None"), message_of(answer.value));
    return;
  }
  // Cleared only after an ok answer. If created_id_ stayed, a later publish_new() would try to
  // update the deleted definition instead of creating one.
  id_.reset();
  created_id_.reset();
}

}  // namespace brontel::services

/*
 * Fetches the fields of a table and shows them either as the server's records or as a nested map
 * from field name to type. desc_table works out the connection and table from the user's text,
 * get_table_fields finds the table's id and requests its fields, and display_map builds the map
 * through add_field. The catalogue cache is shared state: it supplies the current connection, and
 * desc_table may change it.
 */
#include "datasource/table_fields.h"

#include <vector>

#include "api/metadata_instance_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "core/console.h"
#include "core/logger.h"
#include "net/response.h"

namespace brontel::datasource {
namespace {

// Keeps empty parts, and text without a dot comes back as one part, so the result is never empty
// and front() and back() are valid on it.
std::vector<std::string> split_dots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool flag(const Json& record, std::string_view field) {
  const Json* value = net::find_path(record, {field});
  return value != nullptr && value->is_bool() && value->get_bool();
}

// Appends the key marks to the type, for example "INT primary_key unique"; a record without a type
// shows "None".
std::string type_text(const Json& record) {
  std::string text = catalog::field_text(record, "data_type").value_or("None");
  if (flag(record, "primaryKey")) text += " primary_key";
  if (flag(record, "unique")) text += " unique";
  return text;
}

std::string join_from(const std::vector<std::string>& parts, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < parts.size(); ++i) out += (i > first ? "." : "") + parts[i];
  return out;
}

// Walks the dotted name down from the top, creating missing parents: "address.city" of type STRING
// becomes {"address": {"city": "STRING"}}.
void add_field(JsonObject& top, const Json& record) {
  const std::vector<std::string> path = split_dots(catalog::field_text(record, "field_name").value_or("None"));
  const bool document = catalog::field_text(record, "data_type") == "DOCUMENT";
  JsonObject* level = &top;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    Json& next = (*level)[path[i]];
    if (next.is_null()) next = JsonObject();
    if (!next.is_object()) {
      // A typed parent listed before its children keeps its type; the
      // children sit beside it under their dotted names.
      const std::string rest = join_from(path, i);
      if (!document) (*level)[rest] = type_text(record);
      return;
    }
    level = &next.get_object();
  }
  Json& last = (*level)[path.back()];
  if (document) {
    // An object already there is kept, as it may hold children that were listed before their
    // parent.
    if (last.is_null()) last = JsonObject();
  } else {
    last = type_text(record);
  }
}


}  // namespace

Json display_map(const Json& field_records) {
  JsonObject top;
  if (field_records.is_array()) {
    for (const Json& record : field_records.get_array()) add_field(top, record);
  }
  return top;
}

std::optional<Json> get_table_fields(const std::string& t, bool whole, const std::optional<std::string>& source) {
  // An explicit source wins over the current connection; with neither, or with an unknown table,
  // the result is empty.
  const std::optional<std::string> connection_id = source ? source : catalog::client_cache().current_connection();
  if (!connection_id) return std::nullopt;
  const catalog::Record table = catalog::get_table(connection_id, t);
  if (!table) return std::nullopt;
  const Json fields = api::MetadataInstanceApi().get_fields_instance_by_id(catalog::field_text(*table, "id").value_or(""));
  return whole ? fields : display_map(fields);
}

void desc_table(const std::string& line, bool quiet, bool as_json) {
  std::optional<std::string> connection_signature;
  std::string table_signature = line;
  if (const auto dot = line.find('.'); dot != std::string::npos) {
    connection_signature = line.substr(0, dot);
    // Keeps the part between the first and second dots: "shop.orders.id" gives connection "shop"
    // and table "orders".
    table_signature = split_dots(line.substr(dot + 1)).front();
  }
  // Loads the listing when the cache has none, because the connection is looked up in it below.
  if (!catalog::client_cache().connections()) catalog::show_connections(true);
  auto& cache = catalog::client_cache();
  if (!connection_signature) connection_signature = cache.current_connection();
  if (!connection_signature) {
    log_warn("please {} before desc table, or {} to get a valid result", "use db", "use db.table");
    return;
  }
  const catalog::Section connections = cache.connections();
  const catalog::Record connection = connections ? catalog::find_in(*connections, *connection_signature) : nullptr;
  if (!connection) {
    log_warn("connection {} not found", *connection_signature);
    return;
  }
  const std::string connection_id = catalog::field_text(*connection, "id").value_or("");
  const auto kind = catalog::get_index_type(*connection_signature);
  // Naming a connection by its id or short id also makes it the current one, even when quiet;
  // naming it otherwise leaves the current one alone.
  if (kind == catalog::IndexKind::kId || kind == catalog::IndexKind::kShortId) cache.set_current_connection(connection_id);
  // As JSON: the field records as the server keeps them, on one line.
  const std::optional<Json> fields = get_table_fields(table_signature, as_json, connection_id);
  // A table that was not found prints as null.
  if (!quiet) console_write(to_json_text(fields.value_or(nullptr), as_json ? -1 : 2) + "\n");
}

}  // namespace brontel::datasource

/*
 * Carries out publish and unpublish for the shell. publish resolves a table text to a connection
 * id and a table name, fetches the table's fields and sends them to the API server under the base
 * path. unpublish finds the API by name in the client cache and sends the id and table from its
 * summary. Each step that fails ends the command before the server is asked to change anything.
 */
#include "commands/api_commands.h"

#include <optional>
#include <vector>

#include "api/api_servers_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "commands/command_words.h"
#include "core/logger.h"
#include "datasource/table_fields.h"

namespace brontel::commands {
namespace {

// The id of the connection a table text names ("connection.table"), or
// the current connection's; none after a line saying why.
std::optional<std::string> connection_of(const std::string& table_text) {
  const std::optional<catalog::ConnectionTable> names = catalog::split_connection_table(table_text);
  if (!names) {
    const auto current = catalog::client_cache().current_connection();
    if (!current) log_warn("no DataSource set, only table is not enough");
    return current;
  }
  const std::string& name = names->connection;
  const catalog::Record connection = catalog::find_connection_named(name);
  if (!connection) {
    log_warn("no Datasource {} found in system", name);
    return std::nullopt;
  }
  return catalog::field_text(*connection, "id");
}

// Reads the same text as connection_of, for the other half: "crm.orders" gives crm's id there and
// "orders" here, while plain "orders" is returned whole and goes with the current connection.
std::string table_of(const std::string& table_text) {
  const std::optional<catalog::ConnectionTable> names = catalog::split_connection_table(table_text);
  return names ? names->table : table_text;
}

}  // namespace

void publish(const std::string& argument) {
  const auto words = command_words("publish", argument);
  // Fewer than two words end the command without a message; words after the second are not used.
  if (!words || words->size() < 2) return;
  const std::string& base_path = (*words)[0];
  const std::string& table_text = (*words)[1];
  const std::optional<std::string> connection_id = connection_of(table_text);
  if (!connection_id) return;
  const std::string table = table_of(table_text);
  // A table that is not found is said by the lookup; nothing is published.
  const std::optional<Json> fields = datasource::get_table_fields(table, true, connection_id);
  if (!fields) return;
  const api::ValueOk published = api::ApiServersApi().publish(base_path, Json(*connection_id), Json(table), *fields);
  if (!published.ok) {
    log_warn("publish api {} fail, err is: {}", base_path, catalog::field_text(published.value, "message").value_or(""));
  }
}

void unpublish(const std::string& argument) {
  const auto words = command_words("unpublish", argument);
  if (!words) return;
  const std::string name = words->empty() ? "" : words->front();
  catalog::NameIndex apis = catalog::client_cache().apis();
  // The APIs are listed only when the cache holds none, then the cache is read again. A cache with
  // entries is used as it is, so a name absent from it is reported without asking the server.
  if (!apis || apis->empty()) {
    catalog::show_apis(false);
    apis = catalog::client_cache().apis();
  }
  const catalog::Record summary = apis ? apis->find(name) : nullptr;
  if (!summary) {
    log_warn("unpublish {} fail: no API of that name is published; {} lists them", name, "show apis");
    return;
  }
  // A field the summary lacks is sent as empty text.
  const Json id(catalog::field_text(*summary, "id").value_or(""));
  const Json table(catalog::field_text(*summary, "table").value_or(""));
  if (api::ApiServersApi().unpublish(id, table).ok) {
    log_info("unpublish {} success", name);
  } else {
    log_warn("unpublish {} fail", name);
  }
}

}  // namespace brontel::commands

/*
 * Builds the node for a connection's tables and keeps its read settings as JSON. The arguments
 * first decide the mode, migrate for a set of tables or sync for one; build() then fills in the
 * settings that mode needs, asking the server about the table only in sync mode. Sinks go through
 * the same build(), while stored nodes are adopted without it. The chained setters change the
 * settings afterwards, and command_entry() reads them back. The catalogue methods work from the
 * client's cached listings, so a listing has to be refreshed before its answer is current.
 */
#include "pipeline/nodes/source.h"

#include "api/metadata_instance_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "config/signin.h"
#include "core/fatal_error.h"
#include "core/py_literal.h"
#include "core/stop.h"
#include "core/text.h"
#include "net/agent_channel.h"
#include "net/response.h"
#include "pipeline/filter_text.h"
#include "net/request_session.h"

namespace brontel::pipeline {
namespace {

// An empty pattern counts as none: table "orders" with table_re "" is still sync mode.
bool is_nonempty(const std::optional<std::string>& text) { return text && !text->empty(); }

JsonObject csv_defaults(const Json& table) {
  // modelName takes the table argument in whatever form it was passed: a name, a list or null.
  return JsonObject{{"dataStartLine", 2},        {"fileEncoding", "UTF-8"},    {"headerLine", 1},
                    {"includeRegString", "*.csv"}, {"justString", false},      {"lineEnd", "0x"},
                    {"lineEndType", "\\n"},        {"modelName", table},         {"offStandard", false},
                    {"quoteChar", "\\\""},         {"recursive", true},          {"separator", "0x"},
                    {"separatorType", ","},        {"enableSaveDeleteData", false}, {"fileNameExpression", "zib.csv"},
                    {"writeFilePath", "./"}};
}

}  // namespace

std::string node_mode(const Json& table, const std::optional<std::string>& table_re) {
  // A pattern wins over a single name: "orders" alone gives sync, "orders" with "ord.*" gives
  // migrate, as do ["orders", "items"] and null.
  if (is_nonempty(table_re) || table.is_array() || table.is_null()) return "migrate";
  return "sync";
}

Source::Source(const NodeConnection& connection, Json table, std::optional<std::string> table_re)
    : BaseNode(connection, table, table_re, node_mode(table, table_re)) {
  // The base gets copies of table and table_re, not moved values, because node_mode() and build()
  // still read them.
  build(table, table_re);
}

Source::Source(AsSink, const NodeConnection& connection, Json table)
    : BaseNode(connection, table, std::nullopt, node_mode(table, std::nullopt)) {
  build(table, std::nullopt);
}

void Source::build(const Json& table, const std::optional<std::string>& table_re) {
  const bool sync = mode() == "sync";
  const std::string table_name = sync ? to_py_str(this->table()) : "";
  // The preview names exist for a single table only, and they are set only when the reply is an
  // object that has them.
  if (sync) {
    try {
      const Json metadata = api::MetadataInstanceApi().get_table_metadata(connection_id(), table_name);
      if (metadata.is_object()) {
        const JsonObject& fields = metadata.get_object();
        if (const Json* name = fields.if_contains("qualifiedName")) setting()["previewQualifiedName"] = *name;
        if (const Json* zib_table = fields.if_contains("zibTable")) setting()["previewZibTable"] = *zib_table;
      }
    } catch (const InputInterrupted&) {
      // A stop by the user and a fatal error must end the construction. Their handlers stand
      // before the general one, which takes other failures as a missing preview.
      throw;
    } catch (const FatalError&) {
      throw;
    } catch (const std::exception&) {
      // The preview is optional: a node without it is still complete.
    }
  }
  node_config();
  if (!sync) {
    if (!table.is_null()) {
      setting()["tableNames"] = this->table();
      setting()["migrateTableSelectType"] = "custom";
    } else {
      // With no table given, the pattern selects the tables; without a pattern, ".*" matches every
      // name.
      setting()["tableExpression"] = is_nonempty(table_re) ? *table_re : ".*";
      setting()["migrateTableSelectType"] = "expression";
    }
  } else {
    use_sync_rules();
    get_table_id(table_name);
    setting()["tableName"] = table_name;
    setting()["name"] = table_name;
    setting()["isFilter"] = false;
  }
  // The type is compared in lower case, so "CSV" and "csv" both get the file defaults. This runs
  // in both modes, after the table settings.
  if (ascii_lower(database_type()) == "csv") update_node_config(csv_defaults(table));
}

std::shared_ptr<Source> Source::to_instance(const Json& stored) {
  check_stored_connection_node(stored);
  // The adopting constructor is protected, so std::make_shared cannot reach it; the new object
  // goes straight into the shared_ptr.
  return std::shared_ptr<Source>(new Source(Adopt{}, stored.get_object()));
}

std::string Source::endpoint_text() const {
  // A node named "shop" on table "orders" gives "shop.orders" in sync mode and "shop" in migrate
  // mode. The string test comes before get_string(), as a sync node may hold a table that is not a
  // string.
  return mode() == "sync" && table().is_string() ? name() + "." + std::string(table().get_string()) : name();
}

std::optional<CommandEntry> Source::command_entry() const {
  CommandEntry entry{"read_from", {}};
  entry.add_value("source", Json(endpoint_text()));
  const Json* conditions = find_field(setting(), "conditions");
  // An absent or empty condition list adds no filter to the command, so a plain source is written
  // with its endpoint alone.
  if (conditions != nullptr && conditions->is_array() && !conditions->get_array().empty()) {
    entry.add("filter", Json(conditions_to_filter(conditions->get_array())));
  }
  const Json* command = find_field(setting(), "customCommand");
  // The query is looked up at customCommand.params.sql; a command without that path adds nothing.
  if (const Json* sql = command != nullptr ? net::find_path(*command, {"params", "sql"}) : nullptr) {
    entry.add("query", *sql);
  }
  return entry;
}

Source& Source::enable_ddl() {
  setting()["enableDDL"] = true;
  setting()["ddlConfiguration"] = "SYNCHRONIZATION";
  return *this;
}

Source& Source::disable_ddl() {
  // ddlConfiguration keeps its earlier value; only the switch changes.
  setting()["enableDDL"] = false;
  return *this;
}

Source& Source::enable_pre_image() {
  // skipDeletedEventsOnFilling is also one of the keys by which is_stored_sink() tells a stored
  // source from a sink, so renaming it would affect how nodes are rebuilt.
  update_node_config({{"enableFillingModifiedData", false}, {"preImage", true}, {"skipDeletedEventsOnFilling", true}});
  return *this;
}

Source& Source::disable_filling_modified_data() {
  update_node_config({{"enableFillingModifiedData", false}, {"noCursorTimeout", false}});
  return *this;
}

Source& Source::increase_read_size(const Json& size) {
  setting()["increaseReadSize"] = size;
  return *this;
}

Source& Source::initial_read_size(const Json& size) {
  setting()["readBatchSize"] = size;
  return *this;
}

Source& Source::initial_hash_read_size(const Json& size) {
  // Giving a size also switches hash splitting on, so the two settings change together.
  update_node_config({{"hashSplit", true}, {"maxSplit", size}});
  return *this;
}

Source& Source::initial_read_threads(const Json& size) {
  update_node_config({{"batchReadThreadSize", size}});
  return *this;
}

bool Source::exists() const {
  // A node that stands for a set of tables exists with its connection; only
  // a single table is looked for (a flow may give a whole-database node
  // the job type "sync").
  if (mode() == "migrate" || !table().is_string()) return true;
  // The listing must be refreshed before the cache is read, or a table created since the last
  // listing would be missed. If the cache still holds no section for the connection, the answer is
  // false.
  catalog::show_tables(connection_id(), true);
  const catalog::Section tables = catalog::client_cache().tables(connection_id());
  return tables && tables->name_index.find(to_py_str(table()));
}

Json Source::connection_type() const {
  const catalog::Section connections = catalog::client_cache().connections();
  // The lookup goes by connection id; an unlisted connection, a record that is not an object or a
  // missing type all give null.
  const catalog::Record record = connections ? connections->id_index.find(connection_id()) : nullptr;
  const Json* type = record && record->is_object() ? record->get_object().if_contains("connection_type") : nullptr;
  return type != nullptr ? *type : Json(nullptr);
}

bool Source::load_schema() const {
  const catalog::Section connections = catalog::client_cache().connections();
  const catalog::Record record = connections ? connections->name_index.find(name()) : nullptr;
  // A connection that is not in the cache is sent as an empty object, so the exchange still takes
  // place.
  const Json request = net::node_schema_message(record ? *record : Json(JsonObject()));
  const std::string address = net::req().mode() == net::Mode::kCloud
                                  ? net::hosted_agent_uri(net::req().server(), id())
                                  : gen_ws_uri_with_id();
  net::AgentChannelOptions options;
  options.headers = {{"Cookie", net::cookie_header(agent_handshake_cookies())}};
  options.read_delay_seconds = 1;
  // After a failed exchange the cached connections stay as they were; they are listed again only
  // on success.
  if (!net::run_agent_exchange(address, request, options)) return false;
  catalog::show_connections(true);
  return true;
}

}  // namespace brontel::pipeline

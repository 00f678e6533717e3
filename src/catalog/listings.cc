#include "catalog/listings.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "api/api_servers_api.h"
#include "api/common_api.h"
#include "api/connections_api.h"
#include "api/metadata_instance_api.h"
#include "api/task_api.h"
#include "catalog/client_cache.h"
#include "catalog/connection_variables.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/stop.h"
#include "core/text.h"
#include "net/request_session.h"
#include "net/response.h"

namespace brontel::catalog {
namespace {

// One value of a logged column and its colour word.
struct Column {
  std::string text;
  const char* colour;
};

// The logger call wants the format first, then the texts, then the colours in the same order, not
// text and colour in pairs. Two columns give five values: format, text 1, text 2, colour 1, colour
// 2.
std::vector<LogValue> column_call(const std::string& format, const std::vector<Column>& columns) {
  std::vector<LogValue> args{LogValue::of(format)};
  args.reserve(1 + 2 * columns.size());
  for (const Column& column : columns) args.push_back(LogValue::of(column.text));
  for (const Column& column : columns) args.push_back(LogValue::of(column.colour));
  return args;
}

void log_columns(const std::string& format, const std::vector<Column>& columns, LogOptions options = {}) {
  logger().log(column_call(format, columns), options);
}

// The lines of a long listing, printed a few hundred at a time: a console
// write, and a look at the terminal, per block instead of per line.
class ListingPrinter {
 public:
  // `keep`: the lines wait for take_lines instead of being printed.
  explicit ListingPrinter(bool keep = false) : keep_(keep) {}
  // Not copyable: a copy would hold the same waiting lines, and flushing both would print them
  // twice.
  ListingPrinter(const ListingPrinter&) = delete;
  ListingPrinter& operator=(const ListingPrinter&) = delete;

  void add(const std::string& format, const std::vector<Column>& columns) {
    add_line(logger().log_text(column_call(format, columns)));
  }
  // A line of `values`, each followed by a blank, all in one colour.
  void add_columns(const std::vector<std::string>& values, const std::string& colour_word) {
    add_line(logger().columns_text(values, colour_word));
  }
  // Prints what is left; call once the listing is over.
  void flush() {
    // A listing of exactly 256 lines has already been printed by add_line, so the closing flush
    // finds nothing and must not print an empty block.
    if (lines_.empty()) return;
    logger().print_lines(lines_, {});
    lines_.clear();
  }
  // The lines so far, formatted and not printed.
  std::vector<std::string> take_lines() { return std::exchange(lines_, {}); }

 private:
  static constexpr std::size_t kBlockLines = 256;

  void add_line(std::string line) {
    lines_.push_back(std::move(line));
    // With 600 lines, two blocks of 256 go out from here and the last 88 wait for the caller's
    // flush. There is no destructor to print them, so a caller that forgets flush loses the tail.
    // In keep mode the lines pile up without limit until take_lines.
    if (!keep_ && lines_.size() == kBlockLines) flush();
  }

  bool keep_;
  std::vector<std::string> lines_;
};

// str() of a record's field; `fallback` when missing or null.
std::string shown(const Json& record, std::string_view field, std::string_view fallback = "") {
  // A missing field and an explicit null are treated alike here; maturity_label needs to tell them
  // apart and therefore looks the field up itself first.
  const Json* value = net::find_path(record, {field});
  return value == nullptr || value->is_null() ? std::string(fallback) : to_py_str(*value);
}

Json field_or_null(const Json& record, std::string_view field) { return net::value_at(record, {field}); }

std::string maturity_label(const Json& connector) {
  // The order is the precedence: "qcType" counts only when "Authentication" is absent. Presence
  // decides, not the value, so a field that is there but null gives "None", and "Alpha" is left
  // for a connector with neither field.
  for (const char* field : {"Authentication", "qcType"}) {
    if (net::find_path(connector, {field}) != nullptr) return shown(connector, field, "None");
  }
  return "Alpha";
}

// Counts bytes: "0123456789ab" gives "6789ab", and an id of six bytes or fewer comes back whole.
// These six characters are what a user can type back as a short id, which the resolver matches
// against the end of the full ids.
std::string last_six(const std::string& id) { return id.size() > 6 ? id.substr(id.size() - 6) : id; }

// Left-justified to `width` characters with blanks (Python's str.ljust).
std::string ljust(std::string text, std::size_t width) {
  // The width is counted in characters, not bytes, so names with accented letters still line up.
  // Longer text is left uncut and pushes the rest of its row to the right.
  const std::size_t length = utf8_length(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

// Lets callers loop over an answer without checking its shape: null, an object or a text counts as
// no records. The empty array is static because a reference to it is returned; for a real array
// the reference points into `value`, which must outlive the loop.
const JsonArray& as_list(const Json& value) {
  static const JsonArray empty;
  return value.is_array() ? value.get_array() : empty;
}

// Unlike the const overload, this one changes its argument: anything but an array is replaced by
// an empty array, so that the returned reference always points into `value` itself and writes
// through it reach the caller's document.
JsonArray& as_list(Json& value) {
  if (!value.is_array()) value = JsonArray();
  return value.get_array();
}

void print_connection(ListingPrinter& printer, const Json& record) {
  const std::string status = shown(record, "status", "unknown");
  printer.add("{} {} {} {}", {{pad(last_six(shown(record, "id")), 10), "debug"},
                              {pad(status, 10), status == "ready" ? "info" : "warn"},
                              {pad(shown(record, "database_type"), 20), "notice"},
                              {pad(shown(record, "name"), 35), "debug"}});
}

void print_task(ListingPrinter& printer, const Json& record) {
  const std::string status = shown(record, "status", "unkownn");
  printer.add("{}: " + pad(shown(record, "name"), 42) + " {} {}",
              {{last_six(shown(record, "id")), "debug"},
               {pad(status, 12), status == "error" ? "error" : "info"},
               {shown(record, "syncType", "unknown") + "/" + shown(record, "type", "unknown"), "notice"}});
}

void print_table_names(ListingPrinter& printer, const std::vector<std::string>& names) {
  // add_columns takes a std::string, so the colour word is kept as one instead of being built
  // again for each row.
  static const std::string kColour = "notice";
  printer.add_columns(names, kColour);
}

// The per-connection object bound for this connection id, if any.
ConnectionObject connection_object_of(const std::string& connection_id) {
  // Goes from id to record to name, since the bound objects are looked up by name. It uses only
  // what the catalogue already holds: with no connections section, an unknown id or a record
  // without a name, the result is null and no request is made.
  const Section connections = client_cache().connections();
  if (!connections) return nullptr;
  const Record record = connections->id_index.find(connection_id);
  if (!record) return nullptr;
  const auto name = field_text(*record, "name");
  return name ? connection_variables().find(*name) : nullptr;
}

}  // namespace

// The order matters: index_listing unpacks the picked fields by place, taking the first as the
// name and the second as the id. Both the connection and the task requests use this list.
const JsonListing::PickedNames kNameAndId = {"name", "id", ""};

IndexedListing index_listing(const std::shared_ptr<const JsonListing>& list) {
  std::vector<std::size_t> named;
  named.reserve(list->size());
  for (std::size_t position = 0; position < list->size(); ++position) {
    if (list->picked(position)[0]) named.push_back(position);
  }
  IndexedListing listing{std::make_shared<IndexTriple>(), Record::of_listing(list, named)};
  listing.triple->reserve(named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    const auto& [name, id, unused] = list->picked(named[i]);
    listing.triple->add(*name, id, named[i], listing.records[i]);
  }
  return listing;
}

bool claim_connection_listing(bool force) {
  const long long second = static_cast<long long>(std::time(nullptr));
  // The claim stands to the left of || so that it is made even when `force` is set. In the other
  // order a forced listing would go out without the cache being told of it, and an ordinary call
  // in the same second could send another request.
  return client_cache().claim_connection_listing(second) || force;
}

std::shared_ptr<const JsonListing> fetch_connection_listing() {
  return api::ConnectionsApi().connection_listing(kNameAndId);
}

namespace {

void print_connection_table(const IndexTriple& connections) {
  log_columns("{} {} {} {}", {{pad("id", 10), "debug"},
                              {pad("status", 10), "debug"},
                              {pad("database_type", 20), "debug"},
                              {pad("name", 35), "debug"}});
  ListingPrinter printer;
  // Walks the number index rather than the name index: positions are unique, so two connections
  // sharing a name both get a row, in the server's order. Dereferencing the record is what parses
  // it.
  for (const auto& [position, record] : connections.number_index.entries()) print_connection(printer, *record);
  printer.flush();
}

}  // namespace

void show_connections(bool quiet, bool force) {
  if (claim_connection_listing(force)) {
    // Any failure of the request leaves through here before apply_connection_listing runs, so the
    // catalogue keeps its earlier connections.
    apply_connection_listing(index_listing(fetch_connection_listing()), quiet);
  } else if (!quiet) {
    // Asked again within the second: the server is spared, the user still
    // sees the connections, as the catalogue has them.
    if (const Section connections = client_cache().connections()) print_connection_table(*connections);
  }
}

void apply_connection_listing(IndexedListing listing, bool quiet) {
  // The triple is shared with the cache, not moved into it, because the names and the printed
  // table below still read it. The section is in place before rebind runs, so code reached from
  // there can already find the new connections.
  client_cache().set_connections(listing.triple);
  std::vector<std::string> names;
  names.reserve(listing.records.size());
  // Taken from the name index, where each name occurs once, so a name shared by several
  // connections is bound a single time. The reserved size, the number of records, is thus an upper
  // limit.
  for (const auto& [name, record] : listing.triple->name_index.entries()) names.push_back(name);
  connection_variables().rebind(names);
  if (!quiet) print_connection_table(*listing.triple);
}

void show_dbs(bool quiet) { show_connections(quiet); }

void show_datasources() { show_connections(false); }

bool is_shown_table(const JsonListing::Picked& picked, const std::optional<std::string>& query) {
  const auto& [name, meta_type, id] = picked;
  // A record without a meta_type passes, because an empty optional never equals "database".
  // Matching the query is a case-sensitive search for a substring: "order" keeps "old_orders" but
  // not "Orders".
  if (!name || meta_type == "database") return false;
  return !query || name->find(*query) != std::string::npos;
}

std::optional<TableListing> fetch_table_listing(const std::optional<std::string>& source,
                                               const std::optional<std::string>& query,
                                               JsonListing::RecordObserver observer) {
  // An explicit source wins over the current connection. Having neither is the only case that
  // returns nullopt; a connection without tables still gives a listing, with `shown` empty.
  const std::optional<std::string> connection_id = source ? source : client_cache().current_connection();
  if (!connection_id) {
    log_columns("{} before show tables, please use connection first, you can {}, OR {}, OR {}",
                {{"NO connection USE,", "warn"},
                 {"use connection_id", "notice"},
                 {"use connection_number", "notice"},
                 {"use 'connection_name'", "notice"}},
                {.problem = true});
    return std::nullopt;
  }
  // Kept as text: the catalogue and the printed names need three fields of
  // each table; a record is parsed only when something reads it.
  TableListing tables{
      *connection_id, api::MetadataInstanceApi().table_listing(*connection_id, kTableFields, std::move(observer)), {}};
  const JsonListing& listing = *tables.listing;
  for (std::size_t position = 0; position < listing.size(); ++position) {
    // Positions in the full listing are stored, not a fresh count, so a table keeps its number
    // whatever the query: if only record 7 matches, it is entered as 7.
    if (is_shown_table(listing.picked(position), query)) tables.shown.push_back(position);
  }
  return tables;
}

std::vector<std::string> enter_table_listing(const TableListing& tables, bool quiet) {
  const JsonListing& listing = *tables.listing;
  std::size_t width = 0;
  for (std::size_t position = 0; position < listing.size(); ++position) {
    if (const auto& name = listing.picked(position)[0]) width = std::max(width, utf8_length(*name));
  }
  auto triple = std::make_shared<IndexTriple>();
  triple->reserve(tables.shown.size());
  std::vector<std::string_view> attributes;
  ListingPrinter printer(true);
  std::vector<std::string> line;
  const std::vector<Record> records = Record::of_listing(tables.listing, tables.shown);
  for (std::size_t i = 0; i < tables.shown.size(); ++i) {
    const std::size_t position = tables.shown[i];
    const auto& [name, meta_type, id] = listing.picked(position);
    triple->add(*name, id, position, records[i]);
    if (is_variable_name(*name)) attributes.push_back(*name);
    if (quiet) continue;
    line.push_back(pad(*name, static_cast<int>(width)));
    if (line.size() == 5) {
      print_table_names(printer, line);
      line.clear();
    }
  }
  if (const ConnectionObject connection_object = connection_object_of(tables.connection_id)) {
    connection_object->add_table_attributes(attributes);
  }
  client_cache().set_tables(tables.connection_id, std::move(triple));
  if (!line.empty()) print_table_names(printer, line);
  return printer.take_lines();
}

bool show_tables(const std::optional<std::string>& source, bool quiet, const std::optional<std::string>& query) {
  const std::optional<TableListing> tables = fetch_table_listing(source, query);
  if (!tables) return false;
  // The lines are printed only after enter_table_listing has returned, so the catalogue already
  // holds the tables by the time the user sees them.
  logger().print_lines(enter_table_listing(*tables, quiet), {});
  return true;
}

void show_jobs(const std::optional<std::string>& query, bool quiet) {
  if (query) {
    // The filtered answer is a parsed document rather than a kept text, and it never reaches
    // apply_job_listing. The request is sent even when quiet, so a server failure still reaches
    // the caller.
    const Json tasks = api::TaskApi().filter_tasks_by_name(*query);
    if (quiet) return;
    ListingPrinter printer;
    for (const Json& task : as_list(tasks)) {
      // Tasks without a name are left out, as index_listing leaves them out of the full listing.
      if (field_text(task, "name")) print_task(printer, task);
    }
    printer.flush();
    return;
  }
  apply_job_listing(index_listing(fetch_job_listing()), quiet);
}

void apply_job_listing(IndexedListing listing, bool quiet) {
  if (!quiet) {
    ListingPrinter printer;
    // Prints from `records`, which keeps tasks of the same name apart. This must come before the
    // triple is moved away below, though the records themselves would survive that, each holding
    // its own share of the listing.
    for (const Record& task : listing.records) print_task(printer, *task);
    printer.flush();
  }
  client_cache().set_jobs(std::move(listing.triple));
}

Json get_all_jobs() { return api::TaskApi().get_all_tasks(); }

std::shared_ptr<const JsonListing> fetch_job_listing() { return api::TaskApi().task_listing(kNameAndId); }

namespace {

// Enters the published APIs in the catalogue, each with its connection's name.
void enter_api_listing(const Json& modules) {
  // Read once, so all APIs are named from the same set of connections. If none have been listed
  // yet, every "database" stays null; this function does not fetch them.
  const Section connections = client_cache().connections();
  auto apis = std::make_shared<OrderedIndex>();
  std::vector<Record> summaries;
  for (const Json& module : as_list(modules)) {
    const auto name = field_text(module, "name");
    Json database = nullptr;
    if (const auto datasource = field_text(module, "datasource"); datasource && connections) {
      if (const Record connection = connections->id_index.find(*datasource)) {
        if (const Json* connection_name = net::find_path(*connection, {"name"})) database = *connection_name;
      }
    }
    auto summary = std::make_shared<const Json>(JsonObject{{"id", field_or_null(module, "id")},
                                                           {"table", field_or_null(module, "tableName")},
                                                           {"name", field_or_null(module, "name")},
                                                           {"tableName", field_or_null(module, "tableName")},
                                                           {"database", database}});
    // APIs without a name share the key "None". Assigning a key again replaces the record, so of
    // several APIs with one name the last is kept, in the place of the first.
    apis->assign(name.value_or("None"), summary);
    summaries.push_back(std::move(summary));
  }
  client_cache().set_apis(apis);
}

}  // namespace

void show_apis(bool quiet) {
  const Json modules = api::ApiServersApi().get_all_api_servers();
  // Done before the quiet check, since refreshing the catalogue is the whole purpose of a quiet
  // call.
  enter_api_listing(modules);
  if (quiet) return;
  log_columns("{} {} {} {} {}", {{pad("api_name", 20), "debug"},
                                 {pad("tablename", 20), "debug"},
                                 {pad("basePath", 20), "debug"},
                                 {pad("status", 10), "debug"},
                                 {"test url", "debug"}});
  const std::string server = net::req().server();
  for (const Json& module : as_list(modules)) {
    const std::string status = shown(module, "status");
    log_columns("{} {} {} {} {}",
                {{pad(shown(module, "name"), 20), "notice"},
                 {pad(shown(module, "tableName"), 20), "info"},
                 {pad(shown(module, "basePath"), 20), "info"},
                 {pad(status, 10), status == "active" ? "info" : "warn"},
                 {"http://" + server + "#/apiDocAndTest?id=" + shown(module, "basePath") + "_v1", "notice"}});
  }
}

Json fetch_connector_listing() { return api::DatabaseTypesApi().get_all_connectors(); }

void show_connectors(bool quiet) { apply_connector_listing(read_connector_listing(fetch_connector_listing()), quiet); }

ConnectorListing read_connector_listing(Json connectors) {
  ConnectorListing listing{std::move(connectors), {}};
  // Uses the changing overload of as_list, so an answer that is not an array becomes an empty one
  // in `listing.list` too. The loop variable is not const because the settings are moved out of
  // each connector below.
  for (Json& connector : as_list(listing.list)) {
    // Built in the listing's own storage, so that the settings document
    // moves into the summary instead of being copied.
    JsonObject summary(connector.storage());
    summary.reserve(5);
    summary.emplace("pdkHash", field_or_null(connector, "pdkHash"));
    summary.emplace("pdkId", field_or_null(connector, "pdkId"));
    summary.emplace("pdkType", "pdk");
    summary.emplace("name", field_or_null(connector, "name"));
    Json* properties = net::find_path(connector, {"properties", "connection", "properties"});
    // Moves the settings out of the list, so nothing may read them from `listing.list` afterwards;
    // "name" and the two maturity fields stay for apply_connector_listing to print. Missing or
    // null settings become an empty object, so "properties" is never null in a summary.
    summary.emplace("properties", properties && !properties->is_null() ? std::move(*properties) : Json(JsonObject()));
    listing.summaries.emplace_back(ascii_lower(shown(connector, "name")), std::make_shared<const Json>(std::move(summary)));
  }
  return listing;
}

void apply_connector_listing(ConnectorListing listing, bool quiet) {
  // The summaries go to the cache and the printing below works from `list` alone, so moving them
  // away first is harmless to it.
  client_cache().put_connectors(std::move(listing.summaries));
  if (quiet) return;
  std::size_t number = 0;
  for (const Json& connector : as_list(listing.list)) {
    ++number;
    // Numbers start at 1 here, unlike the positions in the indexes. The width of three fits "1. "
    // and "12.", while "100." is one longer and shifts its row.
    log_columns("{}     {}     [{}]", {{ljust(std::to_string(number) + ".", 3), "info"},
                                       {ljust(shown(connector, "name"), 20), "notice"},
                                       {maturity_label(connector), "debug"}});
  }
}

void show_agents(bool quiet) {
  const Json agents = api::AgentApi().get_running_agents();
  console_write(concat({std::string(120, '='), "\n"}));
  if (quiet) return;
  const JsonArray& running = as_list(agents);
  log_info("Orvane Cloud Service Running Agent: {}", std::to_string(running.size()));
  for (const Json& agent : running) {
    const Json* ips = net::find_path(agent, {"metric", "systemInfo", "ips"});
    // The order of the tests matters: each one makes the next legal, and front() on an empty array
    // would be undefined. Only the first address is shown.
    const bool has_ip = ips != nullptr && ips->is_array() && !ips->get_array().empty();
    const std::string ip = has_ip ? to_py_str(ips->get_array().front()) : "";
    const Json* cpus = net::find_path(agent, {"metric", "systemInfo", "cpus"});
    const std::string cpu = cpus == nullptr ? "" : to_py_str(*cpus);
    log_info("Agent name: {}, ip: {}, cpu usage: {}%", shown(agent, "name"), ip, cpu);
  }
}

namespace {

// "[record, record, ...]": the records at `positions` (every record when
// none) as the server wrote them.
std::string records_json(const JsonListing& listing, const std::vector<std::size_t>* positions = nullptr) {
  std::string out = "[";
  // Without positions, i itself is the record number. Positions {0, 2} give the texts of records 0
  // and 2 joined by ", ", and a count of zero gives "[]".
  const std::size_t count = positions ? positions->size() : listing.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += listing.record_text(positions ? (*positions)[i] : i);
  }
  return out + "]";
}

// A reader of the document can rely on getting an array, even if the server answered with
// something else.
std::string list_json(const Json& list) { return list.is_array() ? to_json_text(list) : "[]"; }

}  // namespace

std::string connection_listing_json() {
  // Calls the fetch step directly, so the once-a-second rule does not apply and each call sends a
  // request: the text has to come from an answer, which the catalogue alone does not give.
  const auto listing = fetch_connection_listing();
  apply_connection_listing(index_listing(listing), true);
  return records_json(*listing);
}

std::optional<std::string> table_listing_json(const std::optional<std::string>& query) {
  const std::optional<TableListing> tables = fetch_table_listing(std::nullopt, query);
  if (!tables) return std::nullopt;
  // Called for its effect on the catalogue; the quiet result has no lines to print.
  enter_table_listing(*tables, true);
  return records_json(*tables->listing, &tables->shown);
}

std::string job_listing_json(const std::optional<std::string>& query) {
  if (query) return list_json(api::TaskApi().filter_tasks_by_name(*query));
  const auto listing = fetch_job_listing();
  apply_job_listing(index_listing(listing), true);
  return records_json(*listing);
}

std::string api_listing_json() {
  const Json modules = api::ApiServersApi().get_all_api_servers();
  enter_api_listing(modules);
  return list_json(modules);
}

void list_tables_once(const std::string& connection_id) {
  static std::mutex mutex;
  static std::unordered_set<std::string> asked;
  if (client_cache().tables(connection_id)) return;
  {
    const std::lock_guard lock(mutex);
    // The first thread to insert the id does the listing; others return at once, even while it is
    // still running, and may find no tables yet. The lock covers just the insertion, so a slow
    // server does not hold up threads asking about other connections. The id stays in the set
    // after a failure, so the request is not repeated here.
    if (!asked.insert(connection_id).second) return;
  }
  try {
    show_tables(connection_id, true);
  } catch (const InputInterrupted&) {
    throw;
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception&) {
    // offered without its tables
  }
}

}  // namespace brontel::catalog

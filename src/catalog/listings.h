#pragma once
// The listing functions: each asks the server for one list, rebuilds its
// section of the catalogue and, unless quiet, prints the list as coloured
// columns through the console logger. Server failures reach the caller as
// the endpoint wrappers raise them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/index_triple.h"
#include "core/json_text.h"

namespace brontel::catalog {

// The connections (newest first, at most 10000). At most one real listing
// per whole second of the clock: a second call within the same second
// returns at once, unless `force` (a refresh that must see a change the
// program itself just made).
void show_connections(bool quiet = false, bool force = false);
void show_dbs(bool quiet = true);
void show_datasources();

// The tables of connection `source` (default: the current connection),
// keeping those whose name contains `query`: entered in the catalogue and
// printed unless `quiet`; false (after saying why) without a connection.
bool show_tables(const std::optional<std::string>& source = std::nullopt, bool quiet = false,
                 const std::optional<std::string>& query = std::nullopt);

// show_tables in two steps, for a caller that reads the records too: the
// listing, and the positions in it of the tables shown (named, not a
// database, and matching the query).
struct TableListing {
  std::string connection_id;
  std::shared_ptr<const JsonListing> listing;
  std::vector<std::size_t> shown;
};
// The fields picked out of each table record: original_name, meta_type, id.
inline constexpr JsonListing::PickedNames kTableFields{"original_name", "meta_type", "id"};
// Whether a table record with these picked fields is shown for `query`.
bool is_shown_table(const JsonListing::Picked& picked, const std::optional<std::string>& query);
// `observer` is told of each table record as soon as it is read (shown or not).
std::optional<TableListing> fetch_table_listing(const std::optional<std::string>& source,
                                                const std::optional<std::string>& query,
                                                JsonListing::RecordObserver observer = nullptr);
// Enters the tables in the catalogue; the lines that show them (none when quiet).
std::vector<std::string> enter_table_listing(const TableListing& tables, bool quiet);
// Enters the tables of the connection `connection_id` in the catalogue,
// without a line printed, when none are there and they were not asked for
// before: what completion and dir() offer never waits on more than one
// listing per connection. A listing that fails leaves none.
void list_tables_once(const std::string& connection_id);

// Without a query: every task, rebuilding the "jobs" section; with one:
// the tasks whose name matches it (at most 20), leaving the catalogue alone.
void show_jobs(const std::optional<std::string>& query = std::nullopt, bool quiet = false);
Json get_all_jobs();

void show_apis(bool quiet = false);

// The listings above as one JSON document for a program to read: the array
// of the records the listing shows, each as the server sent it. The
// catalogue is refreshed as the quiet listing refreshes it; nothing is
// printed. Tables: none (after saying why) without a connection.
std::string connection_listing_json();
std::optional<std::string> table_listing_json(const std::optional<std::string>& query);
std::string job_listing_json(const std::optional<std::string>& query);
std::string api_listing_json();
void show_connectors(bool quiet = true);
void show_agents(bool quiet = true);

// The listings above in three steps, for callers that ask for several at
// once: the request, reading the answer (on any thread), then what the
// listing does with it.
bool claim_connection_listing(bool force);  // the once-a-second rule of show_connections
// Connections and tasks stay the text the server sent, their names and ids
// picked out; a record is parsed when something reads it.
std::shared_ptr<const JsonListing> fetch_connection_listing();
std::shared_ptr<const JsonListing> fetch_job_listing();
Json fetch_connector_listing();

// A listing's records with a name, indexed by name, id and their position
// in the server's list; `records` in the server's order.
struct IndexedListing {
  std::shared_ptr<IndexTriple> triple;
  std::vector<Record> records;
};
IndexedListing index_listing(const std::shared_ptr<const JsonListing>& list);

// The connectors as listed, and the catalogue's summaries of them (keyed by
// lower-cased name; their settings documents moved out of `list`).
struct ConnectorListing {
  Json list;
  std::vector<OrderedIndex::Entry> summaries;
};
ConnectorListing read_connector_listing(Json list);

void apply_connection_listing(IndexedListing listing, bool quiet);
void apply_connector_listing(ConnectorListing listing, bool quiet);
void apply_job_listing(IndexedListing listing, bool quiet);

}  // namespace brontel::catalog

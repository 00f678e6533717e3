#pragma once
// The listing functions: each asks the server for one list, rebuilds its
// section of the catalogue and, unless quiet, prints the list as coloured
// columns through the console logger. Server failures reach the caller as
// the endpoint wrappers raise them.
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
// keeping those whose name contains `query`; none without a connection.
std::optional<std::vector<Record>> show_tables(const std::optional<std::string>& source = std::nullopt,
                                               bool quiet = false,
                                               const std::optional<std::string>& query = std::nullopt);

// Without a query: every task, rebuilding the "jobs" section; with one:
// the tasks whose name matches it (at most 20), leaving the catalogue alone.
void show_jobs(const std::optional<std::string>& query = std::nullopt, bool quiet = false);
Json get_all_jobs();

void show_apis(bool quiet = false);
void show_connectors(bool quiet = true);

// The listings above in two steps, for callers that ask for several at once:
// the request, then what the listing does with the answer.
bool claim_connection_listing(bool force);  // the once-a-second rule of show_connections
Json fetch_connection_listing();
void apply_connection_listing(Json list, bool quiet);
Json fetch_connector_listing();
void apply_connector_listing(Json connectors, bool quiet);
void apply_job_listing(Json list, bool quiet);  // get_all_jobs() asks
void show_agents(bool quiet = true);

}  // namespace brontel::catalog

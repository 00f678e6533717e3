/*
 * Turns what is typed after show, use, peek and count into catalogue lookups, a server request and
 * printed output. `show` tries its argument as a flow of this session, then as a listing, and
 * finally as a stored pipeline. `use` records the current connection by its id; `peek` and `count`
 * need one to be set before they resolve a table and ask the server for a preview. A name that is
 * not found ends the command with a warning.
 */
#include "commands/show_commands.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "api/task_api.h"
#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "catalog/resolver.h"
#include "commands/command_words.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "flow/pipeline.h"
#include "net/errors.h"
#include "net/response.h"

namespace brontel::commands {
namespace {

std::string first_word(const std::string& text) {
  const auto end = text.find_first_of(" \t");
  return text.substr(0, end);
}

// A whole number as Python's int() reads a word ("+3", "-2", "07").
// A whole number written in `word`; `too_large` tells a number that does not fit.
std::optional<long long> read_int(const std::string& word, bool* too_large = nullptr) {
  std::string_view digits(word);
  // std::from_chars accepts a leading minus but not a plus, so the plus is removed here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // std::from_chars runs over all the digits even when the number does not fit, so `end` still
  // tells whether the word is a number: twenty nines are too large, but with an x behind them they
  // are no number at all.
  const bool whole = end == digits.data() + digits.size() && !digits.empty();
  if (too_large != nullptr) *too_large = whole && error == std::errc::result_out_of_range;
  if (error != std::errc() || !whole) return std::nullopt;
  return value;
}

void show_pipeline(const std::string& argument) {
  const catalog::Record task = catalog::get_signature_v("pipeline", argument);
  if (!task) {
    log_warn("no pipeline {} found", argument);
    return;
  }
  const auto name = catalog::field_text(*task, "name");
  const auto id = catalog::field_text(*task, "id");
  try {
    const flow::PipelinePtr stored = flow::Pipeline::create(flow::Pipeline::Kind::kPipeline, name, "migrate", id);
    console_write(stored->show() + "\n");
  } catch (const InvalidValue& refused) {
    // A node kind that cannot be rebuilt: one line, not a trace.
    log_warn("pipeline {} cannot be shown: {}", argument, std::string(refused.what()));
  }
}

// `show ... --json`: the listing as one JSON document; false when the
// argument names none that has this form.
bool show_listing_json(const std::string& argument, const ShellHooks& shell) {
  const std::string word = first_word(argument);
  std::optional<std::string> document;
  // The connection listings must match the whole argument, while jobs, flows and tables go by the
  // first word, so that "tables like user" can carry a filter.
  if (argument == "dbs" || argument == "connections") {
    document = catalog::connection_listing_json();
    if (shell.bind_connection_variables) shell.bind_connection_variables();
  } else if (word == "jobs" || word == "flows") {
    document = catalog::job_listing_json(get_like_query(argument));
  } else if (word == "tables") {
    document = catalog::table_listing_json(get_like_query(argument));
    // Returning true keeps `show` from adding its warning about a missing JSON form.
    if (!document) return true;  // no connection in use: said so
  } else if (argument == "apis") {
    document = catalog::api_listing_json();
  } else {
    return false;
  }
  console_write(*document + "\n");
  return true;
}

// The listing that `show` runs for its argument; false when the argument names none.
bool show_listing(const std::string& argument, const ShellHooks& shell) {
  if (argument == "dbs") {
    catalog::show_dbs(false);
    if (shell.bind_connection_variables) shell.bind_connection_variables();
    return true;
  }
  const std::string word = first_word(argument);
  if (word == "jobs" || word == "flows") {
    catalog::show_jobs(get_like_query(argument), false);
    return true;
  }
  if (word == "tables") {
    catalog::show_tables(std::nullopt, false, get_like_query(argument));
    return true;
  }
  if (argument == "connections") catalog::show_connections(false);
  else if (argument == "connectors") catalog::show_connectors(false);
  else if (argument == "agents") catalog::show_agents(false);
  else if (argument == "apis") catalog::show_apis(false);
  else return false;
  return true;
}

struct TableTarget {
  catalog::Record connection;
  catalog::Record table;
};

// The connection and table that `peek` and `count` work on; none (after a
// warning) when either is not found.
std::optional<TableTarget> resolve_table(const std::string& text, const std::string& current_connection) {
  // The connection lookups below need the catalogue's connections, so they are listed quietly
  // first when it has none.
  if (!catalog::client_cache().connections()) catalog::show_connections(true);
  std::string connection_id = current_connection;
  std::string table_signature = text;
  // A dot makes the part before it the connection: "mysql1.users" looks for users in mysql1,
  // whatever connection is in use. Without a dot the whole text names a table of the current
  // connection.
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    const std::string connection_signature = text.substr(0, dot);
    const catalog::Record connection = catalog::get_signature_v("datasource", connection_signature);
    if (!connection) {
      log_warn("connection {} not found", connection_signature);
      return std::nullopt;
    }
    connection_id = catalog::field_text(*connection, "id").value_or("");
    table_signature = split(text.substr(dot + 1), ".").front();
  }
  catalog::Section tables = catalog::client_cache().tables(connection_id);
  // `tables` was read before the listing ran, so it must be fetched again afterwards. If it is
  // still null, the lookup below ends in the "not found" warning.
  if (!tables) {
    catalog::show_tables(connection_id, true);
    tables = catalog::client_cache().tables(connection_id);
  }
  const catalog::Record table = tables ? catalog::find_in(*tables, table_signature) : nullptr;
  if (!table) {
    log_warn("table {} not found", table_signature);
    return std::nullopt;
  }
  // Looked up by id in both cases, because without a dot only the id is known so far.
  const catalog::Record connection = catalog::get_signature_v("datasource", connection_id);
  if (!connection) {
    log_warn("connection {} not found", connection_id);
    return std::nullopt;
  }
  return TableTarget{connection, table};
}

// A connection without a list of capabilities counts as unable, so no preview is requested for it.
bool can_peek(const Json& connection) {
  const Json* capabilities = net::find_path(connection, {"capabilities"});
  if (capabilities == nullptr || !capabilities->is_array()) return false;
  for (const Json& capability : capabilities->get_array()) {
    const Json* id = net::find_path(capability, {"id"});
    if (id != nullptr && id->is_string() && id->get_string() == "query_by_advance_filter_function") return true;
  }
  return false;
}

// Shows the table's record count and, when `limit` is given, that many records.
void sample_table(const std::string& argument, const std::string& table_text, std::optional<long long> limit) {
  // Callers must have passed ready_to_sample, which makes sure that a connection is in use;
  // `current` is read below without a test.
  const auto current = catalog::client_cache().current_connection();
  const auto target = resolve_table(table_text, *current);
  if (!target) return;
  if (!can_peek(*target->connection)) {
    log_warn("datasource {} not support peek", argument);
    return;
  }
  const std::string table_name = catalog::field_text(*target->table, "original_name").value_or("");
  // One request brings both the record count and the sample, so `count` makes the same call as
  // `peek`.
  const Json response = api::TaskApi().preview_task(Json(catalog::field_text(*target->connection, "id").value_or("")),
                                                    Json(table_name));
  const Json* table_info = net::find_path(response, {"data", "tableInfo"});
  if (table_info == nullptr || !table_info->is_object()) return;
  const Json* rows = net::find_path(*table_info, {"numOfRows"});
  log_info("table {} has {} records", table_name, rows == nullptr ? std::string("0") : to_py_str(*rows));
  if (!limit) return;
  const Json* sample = net::find_path(response, {"data", "sampleData"});
  if (sample == nullptr || !sample->is_array()) return;
  const auto& records = sample->get_array();
  const long long size = static_cast<long long>(records.size());
  // A negative limit leaves records off the end, as a Python slice does: of 10 records, -3 shows
  // the first 7 and -20 shows none. A limit of 50 is held at the 10 there are.
  const long long shown = *limit < 0 ? std::max(0LL, size + *limit) : std::min(size, *limit);
  for (long long i = 0; i < shown; ++i) console_write(to_json_text(records[static_cast<std::size_t>(i)], 2) + "\n");
}

// The checks that `peek` and `count` share; false when the command stops.
bool ready_to_sample(const std::string& argument) {
  if (argument.empty()) {
    log_warn("no peek datasource found");
    return false;
  }
  // Needed even for "mysql1.users", which names its own connection, because sample_table reads the
  // current one either way.
  if (!catalog::client_cache().current_connection()) {
    log_warn("no datasource set, please use 'use $datasource_name' to set a valid datasource");
    return false;
  }
  return true;
}

}  // namespace

// Without "like" the result is none, while "jobs like" gives an empty text, so callers can tell
// the two apart. "tables like user" gives "user", and "jobs like a like b" gives "a b", since each
// "like" separates.
std::optional<std::string> get_like_query(const std::string& line) {
  if (line.find("like") == std::string::npos) return std::nullopt;
  const std::vector<std::string> pieces = split(line, "like");
  std::string query;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (i > 1) query += " ";
    query += trim(pieces[i]);
  }
  return query;
}

void show(const std::string& argument, const ShellHooks& shell) {
  std::string listing = argument;
  if (take_flag(listing, "--json")) {
    if (!show_listing_json(listing, shell))
      log_warn("show {} has no JSON form: --json is for show dbs, tables, jobs, flows and apis", listing);
    return;
  }
  // Session flows come before the listings, so a flow named "jobs" is what `show jobs` prints.
  if (const flow::PipelinePtr flow = flow::flows().find(argument)) {
    console_write(flow->show() + "\n");
    return;
  }
  // Handlers are tried in order, so the three that rethrow must stay above std::exception. Below
  // it, an interrupt, a fatal error or an unreachable server could be swallowed and the argument
  // looked up as a pipeline instead.
  try {
    if (show_listing(argument, shell)) return;
  } catch (const InputInterrupted&) {
    throw;
  } catch (const FatalError&) {
    throw;
  } catch (const net::NetworkError&) {
    throw;  // the server is out of reach: that, not a missing pipeline
  } catch (const std::exception&) {
    // A listing that fails makes the argument a pipeline's name.
  }
  show_pipeline(argument);
}

void use(const std::string& line) {
  const auto unquoted = unquoted_argument("use", line);
  if (!unquoted) return;
  const std::string& argument = *unquoted;
  if (argument.empty()) {
    log_warn("no use datasource found");
    return;
  }
  // The current connection changes only once the name is found, so a mistyped name leaves the old
  // one in use.
  const catalog::Record connection = catalog::get_signature_v("datasource", argument);
  if (!connection) {
    log_warn("connection {} not found", argument);
    return;
  }
  catalog::client_cache().set_current_connection(catalog::field_text(*connection, "id").value_or(""));
  log_info("datasource switch to: {}", catalog::field_text(*connection, "name").value_or(""));
}

void peek(const std::string& line) {
  const auto unquoted = unquoted_argument("peek", line);
  if (!unquoted) return;
  const std::string& argument = *unquoted;
  if (!ready_to_sample(argument)) return;
  long long limit = 5;
  std::string table_text = argument;
  // This is only a first test: a table called "my-name" passes it, but none of its words equals
  // "-n", so the limit of 5 and the table text stay as they are.
  if (argument.find("-n") != std::string::npos) {
    const std::vector<std::string> words = split(argument, " ");
    const auto flag = std::find(words.begin(), words.end(), "-n");
    bool too_large = false;
    const auto value =
        flag != words.end() && flag + 1 != words.end() ? read_int(*(flag + 1), &too_large) : std::nullopt;
    if (too_large) {
      log_warn("the record count {} is too large", *(flag + 1));
      return;
    }
    if (value) {
      limit = *value;
      // The table text is rebuilt without the option: "users -n 10" splits into three words, "-n"
      // and "10" are dropped, and "users" is left.
      table_text.clear();
      for (const std::string& word : words) {
        if (word != "-n" && word != std::to_string(limit)) table_text += word;
      }
    }
  }
  sample_table(argument, table_text, limit);
}

void count(const std::string& line) {
  const auto unquoted = unquoted_argument("count", line);
  if (!unquoted) return;
  const std::string& argument = *unquoted;
  if (!ready_to_sample(argument)) return;
  // Without a limit, sample_table stops after the line with the record count.
  sample_table(argument, argument, std::nullopt);
}

}  // namespace brontel::commands

/*
 * Builds a task graph call by call: read_from and write_to turn an endpoint into a node, put it in
 * the dag and make it the current stage, from which a following sink is linked. sources_, sinks_
 * and lines_ keep the nodes in call order, while command_ keeps the calls that show() prints as a
 * chain. Both steps end in rebase(), which drops state tied to the previous stage. Task settings
 * live in dag_->setting, and setters such as only_cdc pass through config(), which merges them and
 * applies the rules of the job type. Reading comes before writing, because the source decides the
 * job type and supplies the sink's default keys.
 */
#include "flow/pipeline.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "core/clock.h"
#include "core/console.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/run_mode.h"
#include "core/script_errors.h"
#include "core/text.h"
#include "core/uuid.h"
#include "catalog/client_cache.h"
#include "datasource/config_check.h"
#include "datasource/table_fields.h"
#include "flow/shell_lines.h"
#include "pipeline/filter_text.h"
#include "pipeline/settings_tables.h"

namespace brontel::flow {
namespace {

using pipeline::BaseNode;
using pipeline::NodeConnection;

// Each mode is held twice, under its plain key and its Enum key. Both have to change together, as
// skip_error_event_by_limit() does.
JsonObject initial_settings() {
  return JsonObject{{"skipErrorEvent", JsonObject{{"errorMode", "Disable"},
                                                  {"limitMode", "SkipByLimit"},
                                                  {"errorModeEnum", "Disable"},
                                                  {"limitModeEnum", "SkipByLimit"}}}};
}

// The node a builder call reads from or writes to: a node as it is, a
// connection variable's whole database, a text's connection or table.
template <class NodeClass>
std::shared_ptr<NodeClass> endpoint_node(const Endpoint& endpoint, const char* call, const char* node_class) {
  // The caller's own node is used, not a copy, so later settings show on it. A null node or one of
  // the wrong class fails the cast and throws.
  if (endpoint.kind == Endpoint::Kind::kNode) {
    auto node = std::dynamic_pointer_cast<NodeClass>(endpoint.node);
    if (!node) {
      throw InvalidValue(std::string(call) + " takes a connection, a connection.table text or a " + node_class);
    }
    return node;
  }
  if (endpoint.kind == Endpoint::Kind::kVariable) {
    return std::make_shared<NodeClass>(NodeConnection{endpoint.text, std::nullopt});
  }
  // "mysql1.users" gives connection mysql1 and table users; a text without a table gives a null
  // table.
  const auto [connection, table] = pipeline::split_connection_table(endpoint.text);
  return std::make_shared<NodeClass>(NodeConnection{connection, std::nullopt}, table ? Json(*table) : Json(nullptr));
}

// "connection.table" for a single-table node, the connection alone otherwise.
std::string node_label(const BaseNode& node, bool single_table) {
  return single_table ? node.name() + "." + to_py_str(node.table()) : node.name();
}

}  // namespace

Pipeline::Pipeline(Kind kind, std::string name, std::optional<std::string> mode)
    : kind_(kind), name_(std::move(name)), dag_(std::make_shared<Dag>()) {
  dag_->job_type = std::move(mode);
  dag_->setting = initial_settings();
}

// Makes the object of the right class, then looks for a stored task to bind it to. Without a name
// a fresh uuid is used, so a stored task is then found through `id`.
PipelinePtr Pipeline::create(Kind kind, std::optional<std::string> name, std::optional<std::string> mode,
                             std::optional<std::string> id) {
  std::string chosen = name.value_or(uuid4());
  PipelinePtr pipeline;
  if (kind == Kind::kFlow) {
    pipeline = std::make_shared<Flow>(kind, std::move(chosen), std::move(mode));
  } else if (kind == Kind::kMView) {
    pipeline = std::make_shared<MView>(kind, std::move(chosen), std::move(mode));
  } else {
    pipeline = std::make_shared<Pipeline>(kind, std::move(chosen), std::move(mode));
  }
  // Bound to the stored task of that name or id, and rebuilt from it.
  auto stored = std::make_shared<job::Job>(pipeline->name_, id);
  // A job without an id has no stored task behind it, and the pipeline stays empty.
  if (stored->id()) pipeline->rebuild_from(stored);
  // Registered last, so that other threads find the flow already rebuilt, and a rebuild that
  // throws leaves the registry unchanged.
  if (kind == Kind::kFlow) flows().enter(pipeline->name_, pipeline);
  return pipeline;
}

std::string Pipeline::class_name() const {
  switch (kind_) {
    case Kind::kFlow:
      return "Flow";
    case Kind::kMView:
      return "MView";
    case Kind::kPipeline:
      break;
  }
  return "Pipeline";
}

// Makes `stage` the point the next call links from. The validation, condition, target and lookup
// caches go, so whatever must survive has to be set after this call. The nodes in sources_, sinks_
// and lines_ stay, as do the merge and union nodes.
void Pipeline::rebase(NodePtr stage) {
  as_stored_ = false;
  stage_ = std::move(stage);
  id_.reset();
  target_.reset();
  validate_config_.reset();
  if_condition_.reset();
  lookup_cache_.clear();
  lookup_path_cache_.clear();
  merge_node_children_.clear();
  parent_cache_.clear();
}

// Only a text endpoint takes on the pipeline's job type; a given node or a connection variable
// keeps its own mode. lookup() passes false, so that its source keeps its own mode as well.
std::shared_ptr<Source> Pipeline::make_source(const Endpoint& source, bool take_job_type) const {
  const std::shared_ptr<Source> node = endpoint_node<Source>(source, "read_from", "Source");
  if (take_job_type && source.kind == Endpoint::Kind::kText && dag_->job_type) node->set_mode(*dag_->job_type);
  return node;
}

// The source sets the job type of the pipeline, and write_to() later holds sinks to it. The node
// is added without an edge from the current stage: a second read_from starts another chain.
void Pipeline::take_source(const std::shared_ptr<Source>& node, bool quiet) {
  dag_->job_type = node->mode();
  sources_.push_back(node);
  lines_.push_back(node);
  dag_->add_node(node);
  say_in_shell(quiet, "Flow updated: source added");
  record(*node);
  rebase(node);
}

// Swaps in an empty graph that keeps the settings and job type of the old one. Needs job_ to be
// set; read_from calls it only while as_stored_ marks a pipeline rebuilt from a stored task. The
// job must be given the new graph before its stored one is replaced.
void Pipeline::start_anew() {
  auto fresh = std::make_shared<Dag>(name_);
  fresh->setting = dag_->setting;
  fresh->job_type = dag_->job_type;
  dag_ = std::move(fresh);
  stage_.reset();
  sources_.clear();
  sinks_.clear();
  lines_.clear();
  target_.reset();
  command_.clear();
  union_node_.reset();
  merge_node_.reset();
  join_value_change_ = false;
  lookup_cache_.clear();
  lookup_path_cache_.clear();
  merge_node_children_.clear();
  parent_cache_.clear();
  job_->set_graph(dag_);
  job_->replace_stored_graph();
  as_stored_ = false;
}

void Pipeline::read_from(const Endpoint& source, const JsonObject& setting, const std::optional<std::string>& query,
                         const std::optional<std::string>& filter, bool quiet) {
  if (as_stored_) start_anew();
  const std::shared_ptr<Source> node = make_source(source);
  const bool single_table = node->mode() == "sync";
  const std::string kind_word = single_table ? "table" : "database";
  const std::string shown = node_label(*node, single_table && node->table().is_string());
  // Scan mode is tested first, so that exists() is not even asked while flows are being learned.
  // These checks precede take_source(), so a refused source never enters the graph, the lines or
  // the command list.
  if (!in_scan_mode() && !node->exists()) throw SourceNotExist("Cannot read from the non-existent table " + shown);
  const Json type = node->connection_type();
  if (type.is_string() && type.get_string() == "target") {
    throw SourceNotExist("Cannot read from " + shown + ", because it is a target " + kind_word);
  }
  // Works on a copy of the caller's settings. A query or filter is written over it, so they win
  // over keys of the same name in `setting`.
  JsonObject changes = setting;
  if (query) {
    changes["customCommand"] = JsonObject{{"command", "executeQuery"}, {"params", JsonObject{{"sql", *query}}}};
    changes["enableCustomCommand"] = true;
  }
  if (const auto conditions = pipeline::filter_to_conditions(filter)) {
    changes["conditions"] = *conditions;
    changes["isFilter"] = true;
  }
  merge_into(node->setting(), changes);
  take_source(node, quiet);
}

void Pipeline::write_to(const Endpoint& sink, const std::optional<Json>& pk) {
  const std::shared_ptr<Sink> node = endpoint_node<Sink>(sink, "write_to", "Sink");
  const std::optional<std::string>& job_type = dag_->job_type;
  // A pipeline without a job type accepts a sink of either mode and sets no update keys. Otherwise
  // the modes must agree: a single-table sink on a migrate pipeline throws SinkTableNumber.
  if (job_type && node->mode() != *job_type) {
    if (*job_type == "migrate") {
      throw SinkTableNumber(
          "Sink table number is not correct, please use sink node like this: sink = Sink($Datasource) or "
          "write_to(Datasource)");
    }
    throw SinkTableNumber(
        "Sink table number is not correct, please use sink node like this: sink = Sink($Datasource, $table) or "
        "write_to(Datasource.table)");
  }
  if (job_type) node->set_mode(*job_type);
  const bool single_table = job_type == "sync";
  if (single_table) {
    // The keys are `pk` as given, else the primary key of the source read last, else null. With no
    // `pk` and a source keyed by id, updateConditionFields becomes ["id"].
    Json keys = nullptr;
    if (pk) {
      keys = *pk;
    } else if (!sources_.empty() && sources_.back()->primary_key()) {
      JsonArray names;
      for (const std::string& key : *sources_.back()->primary_key()) names.emplace_back(key);
      keys = std::move(names);
    }
    node->config(JsonObject{{"updateConditionFields", keys}});
  }
  // The edge has to be drawn before rebase() below replaces the stage it starts from.
  dag_->add_edge(stage_, node);
  sinks_.push_back(node);
  lines_.push_back(node);
  say_in_shell(false, "Flow updated: sink added");
  record(*node);
  rebase(node);
  // Set after rebase(), which clears target_.
  target_ = node;
}

// Writes to the table `view_name` on the default sink's connection, through the same checks as
// write_to(). Without a default sink it only warns and the pipeline stays unchanged.
void Pipeline::materialize(const std::string& view_name) {
  const catalog::ConnectionObject sink = catalog::client_cache().default_sink();
  if (!sink) {
    log_warn("{}", "materialize writes to the hosted service's default sink, and this server has none: "
                   "use write_to(connection.table) instead");
    return;
  }
  write_to(Endpoint{Endpoint::Kind::kText, sink->connection_name() + "." + view_name, nullptr});
}

void Pipeline::set_mode(std::optional<std::string> job_type) { dag_->job_type = std::move(job_type); }

bool Pipeline::config(const Json& config, bool keep_extra) {
  if (!config.is_object()) {
    log_file_warn("type {} must be {}", to_py_str(config), "dict");
    return false;
  }
  // Merged first, so that the rules judge the old and new settings together.
  merge_into(dag_->setting, config.get_object());
  // A pipeline without a job type (an MView read from texts) has no rules to apply.
  if (const pipeline::RuleTablePtr rules = dag_->job_type ? pipeline::job_config(*dag_->job_type) : nullptr) {
    datasource::check_and_merge(dag_->setting, rules, keep_extra);
  }
  return true;
}

// Without a start time only the type changes and no sync points are written. A start time of null
// or 0 still writes them, with the moment of the call.
void Pipeline::only_cdc(const std::optional<Json>& start_time) {
  config(JsonObject{{"type", "cdc"}});
  if (start_time) config_cdc_start_time(start_time);
}

std::string Pipeline::sync_type() const {
  const Json* type = dag_->setting.if_contains("type");
  return type != nullptr && type->is_string() ? std::string(type->get_string()) : "initial_sync";
}

// 1700000000000 is sent as it is with point type localTZ; null or 0 counts as not given and sends
// the present time as current.
void Pipeline::config_cdc_start_time(const std::optional<Json>& start_time) {
  const bool given = start_time && py_truthy(*start_time);
  // "current" starts from now: the time sent is the moment of the call.
  const Json date_time = given ? *start_time : Json(clock::epoch_ms());
  JsonArray points;
  // One point for each source read so far, so call this after the last read_from; a source added
  // later gets none.
  for (const auto& source : sources_) {
    points.push_back(JsonObject{{"dateTime", date_time},
                                {"timezone", "+08:00"},
                                {"pointType", given ? "localTZ" : "current"},
                                {"connectionId", source->connection_id()},
                                {"connectionName", source->name()},
                                {"nodeId", source->id()},
                                {"nodeName", source->name()}});
  }
  // Starts from the full current settings, so the points and both sync keys go through config() in
  // one step.
  JsonObject settings = dag_->setting;
  settings["syncPoints"] = std::move(points);
  settings["syncType"] = "sync";
  settings["type"] = "cdc";
  config(settings);
}

void Pipeline::skip_error_event_by_limit(const Json& size) {
  config(JsonObject{{"skipErrorEvent", JsonObject{{"errorMode", "SkipData"},
                                                  {"limitMode", "SkipByLimit"},
                                                  {"limit", size},
                                                  {"errorModeEnum", "SkipData"},
                                                  {"limitModeEnum", "SkipByLimit"}}}});
}

// Builds a recurring comparison of the first source with the first sink and keeps it in
// validate_config_. rebase() clears that, so this call belongs after the last stage and sink.
void Pipeline::accurate_delay() {
  if (sources_.empty() || sinks_.empty()) {
    throw InvalidValue("accurateDelay needs a pipeline that reads a table and writes it: read_from and write_to first");
  }
  const Source& source = *sources_.front();
  const Sink& sink = *sinks_.front();
  const std::string source_table = to_py_str(source.table());
  // An unavailable field list becomes an empty array instead of an error.
  const Json fields = datasource::get_table_fields(source_table, true, source.connection_id()).value_or(JsonArray());
  // The sort column: the source table's first primary key.
  const std::string sort_column =
      source.primary_key() && !source.primary_key()->empty() ? source.primary_key()->front() : "";
  // Both sides get the source's fields and sort column; only the connection and table differ.
  const auto side = [&](const BaseNode& node, const std::string& table) {
    return JsonObject{{"connectionId", node.connection_id()}, {"databaseType", node.database_type()},
                      {"fields", fields}, {"sortColumn", sort_column}, {"table", table}};
  };
  // Cut to a whole second: 1700000000999 becomes 1700000000000. The end below lies 315360000000 ms
  // later, which is 3650 days, and the interval of 1440 minutes is one day.
  const std::int64_t start = clock::epoch_ms() / 1000 * 1000;
  validate_config_ = JsonObject{
      {"flowId", ""}, {"name", ""}, {"inspectMethod", ""}, {"status", ""}, {"mode", "cron"}, {"enabled", true},
      {"limit", JsonObject{{"keep", 100}}}, {"platformInfo", JsonObject{{"agentType", "private"}}},
      {"timing", JsonObject{{"start", start}, {"end", start + 315360000000}, {"intervals", 1440},
                            {"intervalsUnit", "minute"}}},
      {"tasks", JsonArray{JsonObject{{"fullMatch", true}, {"jsEngineName", "graal.js"}, {"script", ""},
                                     {"showAdvancedVerification", false},
                                     {"source", side(source, source_table)},
                                     {"target", side(sink, to_py_str(sink.table()))}}}}};
  config(JsonObject{{"accurate_delay", true}});
}

// Appends to the earlier dependencies, keeping duplicates.
void Pipeline::depend(const std::vector<std::string>& flows) {
  depends_on_.insert(depends_on_.end(), flows.begin(), flows.end());
}

// A node without a command entry leaves a line starting with "#", the mark by which show() tells
// comments from calls.
void Pipeline::record(const pipeline::Node& node) {
  if (const auto entry = node.command_entry()) {
    command_.push_back(entry->to_list());
    return;
  }
  const std::string name = pipeline::text_field(node.document(), "name", node.class_name());
  command_.push_back(JsonArray{"# " + node.class_name() + " " + py_str_repr(name) + ": no stage call makes it"});
}

std::string Pipeline::show() const {
  std::vector<std::string> calls;
  bool has_comment = false;
  for (const JsonArray& entry : command_) {
    const std::string head = to_py_str(entry.empty() ? Json() : entry[0]);
    if (head.starts_with("#")) {
      calls.push_back(head);
      has_comment = true;
      continue;
    }
    // An entry ["filter", "a", "b"] becomes ".filter(a, b)"; the first item is the call and the
    // rest its arguments.
    std::string call = "." + head + "(";
    for (std::size_t i = 1; i < entry.size(); ++i) call += (i > 1 ? ", " : "") + to_py_str(entry[i]);
    calls.push_back(call + ")");
  }
  // Without comments the calls are joined on one line, as in Flow(f).filter(a, b).
  const std::string start = class_name() + "(" + name_ + ")";
  if (!has_comment) {
    std::string text = start;
    for (const std::string& call : calls) text += call;
    return text;
  }
  // A comment ends its line: the chain goes on one call a line, in parentheses.
  std::string text = "(" + start;
  for (const std::string& call : calls) text += "\n " + call;
  return text + ")";
}

}  // namespace brontel::flow

#include "pipeline/flow.h"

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
#include "core/waits.h"
#include "net/api_resource.h"
#include "catalog/client_cache.h"
#include "datasource/config_check.h"
#include "datasource/table_fields.h"
#include "pipeline/settings_tables.h"

namespace brontel::pipeline {
namespace {

constexpr double kStartWaitSeconds = 60;
constexpr double kStopRepeatSeconds = 0.1;
constexpr double kStatusPollSeconds = 1;

JsonObject initial_settings() {
  return JsonObject{{"skipErrorEvent", JsonObject{{"errorMode", "Disable"},
                                                  {"limitMode", "SkipByLimit"},
                                                  {"errorModeEnum", "Disable"},
                                                  {"limitModeEnum", "SkipByLimit"}}}};
}

// "connection.table" as its two parts; "connection" alone has no table.
std::pair<std::string, std::optional<std::string>> split_endpoint(const std::string& text) {
  const std::vector<std::string> parts = split(text, ".");
  if (parts.size() > 2) {
    throw InvalidValue(py_str_repr(text) + " is not a connection or connection.table: it has more than one '.'");
  }
  if (parts.size() == 2) return {parts[0], parts[1]};
  return {text, std::nullopt};
}

// The node a builder call reads from or writes to: a node as it is, a
// connection variable's whole database, a text's connection or table.
template <class NodeClass>
std::shared_ptr<NodeClass> endpoint_node(const Endpoint& endpoint, const char* call, const char* node_class) {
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
  const auto [connection, table] = split_endpoint(endpoint.text);
  return std::make_shared<NodeClass>(NodeConnection{connection, std::nullopt}, table ? Json(*table) : Json(nullptr));
}

void say_in_shell(bool quiet, const char* text) {
  if (in_interactive_shell() && !quiet) console_write(std::string(text) + "\n");
}

// "connection.table" for a single-table node, the connection alone otherwise.
std::string node_label(const BaseNode& node, bool single_table) {
  return single_table ? node.name() + "." + to_py_str(node.table()) : node.name();
}

bool is_status_in(const Json& status, const std::vector<std::string>& statuses) {
  return status.is_string() &&
         std::find(statuses.begin(), statuses.end(), std::string(status.get_string())) != statuses.end();
}

// The operator codes of the server's conditions, in the order they are tried.
constexpr std::pair<std::string_view, int> kOperators[] = {{">=", 2}, {"<=", 4}, {">", 1}, {"<", 3}, {"==", 5}, {"=", 5}};

}  // namespace

Pipeline::Pipeline(Kind kind, std::string name, std::optional<std::string> mode)
    : kind_(kind), name_(std::move(name)), dag_(std::make_shared<Dag>()) {
  dag_->job_type = std::move(mode);
  dag_->setting = initial_settings();
}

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
  // Bound to the stored task of that name or id; rebuilding its graph from
  // the stored document comes with the stages.
  auto stored = std::make_shared<job::Job>(pipeline->name_, id);
  if (stored->id()) {
    stored->set_pipeline(pipeline);
    pipeline->id_ = stored->id();
    pipeline->job_ = std::move(stored);
  }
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

void Pipeline::rebase(NodePtr stage) {
  stage_ = std::move(stage);
  id_.reset();
  target_.reset();
  validate_config_.reset();
  if_condition_.reset();
}

void Pipeline::read_from(const Endpoint& source, const JsonObject& setting, const std::optional<std::string>& query,
                         const std::optional<std::string>& filter, bool quiet) {
  const std::shared_ptr<Source> node = endpoint_node<Source>(source, "read_from", "Source");
  if (source.kind == Endpoint::Kind::kText && dag_->job_type) node->set_mode(*dag_->job_type);
  const bool single_table = node->mode() == "sync";
  const std::string kind_word = single_table ? "table" : "database";
  const std::string shown = node_label(*node, single_table && node->table().is_string());
  if (!node->exists()) throw SourceNotExist("Cannot read from the non-existent table " + shown);
  const Json type = node->connection_type();
  if (type.is_string() && type.get_string() == "target") {
    throw SourceNotExist("Cannot read from " + shown + ", because it is a target " + kind_word);
  }
  dag_->job_type = node->mode();
  JsonObject changes = setting;
  if (query) {
    changes["customCommand"] = JsonObject{{"command", "executeQuery"}, {"params", JsonObject{{"sql", *query}}}};
    changes["enableCustomCommand"] = true;
  }
  if (const auto conditions = filter_to_conditions(filter)) {
    changes["conditions"] = *conditions;
    changes["isFilter"] = true;
  }
  for (const auto& member : changes) node->setting()[member.key()] = member.value();
  sources_.push_back(node);
  lines_.push_back(node);
  dag_->add_node(node);
  say_in_shell(quiet, "Flow updated: source added");
  command_.push_back(JsonArray{"read_from", node_label(*node, dag_->job_type == "sync" && node->table().is_string())});
  rebase(node);
}

void Pipeline::write_to(const Endpoint& sink, const std::optional<Json>& pk) {
  const std::shared_ptr<Sink> node = endpoint_node<Sink>(sink, "write_to", "Sink");
  const std::optional<std::string>& job_type = dag_->job_type;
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
  dag_->add_edge(stage_, node);
  sinks_.push_back(node);
  lines_.push_back(node);
  say_in_shell(false, "Flow updated: sink added");
  command_.push_back(JsonArray{"write_to", node_label(*node, single_table && node->table().is_string())});
  rebase(node);
  target_ = node;
}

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
  for (const auto& member : config.get_object()) dag_->setting[member.key()] = member.value();
  // A pipeline without a job type (an MView read from texts) has no rules to apply.
  if (const RuleTablePtr rules = dag_->job_type ? job_config(*dag_->job_type) : nullptr) {
    datasource::check_and_merge(dag_->setting, rules, keep_extra);
  }
  return true;
}

void Pipeline::only_cdc(const std::optional<Json>& start_time) {
  config(JsonObject{{"type", "cdc"}});
  if (start_time) config_cdc_start_time(start_time);
}

std::string Pipeline::sync_type() const {
  const Json* type = dag_->setting.if_contains("type");
  return type != nullptr && type->is_string() ? std::string(type->get_string()) : "initial_sync";
}

void Pipeline::config_cdc_start_time(const std::optional<Json>& start_time) {
  const bool given = start_time && py_truthy(*start_time);
  // "current" starts from now: the time sent is the moment of the call.
  const Json date_time = given ? *start_time : Json(clock::epoch_ms());
  JsonArray points;
  for (const auto& source : sources_) {
    points.push_back(JsonObject{{"dateTime", date_time},
                                {"timezone", "+08:00"},
                                {"pointType", given ? "localTZ" : "current"},
                                {"connectionId", source->connection_id()},
                                {"connectionName", source->name()},
                                {"nodeId", source->id()},
                                {"nodeName", source->name()}});
  }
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

void Pipeline::accurate_delay() {
  if (sources_.empty() || sinks_.empty()) {
    throw InvalidValue("accurateDelay needs a pipeline that reads a table and writes it: read_from and write_to first");
  }
  const Source& source = *sources_.front();
  const Sink& sink = *sinks_.front();
  const std::string source_table = to_py_str(source.table());
  const Json fields = datasource::get_table_fields(source_table, true, source.connection_id()).value_or(JsonArray());
  // The sort column: the source table's first primary key.
  const std::string sort_column =
      source.primary_key() && !source.primary_key()->empty() ? source.primary_key()->front() : "";
  const auto side = [&](const BaseNode& node, const std::string& table) {
    return JsonObject{{"connectionId", node.connection_id()}, {"databaseType", node.database_type()},
                      {"fields", fields}, {"sortColumn", sort_column}, {"table", table}};
  };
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

void Pipeline::depend(const std::vector<std::string>& flows) {
  depends_on_.insert(depends_on_.end(), flows.begin(), flows.end());
}

std::string Pipeline::show() const {
  std::string text = class_name() + "(" + name_ + ")";
  for (const JsonArray& entry : command_) {
    text += "." + to_py_str(entry.empty() ? Json() : entry[0]) + "(";
    for (std::size_t i = 1; i < entry.size(); ++i) text += (i > 1 ? ", " : "") + to_py_str(entry[i]);
    text += ")";
  }
  return text;
}

std::optional<JsonArray> Pipeline::filter_to_conditions(const std::optional<std::string>& filter) {
  if (!filter) return std::nullopt;
  JsonArray conditions;
  for (const std::string& piece : split(*filter, "and")) {
    // Split around every operator: exactly one gives a condition.
    std::vector<std::string> sides;
    std::vector<int> codes;
    std::string current;
    for (std::size_t at = 0; at < piece.size();) {
      bool matched = false;
      for (const auto& [text, code] : kOperators) {
        if (piece.compare(at, text.size(), text) == 0) {
          sides.push_back(current);
          current.clear();
          codes.push_back(code);
          at += text.size();
          matched = true;
          break;
        }
      }
      if (!matched) current += piece[at++];
    }
    sides.push_back(current);
    if (codes.size() != 1) continue;
    conditions.push_back(JsonObject{{"fastQuery", false}, {"form", "BEFORE"}, {"key", trim(sides[0])},
                                    {"number", 1}, {"operator", codes[0]}, {"value", trim(sides[1])},
                                    {"unit", "DAY"}});
  }
  return conditions;
}

std::string Pipeline::conditions_to_filter(const JsonArray& conditions) {
  static const char* const kSymbols[] = {">", ">=", "<", "<=", "="};
  std::string text;
  for (const Json& condition : conditions) {
    const Json* code = condition.is_object() ? condition.get_object().if_contains("operator") : nullptr;
    const std::int64_t number = code != nullptr && code->is_int64() ? code->get_int64() : 5;
    const char* symbol = number >= 1 && number <= 5 ? kSymbols[number - 1] : "=";
    const auto part = [&](const char* key) {
      const Json* value = condition.is_object() ? condition.get_object().if_contains(key) : nullptr;
      return value != nullptr ? to_py_str(*value) : std::string("None");
    };
    if (!text.empty()) text += " and ";
    text += "\"" + part("key") + " " + symbol + " " + part("value") + "\"";
  }
  return text;
}

std::shared_ptr<job::Job> Pipeline::make_job() {
  auto made = std::make_shared<job::Job>(name_, std::nullopt, dag_, weak_from_this());
  made->validate_config() = validate_config_;
  made->set_pipeline(weak_from_this());
  made->set_graph(dag_);
  return made;
}

void Pipeline::save() {
  if (job_) {
    job_->set_pipeline(weak_from_this());
    job_->config(dag_->setting);
    job_->set_graph(dag_);
    (void)job_->save();
    return;
  }
  job_ = make_job();
  job_->config(dag_->setting);
  config(JsonObject());
  (void)job_->save();
  id_ = job_->id();
}

bool Pipeline::start() {
  if (job_) {
    job_->config(dag_->setting);
    (void)job_->start();
    return true;
  }
  job_ = make_job();
  config(JsonObject());
  job_->config(dag_->setting);
  if (!job_->start()) {
    log_file_warn("job {} start failed!", name_);
    print_recent_logs();
  }
  if (!wait_status({"running"}, kStartWaitSeconds)) {
    log_file_warn("job {} start timeout!", name_);
    print_recent_logs();
    return false;
  }
  id_ = job_->id();
  return true;
}

void Pipeline::stop(bool force) {
  if (!job_) return;
  // The second and third calls find the task no longer running and return at once.
  for (int call = 0; call < 3; ++call) {
    if (call > 0) sleep_interruptibly(kStopRepeatSeconds);
    (void)job_->stop(60, true, true, force);
  }
}

Json Pipeline::reset() { return job_ ? Json(job_->reset()) : Json(0); }

void Pipeline::delete_pipeline() {
  if (!job_) {
    log_file_warn("pipeline {} not exists, can not delete", name_);
    return;
  }
  (void)job_->delete_task();
}

std::optional<Json> Pipeline::status() const {
  if (!job_) return std::nullopt;
  return job_->status();
}

PipelinePtr Pipeline::copy() {
  if (!job_) {
    log_warn("pipeline {} has no task to copy: save it first", name_);
    return nullptr;
  }
  const auto copied = job_->copy(true);
  if (!copied || !copied->name()) return nullptr;
  return create(Kind::kPipeline, *copied->name(), "migrate", std::nullopt);
}

bool Pipeline::wait_status(const std::vector<std::string>& statuses, double seconds) const {
  if (!job_) return false;
  bool failed = false;
  const bool ended = wait_until(
      [&] {
        if (is_status_in(job_->status(), statuses)) return true;
        const Json again = job_->status();
        failed = again.is_string() && again.get_string() == "error" &&
                 std::find(statuses.begin(), statuses.end(), "error") == statuses.end();
        return failed;
      },
      kStatusPollSeconds, seconds);
  return ended && !failed;
}

void Pipeline::print_recent_logs() const {
  console_write(to_py_literal(job_->logs(100, JsonArray{"debug", "error"})) + "\n");
}

std::optional<job::JobStats> Pipeline::metrics() const {
  if (!job_) return std::nullopt;
  return job_->stats();
}

bool Pipeline::monitor(double seconds) const {
  if (!job_) return false;
  job_->monitor(seconds);
  return true;
}

std::int64_t Pipeline::full_qps() const { return job_ ? job_->full_qps() : 0; }

std::int64_t Pipeline::cdc_qps() const { return job_ ? static_cast<std::int64_t>(job_->cdc_qps()) : 0; }

double Pipeline::replicate_lag() const {
  if (!job_) {
    log_file_warn("pipeline {} not start", name_);
    return -1;
  }
  const auto current = job_->stats();
  return current ? current->number("replicate_lag") : 0;
}

bool Pipeline::has_retry() const {
  if (!job_) return false;
  for (const Json& entry : job_->logs(100, "WARN")) {
    const Json* message = entry.is_object() ? entry.get_object().if_contains("message") : nullptr;
    if (message != nullptr && message->is_string() &&
        std::string_view(message->get_string()).find("[Auto Retry]") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void Pipeline::check(int count) const {
  const auto status_now = [&] { return job_ ? to_py_str(job_->status()) : std::string("None"); };
  const std::string status = status_now();
  if (status != "running" && status != "stop" && status != "complete") {
    log_file_warn("{}", "The status of this task is not in [running, stop, complete], unable to check data.");
    return;
  }
  for (int round = 0; round < count; ++round) {
    sleep_interruptibly(1);
    const Json reply = net::InspectApi().post(JsonObject{{"id", job_->id() ? Json(*job_->id()) : Json()}});
    const Json* data = reply.is_object() ? reply.get_object().if_contains("data") : nullptr;
    const auto value = [&](const char* key) {
      const Json* found = data != nullptr && data->is_object() ? data->get_object().if_contains(key) : nullptr;
      return found != nullptr ? to_py_str(*found) : std::string("0");
    };
    logger().log({LogValue::of("data check start, total is {}, ignore row number is {}, diff row number is {}, "
                               "diff table number is {}"),
                  LogValue::of(value("totals")), LogValue::of(value("ignore")), LogValue::of(value("diffRecords")),
                  LogValue::of(value("diffTables")), LogValue::of("info"), LogValue::of("info"), LogValue::of("warn"),
                  LogValue::of("warn")},
                 {});
    const std::string now = status_now();
    if (now == "stop" || now == "complete" || now == "error") return;
  }
}

bool Pipeline::wait_stats(const JsonObject& wanted, double seconds) const {
  if (!job_) return false;
  return wait_until(
      [&] {
        const auto current = job_->stats();
        // Fields a sample did not fill count as unequal.
        if (!current || !current->filled()) return false;
        for (const auto& entry : wanted) {
          if (!py_equals(current->get(entry.key()), entry.value())) return false;
        }
        return true;
      },
      1, seconds);
}

bool Pipeline::wait_initial_sync(double seconds) const {
  if (!job_) return false;
  const bool done = wait_until(
      [&] {
        const Json status = job_->status();
        const job::JobStats current = job_->stats().value_or(job::JobStats());
        const double tables = current.number("snapshot_table_total");
        const bool finished =
            (tables > 0 && tables == current.number("table_total")) || is_status_in(status, {"complete", "error"});
        if (finished && is_status_in(status, {"running"})) sleep_interruptibly(5);
        return finished;
      },
      5, seconds);
  if (!done) sleep_interruptibly(10);
  return done;
}

bool Pipeline::wait_cdc_delay(double seconds) const {
  if (!job_) return false;
  const auto inputs = [&] {
    const job::JobStats current = job_->stats().value_or(job::JobStats());
    return std::array<double, 3>{current.number("input_insert"), current.number("input_update"),
                                 current.number("input_delete")};
  };
  auto previous = inputs();
  // Each reading comes six seconds after the one before it.
  sleep_interruptibly(6);
  return wait_until(
      [&] {
        const auto now = inputs();
        if (now == previous) return true;
        previous = now;
        return false;
      },
      6, std::max(seconds - 6, 0.0));
}

bool Pipeline::wait_cdc_0(double seconds, int threshold) const {
  sleep_interruptibly(10);
  const auto deadline = clock::Steady::now() + clock::scaled(seconds);
  int zeros = 0;
  while (true) {
    if (clock::Steady::now() > deadline) return false;
    sleep_interruptibly(5);
    if (zeros >= threshold) return true;
    zeros = cdc_qps() == 0 ? zeros + 1 : 0;
  }
}

bool Pipeline::wait_delay(double delay, double seconds) const {
  return wait_until(
      [&] {
        const double first = replicate_lag();
        const double second = replicate_lag();
        return first < delay && second != 0;
      },
      5, seconds);
}

bool Pipeline::wait_oracle_cdc_started(double seconds) const {
  if (!job_) return false;
  const auto deadline = clock::Steady::now() + clock::scaled(seconds);
  while (true) {
    sleep_interruptibly(5);
    if (clock::Steady::now() > deadline) return false;
    if (!is_status_in(job_->status(), {"running"})) return false;
    for (const Json& entry : job_->logs(1000, "INFO")) {
      const Json* message = entry.is_object() ? entry.get_object().if_contains("message") : nullptr;
      if (message == nullptr || !message->is_string()) continue;
      const std::string_view text(message->get_string());
      if (text.find("incremental start succeed") != std::string_view::npos) return true;
      if (text.find("add log miner sql") != std::string_view::npos) {
        sleep_interruptibly(10);
        return true;
      }
    }
  }
}

void FlowRegistry::enter(const std::string& name, PipelinePtr flow) {
  const std::lock_guard lock(mutex_);
  flows_[name] = std::move(flow);
}

PipelinePtr FlowRegistry::find(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = flows_.find(name);
  return found == flows_.end() ? nullptr : found->second;
}

std::vector<std::pair<std::string, PipelinePtr>> FlowRegistry::all() const {
  const std::lock_guard lock(mutex_);
  return {flows_.begin(), flows_.end()};
}

FlowRegistry& flows() {
  static FlowRegistry registry;
  return registry;
}

}  // namespace brontel::pipeline

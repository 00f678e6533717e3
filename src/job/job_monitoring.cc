// The read-only side of the job handle: statistics and rates, milestones,
// logs, preview, the watch loop and the printed description.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "api/common_api.h"
#include "api/task_api.h"
#include "catalog/index_triple.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
#include "core/stop.h"
#include "core/waits.h"
#include "job/job.h"
#include "job/job_types.h"
#include "net/response.h"
#include "pipeline/relation_view.h"

namespace brontel::job {
namespace {

// Bounds fetch_measurement, which sleeps one second after each failed try, so five failures add
// about five seconds of pauses before it gives up.
constexpr int kMeasurementTries = 5;
constexpr int kFullQpsRounds = 5;
constexpr double kFullQpsPauseSeconds = 2;
constexpr std::int64_t kLogWindowMs = 360000000;  // 100 hours
const std::string kRule(120, '-');

// Takes only the first element of the sample array. A missing path, a value that is not an array,
// an empty array and a first element that is not an object all give nullopt, so callers have one
// case to handle. The error code overload of find_pointer reports a missing path through the null
// pointer tested below.
std::optional<JsonObject> first_sample(const Json& answer) {
  std::error_code missing;
  const Json* samples = answer.find_pointer("/totalData/data/samples/data", missing);
  if (samples == nullptr || !samples->is_array() || samples->get_array().empty() ||
      !samples->get_array()[0].is_object()) {
    return std::nullopt;
  }
  return samples->get_array()[0].get_object();
}

// Divides the elapsed time by the clock's scale: at a scale of 0.5, 2 measured seconds come out as
// 4.
double seconds_since(clock::Steady::time_point start) {
  return std::chrono::duration<double>(clock::Steady::now() - start).count() / clock::time_scale();
}

}  // namespace

// A job without an id gives null and sends no request. Callers therefore test is_object() before
// they read the record.
Json Job::fetch_record() const { return id_ ? api::TaskApi().get_task_by_id(*id_) : Json(nullptr); }

// Needs id_ to be set, as it is dereferenced unchecked. The callers here meet this by taking
// `record_id` from a record that fetch_record reads only when there is an id. After the last
// failed try the result is null, which first_sample turns into "no sample".
Json Job::fetch_measurement(const std::string& record_id) const {
  for (int attempt = 0; attempt < kMeasurementTries; ++attempt) {
    try {
      // The first answer that arrives without an exception is returned, whatever it holds. Only
      // exceptions cause another try.
      return api::TaskApi().get_task_measurement(*id_, record_id);
    } catch (const InputInterrupted&) {
      // Interruptions and fatal errors leave at once. Their handlers stand before the general one
      // so that they are not counted as failed tries and slept over.
      throw;
    } catch (const FatalError&) {
      throw;
    } catch (const std::exception&) {
      sleep_interruptibly(1);
    }
  }
  return nullptr;
}

// Has three outcomes: nullopt when there is no record or no `taskRecordId`, zeroed statistics with
// filled() false when the measurement holds no sample, and filled statistics otherwise. `quiet`
// silences only the closing status line; the warnings and the note about a missing sample still
// appear.
std::optional<JobStats> Job::stats(bool quiet) const {
  const Json record = fetch_record();
  if (!record.is_object()) {
    log_warn("failed to get job stats");
    return std::nullopt;
  }
  const auto record_id = catalog::field_text(record, "taskRecordId");
  if (!record_id) {
    // Looks for agents only when the pipeline still exists or a graph is held. The outcome changes
    // nothing but the warning, since nullopt is returned either way.
    if (!pipeline_.expired() || graph_) {
      try {
        const Json agents = api::AgentApi().get_running_agents();
        if (!agents.is_array() || agents.get_array().empty()) log_warn("No agent {}, skip stats", "Running");
      } catch (const InputInterrupted&) {
        throw;
      } catch (const FatalError&) {
        throw;
      } catch (const std::exception&) {
        // Only a hint: the statistics are absent either way.
      }
    }
    return std::nullopt;
  }
  const Json answer = fetch_measurement(*record_id);
  const std::optional<JsonObject> sample = first_sample(answer);
  if (!sample) console_write("the measurement answer holds no sample: " + to_py_literal(answer) + "\n");
  JobStats result = sample ? JobStats(*sample) : JobStats();
  if (!quiet) {
    log_info("Flow current status is: {}, qps is: {}, total rows: {}, delay is: {}ms",
             to_py_str(net::find_path(record, {"status"}) ? *net::find_path(record, {"status"}) : Json()),
             to_py_str(result.get("qps")), to_py_str(result.get("snapshot_row_total")),
             to_py_str(result.get("replicate_lag")));
  }
  return result;
}

// Copies just those listed keys that the record has, so an absent key stays absent in the text.
// `measurement` is the exception: it is written each time, as null when there is no run or no
// sample.
std::optional<std::string> Job::status_json() const {
  const Json record = fetch_record();
  if (!record.is_object()) {
    log_warn("failed to get job stats");
    return std::nullopt;
  }
  JsonObject document;
  for (const std::string_view key : {"id", "name", "status", "syncType", "taskRecordId"}) {
    if (const Json* value = record.get_object().if_contains(key)) document[key] = *value;
  }
  const auto record_id = catalog::field_text(record, "taskRecordId");
  const std::optional<JsonObject> sample = record_id ? first_sample(fetch_measurement(*record_id)) : std::nullopt;
  document["measurement"] = sample ? Json(*sample) : Json(nullptr);
  return to_json_text(document);
}

// Returns the whole record as text, unlike status_json. The warning names the job by its name,
// else by its id, else by an empty text.
std::optional<std::string> Job::record_json() const {
  const Json record = fetch_record();
  if (!record.is_object()) {
    log_warn("failed to get job {}", name_.value_or(id_.value_or("")));
    return std::nullopt;
  }
  return to_json_text(record);
}

// Makes up to five attempts to work out the rate of the full copy from its row count and times,
// pausing two seconds after each attempt without a positive result. If none succeeds, a sixth
// reading supplies the server's own average, and missing statistics then give 0.
std::int64_t Job::full_qps() const {
  for (int round = 0; round < kFullQpsRounds; ++round) {
    if (const auto current = stats()) {
      double done = current->number("snapshot_done_at");
      // Over, but its end not reported yet: it ends now.
      if (done == 0 && current->number("replicate_lag") > 0)
        done = static_cast<double>(clock::epoch_ms() / 1000 * 1000);
      // The times are in milliseconds, hence the factor 1000, and the added 1 keeps the span above
      // zero when start and end are equal. With 10000 rows, start 1000 and end 4999, the span is
      // 4000 and the rate 2500 rows a second. With no end and no lag, `done` stays 0, so a real
      // start time makes the rate negative and the round is passed over.
      const double rate =
          current->number("snapshot_row_total") / (done - current->number("snapshot_start_at") + 1) * 1000;
      // The test is made on the truncated value, so a rate of 0.8 counts as 0 and leads to another
      // round.
      if (static_cast<std::int64_t>(rate) > 0) return static_cast<std::int64_t>(rate);
    }
    sleep_interruptibly(kFullQpsPauseSeconds);
  }
  const auto last = stats();
  return last ? static_cast<std::int64_t>(last->number("output_qps_avg")) : 0;
}

// Prefers the output rate and falls back to the input rate when nothing is being written. Missing
// statistics give 0.
double Job::cdc_qps() const {
  const auto current = stats();
  if (!current) return 0;
  return current->number("output_qps") > 0 ? current->number("output_qps") : current->number("input_qps");
}

// The lag is in milliseconds. Missing statistics also read as 0, so a caller cannot tell them from
// a task without lag.
double Job::delay() const {
  const auto current = stats();
  return current ? current->number("replicate_lag") : 0;
}

// Waits for the lag to move, not merely to be low: a steady reading under the limit does not end
// the wait. `limit` is in seconds while the readings are in milliseconds. With a limit of 5 and
// readings of 9000, 7000 and 4000, the first is the baseline, 7000 is a change but exceeds 5000,
// and 4000 is returned.
double Job::wait_delay_change(double timeout, double interval, std::optional<double> limit) const {
  const auto start = clock::Steady::now();
  std::optional<double> previous;
  double reading = 0;
  const bool changed = wait_until(
      [&] {
        reading = delay();
        if (!previous) {
          previous = reading;
        } else if (reading != *previous) {
          if (!limit || reading <= *limit * 1000) return true;
          // A change that is still above the limit becomes the new baseline, so the next reading
          // is compared with the latest value and not with the first.
          previous = reading;
        }
        log_line(LogLevel::kInfo, false, "Wait delay change {} re-check after {} seconds", reading, interval);
        return false;
      },
      interval, timeout);
  if (changed) return reading;
  const std::string limit_text = limit ? to_py_str(Json(*limit * 1000)) : "None";
  log_line(LogLevel::kDebug, true, "time cost: {}, timeout: {}; actual delay: {}, limit: {}", seconds_since(start),
           timeout, reading, limit_text);
  throw TimedOut("Wait delay change timeout, current delay: " + to_py_str(Json(reading)) +
                 "ms, wait is: " + limit_text + "ms");
}

// A caller that already holds the record can pass it and save a request. Nullopt means there was
// no record, while kNone means a record without a `syncStatus`. A status outside the three
// accepted ones throws InvalidValue, and so does an unknown step text, through milestone_value_of.
std::optional<MilestoneStep> Job::get_milestone_step(const std::optional<Json>& record, bool quiet) const {
  const Json read = record ? *record : fetch_record();
  if (!read.is_object()) return std::nullopt;
  const Json* status = net::find_path(read, {"status"});
  const std::string status_text = status != nullptr ? to_py_str(*status) : "None";
  if (status_text != "running" && status_text != "scheduled" && status_text != "wait_run") {
    throw InvalidValue("Task status error: " + status_text);
  }
  const auto sync_status = catalog::field_text(read, "syncStatus");
  const MilestoneStep step = milestone_value_of(sync_status);
  if (!quiet) log_line(LogLevel::kInfo, false, "job milestone step is: {}", std::string(milestone_name(step)));
  return step;
}

void Job::wait_milestone_to_step(MilestoneStep step, double timeout, double interval) const {
  // Lives outside the check so that the timeout message can name the step seen last.
  std::optional<MilestoneStep> current;
  const bool reached = wait_until(
      [&] {
        current = get_milestone_step();
        // Only the exact step ends the wait; a later one does not count. An empty optional, from a
        // missing record, compares unequal to every step and the wait goes on.
        if (current == step) return true;
        log_line(LogLevel::kInfo, false, "Wait milestone {} to {}, re-check after {} seconds",
                 std::string(current ? milestone_value(*current).value_or("None") : "None"),
                 std::string(milestone_value(step).value_or("None")), interval);
        return false;
      },
      interval, timeout);
  if (!reached) {
    const std::string shown = current ? std::string(milestone_name(*current)) : "NONE";
    throw TimedOut("Wait task milestone step timeout, current milestone step: MilestoneStep." + shown);
  }
}

// Entries without an id are skipped, so the list can be shorter than `statuses`. A missing or
// non-array `statuses` gives an empty list.
std::vector<std::string> Job::get_sub_task_ids() const {
  std::vector<std::string> ids;
  const Json record = fetch_record();
  const Json* statuses = net::find_path(record, {"statuses"});
  if (statuses == nullptr || !statuses->is_array()) return ids;
  for (const Json& entry : statuses->get_array()) {
    if (const auto id = catalog::field_text(entry, "id")) ids.push_back(*id);
  }
  return ids;
}

namespace {

// The newest `limit` log entries of the task's run at `record`, newest first.
JsonArray recent_log_entries(const std::optional<std::string>& task_id, const Json& record, const Json& limit,
                             const Json& level) {
  // A record without a `taskRecordId` is asked for with an empty run id.
  const std::string record_id = catalog::field_text(record, "taskRecordId").value_or("");
  const std::int64_t now = clock::epoch_ms();
  const api::ValueOk answer =
      api::TaskApi().get_task_logs(level, limit, task_id.value_or(""), record_id, Json(now - kLogWindowMs), Json(now));
  // A failed request reads the same as a run with no entries. follow_logs relies on this to carry
  // on to its next look after a failure.
  if (!answer.ok) return JsonArray();
  const Json* items = net::find_path(answer.value, {"items"});
  return items != nullptr && items->is_array() ? items->get_array() : JsonArray();
}

// The statuses of a task that may still log.
bool still_running(const Json& record) {
  // This set is wider than the one get_milestone_step accepts, as it includes starting and
  // stopping tasks. A missing status counts as not running, which ends follow_logs.
  const Json* status = net::find_path(record, {"status"});
  return status != nullptr &&
         status_in(*status, {"running", "scheduled", "wait_start", "wait_run", "stopping", "scheduling"});
}

}  // namespace

// Prints the entries in the order received, newest first, whereas follow_logs prints the oldest
// first. `quiet` affects the printing only; the entries are returned in both cases.
JsonArray Job::logs(const Json& limit, const Json& level, bool quiet) const {
  const Json record = fetch_record();
  const JsonArray entries = recent_log_entries(id_, record, limit, level);
  if (!quiet) {
    for (const Json& entry : entries) console_write(to_py_literal(entry) + "\n");
  }
  return entries;
}

// Repeats a look at the newest entries and prints those not seen before, until the task no longer
// runs. If the first look gives c, b, a, it prints a, b, c; a second look of d, c, b then adds
// only d. The returned array holds the same entries in printed order.
JsonArray Job::follow_logs(const Json& limit, const Json& level, double interval) const {
  JsonArray printed;
  // What was printed, by entry id (or the whole entry when it has none).
  std::unordered_set<std::string> shown;
  constexpr int kPage = 500;  // entries looked at each time after the first, newest first
  for (bool first = true;; first = false) {
    // The status is read before the logs. When it says the task has ended, the logs fetched
    // afterwards still include what was written up to that end; the reverse order could lose the
    // last entries.
    const Json record = fetch_record();
    const bool running = still_running(record);
    const JsonArray entries = recent_log_entries(id_, record, first ? limit : Json(kPage), level);
    std::string lines;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      const std::string text = to_py_literal(*entry);
      // insert reports false for a key already in the set, which is how entries from overlapping
      // looks are dropped.
      if (!shown.insert(catalog::field_text(*entry, "id").value_or(text)).second) continue;
      lines += text + "\n";
      printed.push_back(*entry);
    }
    if (!lines.empty()) console_write(lines);
    // Tested after printing, so a task that had already ended still gets one full look.
    if (!running) return printed;
    sleep_interruptibly(interval);
  }
}

// Nullopt means there is no graph, an empty list that there are no usable edges. A node is a final
// target when nothing follows it or when the node after it is a table. For the edges s to p and p
// to t, with t a table, the result is p, t. A node that several edges enter is listed once for
// each of them.
std::optional<std::vector<std::string>> Job::find_final_target() const {
  if (!graph_) return std::nullopt;
  const Json envelope = graph_->to_dict();
  const Json* edges = net::find_path(envelope, {"edges"});
  const Json* nodes = net::find_path(envelope, {"nodes"});
  std::vector<std::string> targets;
  if (edges == nullptr || !edges->is_array()) return targets;
  // An unknown id gives an empty type, which does not match "table".
  const auto node_type = [&](const std::string& id) -> std::string {
    if (nodes == nullptr || !nodes->is_array()) return "";
    for (const Json& node : nodes->get_array()) {
      if (catalog::field_text(node, "id") == id) return catalog::field_text(node, "type").value_or("");
    }
    return "";
  };
  for (const Json& edge : edges->get_array()) {
    const auto target = catalog::field_text(edge, "target");
    if (!target) continue;
    std::optional<std::string> next;
    // Only the first edge leaving the target is considered, even if there are more.
    for (const Json& other : edges->get_array()) {
      if (catalog::field_text(other, "source") == target) {
        next = catalog::field_text(other, "target");
        break;
      }
    }
    if (!next || node_type(*next) == "table") targets.push_back(*target);
  }
  return targets;
}

// Writes the current id into job_ before sending it, which is why this method is not const. A
// failed request gives nullopt and a warning even when quiet; an answer without `nodeResult` gives
// an empty object.
std::optional<JsonObject> Job::preview(bool quiet) {
  const pipeline::NodePtr target = graph_ ? graph_->get_target_node() : nullptr;
  job_["id"] = id_ ? Json(*id_) : Json(nullptr);
  const auto start = clock::Steady::now();
  const api::ValueOk answer = api::TaskApi().task_preview(job_);
  if (!answer.ok) {
    log_warn("{}", "preview failed");
    return std::nullopt;
  }
  if (!quiet) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock::Steady::now() - start).count();
    log_info("preview view took {} ms", static_cast<long long>(elapsed));
  }
  const Json* results = net::find_path(answer.value, {"nodeResult"});
  const JsonObject node_results = results != nullptr && results->is_object() ? results->get_object() : JsonObject();
  if (!quiet) {
    // With a single result or a single node there is nothing to choose between, so the result is
    // printed without comparing ids. Otherwise only the target node's result is shown, and none if
    // the graph has no target.
    const bool print_all = node_results.size() == 1 || (graph_ && graph_->node_map().size() == 1);
    for (const auto& entry : node_results) {
      if (!print_all && (!target || entry.key() != target->id())) continue;
      const Json* data = net::find_path(entry.value(), {"data"});
      // Just the first row is printed, or an empty object when there are no rows. The caller still
      // receives the full results.
      const Json first =
          data != nullptr && data->is_array() && !data->get_array().empty() ? data->get_array()[0] : Json(JsonObject());
      console_write(to_json_text(first, 2) + "\n");
    }
  }
  return node_results;
}

void Job::wait(bool print_log, double seconds) const {
  // Watched on a terminal, the status also shows in place on the screen.
  LiveStatusLine live(print_log);
  // The first look comes a second after the call, then one a second.
  sleep_interruptibly(1);
  (void)wait_until(
      [&] {
        // A task that has not run yet has no statistics: it shows zeros.
        const JobStats current = stats().value_or(JobStats());
        // The status is asked for separately from the statistics, so the two can come from
        // slightly different moments.
        const Json status = this->status();
        if (print_log) {
          log_line(
              LogLevel::kInfo, false,
              "job {} status: {}, qps: {}, total: {} input_stats: insert: {}, update: {}, delete: {} output_stats: "
              "insert: {}, update: {}, delete: {}",
              name_.value_or("None"), to_py_str(status), to_py_str(current.get("qps")), to_py_str(current.get("total")),
              to_py_str(current.get("input_insert")), to_py_str(current.get("input_update")),
              to_py_str(current.get("input_delete")), to_py_str(current.get("output_insert")),
              to_py_str(current.get("output_update")), to_py_str(current.get("output_Delete")));
          live.show(current.watch_line(name_.value_or("None"), status));
        }
        const std::string text = to_py_str(status);
        // Any other status ends the wait, including paused and wait_run.
        return text != "running" && text != "edit" && text != "scheduled";
      },
      1, std::max(seconds - 1, 0.0));
}

// Works from the job_ document held in memory and sends no request of its own. Types other than
// migrate and sync are logged and not described.
void Job::desc() const {
  const Json* sync_type = job_.if_contains("syncType");
  const std::string type = sync_type != nullptr ? to_py_str(*sync_type) : "None";
  if (type != "migrate" && type != "sync") {
    log_file_warn("syncType {} not support in this version", type);
    return;
  }
  const auto field = [](const Json& object, std::string_view key) { return net::value_at(object, {key}); };
  logger().emit(LogLevel::kNotice, {LogValue::of("{}"), LogValue::of(kRule)}, {}, true);
  const Json head = JsonObject{{"name", field(Json(job_), "name")},
                               {"syncType", field(Json(job_), "syncType")},
                               {"createTime", field(Json(job_), "createTime")}};
  console_write(to_json_text(head, 4) + "\n");
  const Json dag = field(Json(job_), "dag");
  pipeline::RelationGraph graph;
  std::vector<pipeline::RelationNodePtr> described;
  static constexpr const char* kMigrateKeys[] = {"tableNames", "syncObjects", "writeStrategy"};
  static constexpr const char* kSyncKeys[] = {
      "processorThreadNum", "script",      "updateConditionFields", "expression", "joinType",   "joinExpressions",
      "leftNodeId",         "rightNodeId", "mergeProperties",       "scripts",    "operations", "deleteAllFields"};
  const Json* nodes = net::find_path(dag, {"nodes"});
  // The conditional yields an array by value, so the loop walks a copy that lives until the loop
  // ends.
  for (const Json& node : nodes != nullptr && nodes->is_array() ? nodes->get_array() : JsonArray()) {
    // The entries from `cdcConcurrent` on are fixed values and are not read from the node. Neither
    // key list below names them, so copy_keys does not replace them.
    JsonObject description{{"id", field(node, "id")},        {"name", field(node, "name")},
                           {"type", field(node, "type")},    {"databaseType", field(node, "databaseType")},
                           {"cdcConcurrent", true},          {"cdcConcurrentWriteNum", 8},
                           {"increaseReadSize", 1},          {"initialConcurrent", true},
                           {"initialConcurrentWriteNum", 8}, {"writeBatchSize", 100}};
    // Takes the key array by reference to its own type, because the two lists differ in length.
    // Keys that are absent, or whose value py_truthy rejects, are left out of the description.
    const auto copy_keys = [&](const auto& keys) {
      for (const char* key : keys) {
        const Json* value = net::find_path(node, {key});
        if (value != nullptr && py_truthy(*value)) description[key] = *value;
      }
    };
    if (type == "migrate") {
      copy_keys(kMigrateKeys);
    } else {
      copy_keys(kSyncKeys);
    }
    const std::string id = to_py_str(field(node, "id"));
    auto vertex = std::make_shared<pipeline::RelationNode>(id, to_py_str(field(node, "name")), description);
    // A later node of the same id replaces the description in its place.
    const auto same = std::find_if(described.begin(), described.end(),
                                   [&](const pipeline::RelationNodePtr& known) { return known->node_id == id; });
    if (same != described.end()) {
      *same = vertex;
    } else {
      described.push_back(vertex);
    }
    graph.addVertex(vertex);
  }
  const Json* edges = net::find_path(dag, {"edges"});
  for (const Json& edge : edges != nullptr && edges->is_array() ? edges->get_array() : JsonArray()) {
    graph.addEdgeById(to_py_str(field(edge, "source")), to_py_str(field(edge, "target")));
  }
  logger().emit(LogLevel::kNotice, {LogValue::of("{}"), LogValue::of(kRule)}, {}, true);
  for (const auto& vertex : described) {
    logger().emit(LogLevel::kNotice, {LogValue::of("{}"), LogValue::of(kRule)}, {}, true);
    console_write(to_json_text(vertex->config, 4) + "\n");
  }
}

}  // namespace brontel::job

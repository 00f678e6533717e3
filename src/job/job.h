#pragma once
// The handle on one task of the server: it builds the task document from a
// pipeline's graph and settings, creates, updates and confirms it, and
// starts, stops, resets, deletes, copies and renames the task.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/object_guard.h"
#include "job/job_stats.h"
#include "job/job_types.h"
#include "pipeline/dag.h"
#include "pipeline/nodes/source.h"

namespace brontel::job {

// What a job asks of the pipeline it serves; the pipeline owns its job.
class JobPipeline {
 public:
  virtual ~JobPipeline() = default;
  virtual std::shared_ptr<pipeline::Dag> graph() const = 0;
  // The sink that write_to set, or null.
  virtual pipeline::NodePtr target() const = 0;
  virtual std::vector<std::shared_ptr<pipeline::Source>> sources() const = 0;
};

class Job {
 public:
  // Bound to a stored task when `id` (24 characters, or a number, short id
  // or name the catalogue resolves) or a `name` the catalogue knows names
  // one; otherwise a new job for `dag` (or the pipeline's graph).
  explicit Job(const std::optional<std::string>& name = std::nullopt,
               const std::optional<std::string>& id = std::nullopt, std::shared_ptr<pipeline::Dag> dag = nullptr,
               std::weak_ptr<JobPipeline> pipeline = {});

  // One bound job per task of the server's task list.
  static std::vector<Job> list();

  // Calls from several threads are made one at a time under this guard,
  // shared with the pipeline the job serves.
  const ObjectGuard& guard() const { return guard_; }
  void share_guard(const ObjectGuard& guard) { guard_ = guard; }

  const std::optional<std::string>& id() const { return id_; }
  const std::optional<std::string>& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // The task document: the last one the server returned, or the one built.
  const JsonObject& document() const { return job_; }
  JsonObject& setting() { return setting_; }
  const std::shared_ptr<pipeline::Dag>& graph() const { return graph_; }
  void set_graph(std::shared_ptr<pipeline::Dag> graph) { graph_ = std::move(graph); }
  void set_pipeline(std::weak_ptr<JobPipeline> pipeline) { pipeline_ = std::move(pipeline); }
  // A bound job's stored DAG envelope (null for a new job).
  const Json& stored_dag() const;
  // The graph to send replaces the stored one on purpose (the flow was
  // declared again): saving may drop the stored nodes.
  void replace_stored_graph() { stored_graph_replaced_ = true; }
  const std::optional<std::string>& job_type() const { return job_type_; }
  std::optional<Json>& validate_config() { return validate_config_; }

  bool save();
  bool start(bool quiet = true);
  bool stop(double seconds = 60, bool sync = true, bool quiet = true, bool force = false);
  bool reset(bool quiet = true);
  // Null when refused (a running or scheduled task).
  std::optional<bool> delete_task(bool quiet = true);
  // The copy's job, or none on failure.
  std::optional<Job> copy(bool quiet = false);
  void rename(const std::optional<std::string>& new_name);
  void config(const JsonObject& config);
  // The status text, or null (and a warning) when the record cannot be read.
  Json status(const std::optional<Json>& record = std::nullopt, bool quiet = true) const;
  // The relation list, or false without an id.
  Json relations() const;
  std::optional<std::string> heartbeat_id() const;
  std::optional<std::string> log_cache_id() const;
  // Raises InvalidValue without a heartbeat task, TimedOut after `timeout`.
  void wait_heartbeat_to_status(const std::string& status = "running", double timeout = 30, double interval = 1) const;

  // Monitoring. None for a task that has not run (or cannot be read).
  std::optional<JobStats> stats(bool quiet = true) const;
  // One JSON document: the task's id, name, status, sync type and run id
  // as the server names them, and its run's measurement sample under
  // "measurement" (null before a run). None, with a warning, when the
  // record cannot be read.
  std::optional<std::string> status_json() const;
  // The task's record as the server has it now, as JSON text; none, with
  // a warning, when it cannot be read.
  std::optional<std::string> record_json() const;
  std::int64_t full_qps() const;
  double cdc_qps() const;
  double delay() const;
  // The new lag (ms); TimedOut after `timeout`. `limit` in seconds.
  double wait_delay_change(double timeout = 30, double interval = 1, std::optional<double> limit = std::nullopt) const;
  // None when the record cannot be read; InvalidValue for a task not running.
  std::optional<MilestoneStep> get_milestone_step(const std::optional<Json>& record = std::nullopt,
                                                  bool quiet = true) const;
  void wait_milestone_to_step(MilestoneStep step = MilestoneStep::kCdc, double timeout = 30, double interval = 2) const;
  std::vector<std::string> get_sub_task_ids() const;
  // The log entries (an empty list when the request fails); printed unless quiet.
  JsonArray logs(const Json& limit = 100, const Json& level = "info", bool quiet = true) const;
  // Prints the run's last `limit` log lines, then the lines as they come,
  // oldest first and each once, looking again every `interval` seconds,
  // until the task no longer runs (after a last look) or a stop is asked
  // for (InputInterrupted). Returns the entries printed.
  JsonArray follow_logs(const Json& limit = 100, const Json& level = "info", double interval = 2) const;
  std::optional<std::vector<std::string>> find_final_target() const;
  std::optional<JsonObject> preview(bool quiet = true);
  void wait(bool print_log = false, double seconds = 600) const;
  void monitor(double seconds = 30) const { wait(true, seconds); }
  void desc() const;

 private:
  void load(const std::string& id);
  Json status_text() const;
  // The task's record from the server; null without an id.
  Json fetch_record() const;
  // The measurement of run `record_id`, asked for a few times; null when
  // every try failed.
  Json fetch_measurement(const std::string& record_id) const;
  std::optional<std::string> relation_id(std::string_view type) const;
  Json current_envelope() const;
  // How many nodes of the stored graph the graph to send lacks.
  std::size_t stored_nodes_missing() const;
  // The task's document around `envelope`, the graph to send.
  JsonObject build_document(std::int64_t edit_version, const Json& envelope) const;
  void discover_file_schema(JsonObject& document, const pipeline::Source& source) const;

  ObjectGuard guard_;
  std::optional<std::string> id_;
  std::optional<std::string> name_;
  JsonObject job_;
  JsonObject setting_;
  std::shared_ptr<pipeline::Dag> graph_;
  std::optional<std::string> job_type_;
  std::optional<Json> validate_config_;
  std::weak_ptr<JobPipeline> pipeline_;
  bool confirmed_ = false;
  bool stored_graph_replaced_ = false;
};

}  // namespace brontel::job

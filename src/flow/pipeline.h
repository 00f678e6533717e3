#pragma once
// The flow builder: a pipeline owns one task graph; each builder call adds
// a node, links it from the current stage and returns the same pipeline,
// so that calls chain. Saving and starting go through the pipeline's job.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "job/job.h"
#include "pipeline/dag.h"
#include "pipeline/nodes/sink.h"
#include "pipeline/nodes/source.h"

namespace brontel::pipeline {

// SourceNotExistError and SinkTableNumberError of scripts.
struct SourceNotExist : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct SinkTableNumber : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What read_from and write_to are given: a connection variable (its
// connection's name), a "connection" or "connection.table" text, or a node.
struct Endpoint {
  enum class Kind { kVariable, kText, kNode } kind = Kind::kText;
  std::string text;
  NodePtr node;
};

class Pipeline : public job::JobPipeline, public std::enable_shared_from_this<Pipeline> {
 public:
  enum class Kind { kPipeline, kFlow, kMView };

  // A Flow enters the flow registry under its name. A pipeline whose name
  // (or id) names a stored task is bound to it.
  static std::shared_ptr<Pipeline> create(Kind kind, std::optional<std::string> name,
                                          std::optional<std::string> mode, std::optional<std::string> id);

  Kind kind() const { return kind_; }
  std::string class_name() const;
  const std::string& name() const { return name_; }
  const std::optional<std::string>& id() const { return id_; }
  const std::shared_ptr<Dag>& dag() const { return dag_; }
  const NodePtr& stage() const { return stage_; }
  const std::shared_ptr<job::Job>& job() const { return job_; }
  const std::vector<std::shared_ptr<Source>>& source_nodes() const { return sources_; }
  const std::vector<std::shared_ptr<Sink>>& sink_nodes() const { return sinks_; }
  const std::vector<NodePtr>& lines() const { return lines_; }
  const std::shared_ptr<Sink>& target_node() const { return target_; }
  const std::optional<Json>& validate_config() const { return validate_config_; }
  const std::vector<JsonArray>& command() const { return command_; }
  const std::vector<std::string>& depends_on() const { return depends_on_; }
  const std::optional<std::string>& condition() const { return if_condition_; }

  // job::JobPipeline
  std::shared_ptr<Dag> graph() const override { return dag_; }
  NodePtr target() const override { return target_; }
  std::vector<std::shared_ptr<Source>> sources() const override { return sources_; }

  void read_from(const Endpoint& source, const JsonObject& setting = {}, const std::optional<std::string>& query = {},
                 const std::optional<std::string>& filter = {}, bool quiet = false);
  void write_to(const Endpoint& sink, const std::optional<Json>& pk = std::nullopt);
  void materialize(const std::string& view_name);
  void set_mode(std::optional<std::string> job_type);
  // False (and a log-file warning) when `config` is not an object;
  // RuleViolation when a setting breaks the job rules.
  bool config(const Json& config, bool keep_extra = true);
  void full_sync() { config(JsonObject{{"type", "initial_sync"}}); }
  void include_cdc() { config(JsonObject{{"type", "initial_sync+cdc"}}); }
  void only_cdc(const std::optional<Json>& start_time);
  void circle_sync() { config(JsonObject{{"doubleActive", true}}); }
  std::string sync_type() const;
  // `start_time` in milliseconds since the epoch; none or 0 for "now".
  void config_cdc_start_time(const std::optional<Json>& start_time);
  void enable_share_cdc() { config(JsonObject{{"shareCdcEnable", true}}); }
  void skip_error_event_by_limit(const Json& size);
  void accurate_delay();
  void depend(const std::vector<std::string>& flows);
  void set_condition(std::string condition) { if_condition_ = std::move(condition); }
  std::string show() const;

  // Run control.
  void save();
  // False when the task did not reach "running" within 60 seconds.
  bool start();
  void stop(bool force = false);
  Json reset();
  void delete_pipeline();
  // The status text; none without a job (the caller answers the pipeline).
  std::optional<Json> status() const;
  std::shared_ptr<Pipeline> copy();
  // True when the status came; false on "error" not asked for, or after `seconds`.
  bool wait_status(const std::vector<std::string>& statuses, double seconds = 30) const;

  // Statistics shortcuts; without a job they answer as noted.
  std::optional<job::JobStats> metrics() const;  // none
  bool monitor(double seconds = 30) const;       // false: no job
  std::int64_t full_qps() const;                 // 0
  std::int64_t cdc_qps() const;                  // 0
  double replicate_lag() const;                  // -1 and a log-file warning
  bool has_retry() const;
  void check(int count = 10) const;
  // Every named statistic the latest sample filled equals its wanted value.
  bool wait_stats(const JsonObject& wanted, double seconds = 30) const;
  bool wait_initial_sync(double seconds = 300) const;
  // True when the input counts stopped changing.
  bool wait_cdc_delay(double seconds = 30) const;
  bool wait_cdc_0(double seconds = 100, int threshold = 20) const;
  bool wait_delay(double delay = 10000, double seconds = 120) const;
  bool wait_oracle_cdc_started(double seconds = 1800) const;

  // The filter text of read_from as the server's conditions, and back.
  static std::optional<JsonArray> filter_to_conditions(const std::optional<std::string>& filter);
  static std::string conditions_to_filter(const JsonArray& conditions);

  // Use create(), which also binds and registers.
  Pipeline(Kind kind, std::string name, std::optional<std::string> mode);

 private:
  void rebase(NodePtr stage);
  std::shared_ptr<job::Job> make_job();
  void print_recent_logs() const;

  Kind kind_;
  std::string name_;
  std::optional<std::string> id_;
  std::shared_ptr<Dag> dag_;
  NodePtr stage_;
  std::shared_ptr<job::Job> job_;
  std::vector<std::shared_ptr<Source>> sources_;
  std::vector<std::shared_ptr<Sink>> sinks_;
  std::vector<NodePtr> lines_;
  std::shared_ptr<Sink> target_;
  std::optional<Json> validate_config_;
  std::vector<JsonArray> command_;
  std::vector<std::string> depends_on_;
  std::optional<std::string> if_condition_;
};

using PipelinePtr = std::shared_ptr<Pipeline>;

// The classes scripts see: a Flow defaults to "sync" and registers itself,
// an MView starts without a job type.
struct Flow final : Pipeline {
  using Pipeline::Pipeline;
};
struct MView final : Pipeline {
  using Pipeline::Pipeline;
};

// The flows made in this process, by name (a later flow replaces an earlier one).
class FlowRegistry {
 public:
  void enter(const std::string& name, PipelinePtr flow);
  PipelinePtr find(const std::string& name) const;
  std::vector<std::pair<std::string, PipelinePtr>> all() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PipelinePtr> flows_;
};

FlowRegistry& flows();

}  // namespace brontel::pipeline

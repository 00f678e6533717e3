#pragma once
// The flow builder: a pipeline owns one task graph; each builder call adds
// a node, links it from the current stage and returns the same pipeline,
// so that calls chain. A pipeline whose name names a stored task is
// rebuilt from it. Saving and starting go through the pipeline's job.
//
// The class's members live in several units, one concern each:
// pipeline.cc (construction, endpoints, task settings, show), stages.cc
// (processing stages), lookup.cc (lookup and merge), reconstruction.cc
// (rebuilding from a stored task), run_control.cc (save, start, waits).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/object_guard.h"
#include "core/read_memo.h"
#include "job/job.h"
#include "pipeline/dag.h"
#include "pipeline/nodes/merge.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/nodes/sink.h"
#include "pipeline/nodes/source.h"

namespace brontel::flow {

using pipeline::Dag;
using pipeline::Merge;
using pipeline::MergeNode;
using pipeline::NodePtr;
using pipeline::Sink;
using pipeline::Source;

// What read_from, write_to, union and lookup are given: a connection
// variable (its connection's name), a "connection" or "connection.table"
// text, or a node.
struct Endpoint {
  enum class Kind { kVariable, kText, kNode } kind = Kind::kText;
  std::string text;
  NodePtr node;
};

class Pipeline;
using PipelinePtr = std::shared_ptr<Pipeline>;

class Pipeline : public job::JobPipeline, public std::enable_shared_from_this<Pipeline> {
 public:
  enum class Kind { kPipeline, kFlow, kMView };

  // A Flow enters the flow registry under its name. A pipeline whose name
  // (or id) names a stored task is bound to it and rebuilt from it;
  // InvalidValue when the task holds a node kind that cannot be rebuilt.
  static PipelinePtr create(Kind kind, std::optional<std::string> name, std::optional<std::string> mode,
                            std::optional<std::string> id);

  // Calls from several threads are made one at a time under this guard,
  // which the pipeline's job and the pipelines its lookups make share.
  const ObjectGuard& guard() const { return guard_; }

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
  const std::shared_ptr<Merge>& merge_node() const { return merge_node_; }
  const NodePtr& union_node() const { return union_node_; }
  bool join_value_change() const { return join_value_change_; }
  const std::optional<std::string>& job_type() const { return dag_->job_type; }

  // job::JobPipeline
  std::shared_ptr<Dag> graph() const override { return dag_; }
  NodePtr target() const override { return target_; }
  std::vector<std::shared_ptr<Source>> sources() const override { return sources_; }

  // --- endpoints and task settings (pipeline.cc)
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
  // "Flow(name).read_from(...)...": the command list as calls. An entry
  // of a node no stage call makes is a comment line of its own.
  std::string show() const;

  // --- processing stages (stages.cc). Stages a migrate pipeline refuses
  // leave it unchanged (a log-file warning says why).
  void filter(const std::string& query, const std::string& filter_type, const std::string& name);
  void row_filter(const std::string& expression, const std::string& row_filter_type);
  void exclude_type(const Json& type_name);
  void rename_fields(const Json& config, const std::string& name);
  // ValueError "source node not found" without a source read so far.
  void type_adjust(const Json& converts, const std::string& table, const std::string& name);
  void filter_columns(const Json& fields, const std::string& filter_type, const std::string& name);
  void value_map(const std::string& field, const std::string& value);
  void rename(const std::string& ori, const std::string& new_name);
  void rename_table(const std::string& prefix, const std::string& suffix, const Json& config);
  void adjust_time(const Json& add_hours, const Json& data_types, const std::string& name);
  void add_time_field(const std::string& field);
  // A script: JavaScript text (or the content of the ".js" file it names),
  // with `pk` fields declared as keys.
  void js(std::string script, std::string declare_script, const std::string& language, const std::string& name,
          const Json& pk);
  // A Python function's body (the binding reads its source).
  void py_function(const std::string& code, std::string declare_script, const Json& pk);
  // Fields added by a generated script: `fields` is [[name, type word(, expression)], ...].
  void add_fields(const Json& fields);
  void flat_unwind(const Json& path, const std::string& index_name, const std::string& array_elem,
                   const std::string& joiner, bool keep_null);
  void embedded_unwind(const Json& path, const std::string& index_name, bool keep_null);
  // Joins another source (or a given union node) into one union node.
  void union_with(const std::optional<Endpoint>& other, const std::string& name);

  // --- lookup and merge (lookup.cc)
  // `apply_keywords` runs the stage keywords on the child pipeline.
  void lookup(const Endpoint& source, const std::string& path, const std::string& type, const Json& array_keys,
              const std::optional<Json>& relation, const std::optional<std::string>& query,
              const std::function<void(Pipeline&)>& apply_keywords = {});
  // The child's entry placed in this pipeline's merge tree and the graph
  // wired; false (and a log-file warning) when refused.
  bool merge(const PipelinePtr& child, const std::optional<Json>& association, const std::string& merge_type,
             const std::string& target_path, bool is_array, const Json& array_keys);
  void enable_join_value_change() { join_value_change_ = true; }
  void recursive_update_parent(const PipelinePtr& child);
  // The lookup child pipeline cached for a key (tests and the shell).
  PipelinePtr lookup_child(const std::string& key) const;

  // --- run control (run_control.cc)
  // False (after one line saying why) when the task could not be saved.
  bool save();
  // False when the task was not saved, not started, or did not reach
  // "running" within 60 seconds.
  bool start();
  void stop(bool force = false);
  Json reset();
  void delete_pipeline();
  // The status text; none without a job (the caller answers the pipeline).
  std::optional<Json> status() const;
  PipelinePtr copy();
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
  // The verification the verify stage made last. It is made by the layer
  // above (verify/); the pipeline only keeps it.
  const std::shared_ptr<void>& verification() const { return verification_; }
  void keep_verification(std::shared_ptr<void> verification) { verification_ = std::move(verification); }

  // Use create(), which also binds, rebuilds and registers.
  Pipeline(Kind kind, std::string name, std::optional<std::string> mode);

 private:
  // The stage step every processing stage ends with: the node joins
  // `lines`, is linked from the current stage, its command entry is
  // recorded, and the pipeline is rebased on it.
  void add_stage_node(const NodePtr& node, const char* shell_line = nullptr);
  // Whether a migrate pipeline refuses the stage (then a log-file warning).
  bool refused_in_migrate(const char* refusal) const;
  void record(const pipeline::Node& node);
  void rebase(NodePtr stage);
  // A stored flow declared again from its source: the new chain replaces
  // the stored graph (the task stays bound), so that running a flow file
  // twice updates its flow instead of doubling it.
  void start_anew();
  // The source node of an endpoint; a text's node takes the pipeline's
  // job type when `take_job_type`.
  std::shared_ptr<Source> make_source(const Endpoint& endpoint, bool take_job_type = true) const;
  // Adds a checked source node: graph, sources, lines, command, rebase.
  void take_source(const std::shared_ptr<Source>& node, bool quiet);

  // Lookup and merge helpers.
  void wire_child(const PipelinePtr& child, const std::shared_ptr<Merge>& root);
  std::shared_ptr<Merge> entry_for(const Pipeline& owner, const Json& association,
                                   const std::string& merge_type, const std::string& target_path, bool is_array,
                                   const Json& array_keys) const;
  std::shared_ptr<MergeNode> parent_entry_by_association(const JsonArray& association) const;

  // Reconstruction.
  void rebuild_from(const std::shared_ptr<job::Job>& stored);
  void rebuild_stage(const JsonArray& stored_edges);
  void rebuild_merge_node();
  void rebuild_lookup_cache(const JsonObject& child, const std::shared_ptr<Merge>& root);
  void rebuild_command();
  void walk_to_sinks(const NodePtr& node, std::vector<NodePtr>& seen_path);
  void walk_merge_entry(const MergeNode& entry, bool is_head);
  // ["lookup", "conn.table", path=, relation=, type=, arrayKeys=, then
  // each processor of the child's chain in its lookup form].
  static JsonArray lookup_entry(const MergeNode& entry, const Source& source, const std::vector<NodePtr>& chain);

  // Run control.
  std::shared_ptr<job::Job> make_job();
  void print_recent_logs() const;

  ObjectGuard guard_;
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
  NodePtr union_node_;
  std::shared_ptr<Merge> merge_node_;
  bool join_value_change_ = false;
  std::shared_ptr<void> verification_;
  // Rebuilt from a stored task, and no stage added since.
  bool as_stored_ = false;
  std::map<std::string, PipelinePtr> lookup_cache_;
  std::map<std::string, PipelinePtr> lookup_path_cache_;
  std::vector<std::shared_ptr<Source>> merge_node_children_;
  std::map<const Pipeline*, PipelinePtr> parent_cache_;
};

// Scan mode, while a project runs its flow files to learn their flows:
// nothing reaches the server. Saving and starting do nothing, reading a
// table does not ask whether it exists, and the records that nodes are made
// from are read once each. One switch for the process.
bool in_scan_mode();
class ScanMode {
 public:
  ScanMode();
  ~ScanMode();
  ScanMode(const ScanMode&) = delete;
  ScanMode& operator=(const ScanMode&) = delete;

 private:
  bool previous_;
  ReadMemo memo_;
};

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

}  // namespace brontel::flow

#pragma once
// A verification task: the platform compares what a flow's source and
// target tables hold. The client builds the task from the flow's stored
// task, creates and starts it, waits for its result and deletes it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/object_guard.h"
#include "flow/pipeline.h"
#include "job/job.h"

namespace brontel::verify {

// The comparison methods the platform offers.
inline constexpr std::string_view kVerifyModes[] = {"row_count", "field", "jointField", "hash"};

// The names of the primary-key fields of `table_name` in that connection,
// in field order; empty when the table is not found.
std::vector<std::string> get_table_pk(const std::string& connection_id, const std::string& table_name);

// The verified tables and the nodes of a stored two-node task: the source
// is the node an edge leaves from (else the one that names its tables).
struct VerifiedSides {
  JsonObject source;
  JsonObject target;
  std::vector<std::string> tables;
  // A single-table flow may write to a table of another name.
  std::optional<std::string> target_table;
};
// None when the task does not have exactly two nodes.
std::optional<VerifiedSides> verified_sides(const JsonObject& task_document);

// The verification task document for the tables whose key `primary_key`
// finds (a table without one in the source is skipped with a file-only
// warning); `make_id` gives each table task's id.
using PrimaryKeyLookup = std::vector<std::string> (*)(const std::string& connection_id, const std::string& table);
JsonObject verification_document(const std::string& flow_id, const std::string& flow_name, const std::string& mode,
                                 const std::string& user_id, const VerifiedSides& sides,
                                 PrimaryKeyLookup primary_key = &get_table_pk);

class DataVerify {
 public:
  // InvalidValue for a job without a stored task or an unknown mode.
  DataVerify(std::weak_ptr<job::JobPipeline> pipeline, std::shared_ptr<job::Job> job, std::string flow_name,
             std::string mode = "row_count");

  // Calls from several threads are made one at a time under this guard.
  const ObjectGuard& guard() const { return guard_; }

  std::shared_ptr<job::JobPipeline> pipeline() const { return pipeline_.lock(); }
  const std::string& mode() const { return mode_; }
  const std::string& flow_id() const { return flow_id_; }
  const std::optional<std::string>& id() const { return id_; }

  // True when created, false when refused; none when the stored task does
  // not have exactly two nodes.
  std::optional<bool> save();
  bool start();
  bool wait_finish(double t = 100);
  // The latest result's status, or null.
  Json status() const;
  JsonArray result() const;
  std::optional<JsonObject> last_result() const;
  bool last_pass();
  bool is_pass() { return last_pass(); }
  bool delete_task();

 private:
  // False, with a message that says what to do, before the task is created.
  bool created(std::string_view operation) const;
  // The result records (none when the request fails), the latest first.
  JsonArray fetch_results() const;
  std::optional<JsonObject> latest_result() const;

  ObjectGuard guard_;
  std::weak_ptr<job::JobPipeline> pipeline_;
  std::shared_ptr<job::Job> job_;
  std::string flow_name_;
  std::string mode_;
  std::string flow_id_;
  std::optional<std::string> id_;
  // Why the last save created nothing, for the operations that need it.
  std::string not_created_because_;
  // The run of the latest result when this object last started a run
  // (empty: none): a record that was already there is an earlier run's.
  std::optional<std::string> run_before_start_;
};

// The verify stage of a pipeline: a verification of what the flow's task
// copied, created on the server and kept by the pipeline; none (after a
// warning saying what to do) before the flow has a task.
std::shared_ptr<DataVerify> verify_pipeline(const flow::PipelinePtr& pipeline, const std::string& mode);

}  // namespace brontel::verify

#pragma once
// Runs a project: its flows start on a pool of `parallelism` workers as
// soon as the events they depend on have occurred (or their start
// condition holds). A worker loads the flow's target schema, saves and
// starts the flow, and watches its task once a second, turning what it
// sees into events ("orders.start", "orders.initial_sync.end", ...) that
// release the flows waiting for them. The run ends when no flow runs and
// none waiting can be released any more; a summary names every flow's end.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/stop.h"
#include "core/thread_pool.h"
#include "project/boolean_parser.h"
#include "project/project.h"

namespace brontel::project {

// What one poll of a flow's task shows, as events. `started`: the flow's
// ".start" event has occurred already.
struct TaskView {
  std::string status;
  std::string type;
  std::string snapshot;  // the SNAPSHOT milestone's status
  std::string cdc;       // the CDC milestone's status
};
std::vector<std::string> events_of(const std::string& flow, const TaskView& view, bool started);

class ProjectScheduler {
 public:
  // Runs a copy of `project`, taken now (the caller holds its guard).
  explicit ProjectScheduler(const Project& project);

  // Runs the project to its end; true when every flow finished or reached
  // its change stream. A stop request (Ctrl-C) ends every worker's waits
  // and is raised here; so is a fatal error met on a worker.
  bool start();
  // The work item of one flow (by its place in the project).
  void execute_flow(std::size_t index);

  enum class Outcome { kWaiting, kQueued, kRunning, kFinished, kCdcStarted, kError, kGaveUp, kFailed, kStopped };
  // One flow's run, as the summary shows it.
  struct RunRecord {
    std::string name;
    std::optional<std::string> task_id;
    std::string status;  // the task's status at the last poll
    std::vector<std::string> events;
    Outcome outcome = Outcome::kWaiting;
    std::string note;  // why it failed or never started
  };
  std::vector<RunRecord> records() const;

 private:
  void queue_flows();
  void submit_ready(ThreadPool& pool);
  void run_flow_steps(std::size_t index);
  void load_target_schema(const flow::PipelinePtr& flow) const;
  std::optional<std::string> save_and_start(const flow::PipelinePtr& flow) const;
  void watch(std::size_t index, const std::string& task_id);
  void finish(std::size_t index, Outcome outcome, std::string note = "");
  // Records the event and releases the flows it completes.
  void send_event(const std::string& event);
  bool releasable(std::size_t index) const;
  std::string never_start_reason(std::size_t index) const;
  void report_progress(std::size_t& reported_done);
  bool report_end();

  const Project project_;
  const std::vector<ProjectFlow>& flows_;
  std::vector<ConditionPtr> conditions_;  // parsed, per flow (null without one)
  StopSource run_stop_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> run_queue_;
  std::vector<std::size_t> waiting_;
  std::unordered_map<std::string, bool> occurred_;
  std::vector<RunRecord> records_;
  std::size_t active_ = 0;   // submitted, not done
  std::size_t running_ = 0;  // on a worker, not done
  std::size_t done_ = 0;
  std::exception_ptr fatal_;
};

}  // namespace brontel::project

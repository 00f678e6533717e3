/*
 * Runs flows on a worker pool and lets the events of one flow release others. start() does the
 * submitting: it empties the run queue into the pool, then sleeps on changed_ until a worker has
 * queued or finished something. A worker loads the schema, starts the flow and polls its task;
 * send_event() records what the polls show and moves waiting flows to the run queue, and finish()
 * settles the outcome. mutex_ guards the queues, events, counters and the changing parts of the
 * records. One index stands for the same flow in flows_, conditions_ and records_.
 */
#include "project/scheduler.h"

#include <algorithm>
#include <utility>

#include "api/task_api.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/logger.h"
#include "core/thread_pool.h"
#include "core/waits.h"
#include "net/agent_channel.h"
#include "net/response.h"

namespace brontel::project {
namespace {

constexpr int kSchemaAttempts = 3;
constexpr double kSchemaRetrySeconds = 1;
constexpr double kPollSeconds = 1;
// The limits are compared with >, so 60 polls in edit pass and the 61st gives up, about a minute
// in at one poll a second.
constexpr int kEditPollLimit = 60;
constexpr int kStatusMissingLimit = 60;
constexpr int kAttrsMissingLimit = 5;

bool one_of(const std::string& value, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) { return value == word; });
}

// The text at `path` in a task record; empty when absent or not a text.
std::string text_at(const Json& record, std::initializer_list<std::string_view> path) {
  const Json* at = net::find_path(record, path);
  return at != nullptr && at->is_string() ? std::string(at->get_string()) : "";
}

const char* outcome_word(ProjectScheduler::Outcome outcome) {
  using Outcome = ProjectScheduler::Outcome;
  switch (outcome) {
    case Outcome::kFinished:
      return "finished";
    case Outcome::kCdcStarted:
      return "cdc started";
    case Outcome::kError:
      return "error";
    case Outcome::kGaveUp:
      return "given up";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kStopped:
      return "stopped";
    case Outcome::kWaiting:
    case Outcome::kQueued:
    case Outcome::kRunning:
      break;
  }
  return "never started";
}

bool succeeded(ProjectScheduler::Outcome outcome) {
  return outcome == ProjectScheduler::Outcome::kFinished || outcome == ProjectScheduler::Outcome::kCdcStarted;
}

}  // namespace

// Gives the events the poll implies, old ones included apart from .start; send_event() drops
// repeats. A running initial_sync+cdc task with both milestones at FINISH and `started` false
// gives .start, .initial_sync.start, .initial_sync.end, .cdc.start, .cdc.end and .end.
std::vector<std::string> events_of(const std::string& flow, const TaskView& view, bool started) {
  const bool snapshot_type = one_of(view.type, {"initial_sync", "initial_sync+cdc"});
  const bool cdc_type = one_of(view.type, {"cdc", "initial_sync+cdc"});
  const bool cdc_finished = cdc_type && view.cdc == "FINISH";
  std::vector<std::string> events;
  const auto add = [&](bool when, const char* suffix) {
    if (when) events.push_back(flow + suffix);
  };
  add(view.status == "running" && !started, ".start");
  // FINISH counts too, so a snapshot that ran its whole course between two polls still yields its
  // start event.
  add(snapshot_type && one_of(view.snapshot, {"RUNNING", "FINISH"}), ".initial_sync.start");
  add(snapshot_type && view.snapshot == "FINISH", ".initial_sync.end");
  add(cdc_finished && view.status == "running", ".cdc.start");
  add(cdc_finished, ".cdc.end");
  add(view.status == "complete" || cdc_finished, ".end");
  add(view.status == "error", ".error");
  return events;
}

// project_ has to stay declared before flows_, which is a reference into that copy.
ProjectScheduler::ProjectScheduler(const Project& project)
    : project_(project), flows_(project_.flows()), run_stop_(&process_stop_source()) {
  for (const ProjectFlow& entry : flows_) {
    ConditionPtr condition;
    // A condition known to be unparsable gets a null entry; queue_flows() keeps that flow out of
    // both lists, so the null is never mistaken for "no condition".
    if (entry.condition && entry.condition_error.empty()) condition = BooleanParser(*entry.condition).parse();
    conditions_.push_back(std::move(condition));
    records_.push_back({entry.flow->name(), std::nullopt, "", {}, Outcome::kWaiting, ""});
  }
}

std::vector<ProjectScheduler::RunRecord> ProjectScheduler::records() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

void ProjectScheduler::queue_flows() {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < flows_.size(); ++i) {
    const ProjectFlow& entry = flows_[i];
    if (!entry.condition_error.empty()) {
      // In neither list, the flow stays kWaiting, and report_end() names it with this note.
      records_[i].note = "its condition does not parse: " + entry.condition_error;
    } else if (entry.depends_on.empty() && !entry.condition) {
      run_queue_.push_back(i);
      records_[i].outcome = Outcome::kQueued;
    } else {
      waiting_.push_back(i);
    }
  }
}

bool ProjectScheduler::start() {
  log_info("Running project {}...", project_.name());
  const StopScope scope(current_stop_token().with(run_stop_));
  try {
    queue_flows();
    std::size_t reported_done = 0;
    {
      // The inner block ends the pool before report_end() runs. stop_at_end is declared after the
      // pool and so destroyed first: the stop request is out before the pool is torn down.
      ThreadPool pool(static_cast<std::size_t>(project_.parallelism()));
      // Ends every worker's waits when the run ends, however it ends.
      struct StopAtEnd {
        StopSource& source;
        ~StopAtEnd() { source.request_stop(); }
      } stop_at_end{run_stop_};
      for (;;) {
        submit_ready(pool);
        report_progress(reported_done);
        // Locked only now, because submit_ready() and report_progress() take the same
        // non-recursive mutex.
        std::unique_lock lock(mutex_);
        if (fatal_) std::rethrow_exception(fatal_);
        // active_ also counts flows the pool has accepted but not begun, so at zero no worker is
        // left to send an event.
        if (run_queue_.empty() && active_ == 0) break;  // nothing runs, nothing waiting can be released
        // The predicate compares state instead of trusting the signal, so a flow that finished
        // between the progress report and the lock is not missed.
        wait_for_change(lock, changed_, [&] { return fatal_ || !run_queue_.empty() || done_ != reported_done; });
      }
    }
    return report_end();
  } catch (const InputInterrupted&) {
    log_warn("Project {} interrupted: flows already started keep running (zib -d --stop stops them)",
             project_.name());
    throw;
  } catch (const std::exception& error) {
    log_error("Project {} failed: {}", project_.name(), error.what());
    throw;
  }
}

void ProjectScheduler::submit_ready(ThreadPool& pool) {
  std::vector<std::size_t> ready;
  {
    const std::lock_guard lock(mutex_);
    ready.assign(run_queue_.begin(), run_queue_.end());
    run_queue_.clear();
    for (const std::size_t index : ready) records_[index].outcome = Outcome::kRunning;  // handed to the pool
    // Counted before the submit: a quick worker could otherwise reach finish() first and take the
    // unsigned count below zero.
    active_ += ready.size();
  }
  for (const std::size_t index : ready) {
    log_info("Submitting flow {}...", records_[index].name);
    pool.submit([this, index] { execute_flow(index); });
  }
}

void ProjectScheduler::report_progress(std::size_t& reported_done) {
  std::size_t done = 0;
  std::size_t running = 0;
  std::size_t waiting = 0;
  {
    const std::lock_guard lock(mutex_);
    if (done_ == reported_done) return;
    reported_done = done = done_;
    running = running_;
    // active_ includes running_, so the difference is what sits in the pool without a worker: 2
    // waiting, 1 queued, 5 active and 3 running make 2 + 1 + 5 - 3 = 5.
    waiting = waiting_.size() + run_queue_.size() + active_ - running_;
  }
  log_info("{} of {} flows done, {} running, {} waiting", static_cast<long long>(done),
           static_cast<long long>(flows_.size()), static_cast<long long>(running), static_cast<long long>(waiting));
}

// Each normal return and each exception caught here passes through finish() once; a flow that
// missed it would keep active_ above zero and start() waiting for ever.
void ProjectScheduler::execute_flow(std::size_t index) {
  const std::string& name = records_[index].name;
  {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    run_flow_steps(index);
  } catch (const InputInterrupted&) {
    finish(index, Outcome::kStopped);
  } catch (const FatalError&) {
    {
      const std::lock_guard lock(mutex_);
      // Only the first fatal error is kept for start() to rethrow. It is stored before finish()
      // lowers active_, or start() could take the run for ended.
      if (!fatal_) fatal_ = std::current_exception();
    }
    finish(index, Outcome::kStopped);
  } catch (const std::exception& error) {
    log_warn("Flow {} execution failed", name);
    console_write(std::string(error.what()) + "\n");
    finish(index, Outcome::kFailed, error.what());
  }
}

void ProjectScheduler::finish(std::size_t index, Outcome outcome, std::string note) {
  {
    const std::lock_guard lock(mutex_);
    records_[index].outcome = outcome;
    records_[index].note = std::move(note);
    --active_;
    --running_;
    ++done_;
  }
  changed_.notify_all();
}

void ProjectScheduler::run_flow_steps(std::size_t index) {
  // A flow still queued in the pool when the run stopped does not begin.
  throw_if_stopped(current_stop_token());
  const flow::PipelinePtr& flow = flows_[index].flow;
  log_info("Loading schema for flow {}...", flow->name());
  load_target_schema(flow);
  log_info("Running flow {}...", flow->name());
  const std::optional<std::string> task_id = save_and_start(flow);
  if (!task_id) throw std::runtime_error("flow " + flow->name() + " has no task on the server: it was not saved");
  {
    const std::lock_guard lock(mutex_);
    records_[index].task_id = task_id;
  }
  watch(index, *task_id);
}

void ProjectScheduler::load_target_schema(const flow::PipelinePtr& flow) const {
  std::shared_ptr<pipeline::Sink> target;
  {
    // The guard covers just the lookup; the shared_ptr keeps the sink alive through the attempts
    // and pauses that follow.
    const auto held = flow->guard().hold();
    target = flow->target_node();
  }
  if (!target) return;
  for (int attempt = 1; attempt <= kSchemaAttempts; ++attempt) {
    try {
      target->load_schema();
      return;
    } catch (const net::AgentChannelClosed&) {
      // Only a closed channel is tried again, with two pauses in three attempts. After the last
      // one the flow is started all the same; another exception leaves for execute_flow() and ends
      // the flow there.
      if (attempt == kSchemaAttempts) {
        log_warn("Flow {} schema load failed, please check", flow->name());
        return;
      }
      sleep_interruptibly(kSchemaRetrySeconds);
    }
  }
}

std::optional<std::string> ProjectScheduler::save_and_start(const flow::PipelinePtr& flow) const {
  {
    const auto held = flow->guard().hold();
    if (!flow->job() || !flow->job()->id()) {
      flow->save();
      flow->start();
      return flow->job() ? flow->job()->id() : std::nullopt;
    }
  }
  // On the server already: run what the server holds.
  const flow::PipelinePtr stored = flow::Pipeline::create(flow::Pipeline::Kind::kFlow, flow->name(), "sync", std::nullopt);
  const auto held = stored->guard().hold();
  stored->start();
  return stored->job() ? stored->job()->id() : std::nullopt;
}

// Polls until finish() is called or an exception escapes; a task that keeps running without a
// deciding event is polled without limit.
void ProjectScheduler::watch(std::size_t index, const std::string& task_id) {
  const std::string name = records_[index].name;
  int edit_polls = 0;
  // Never reset, and shared by polls without status and polls without attrs: after 4 of the first
  // kind, the second of the other kind makes 6 > 5 and gives up.
  int missing_polls = 0;
  for (;;) {
    const Json record = api::TaskApi().get_task_by_id(task_id);
    if (!record.is_object()) throw std::runtime_error("the task of flow " + name + " cannot be read");
    const JsonObject& task = record.get_object();
    if (!task.contains("status")) {
      if (++missing_polls > kStatusMissingLimit) {
        log_error("Flow {} start timeout, please check", name);
        return finish(index, Outcome::kGaveUp, "its task showed no status");
      }
      sleep_interruptibly(kPollSeconds);
      continue;
    }
    TaskView view{text_at(record, {"status"}), text_at(record, {"type"}), "", ""};
    {
      const std::lock_guard lock(mutex_);
      records_[index].status = view.status;
    }
    if (view.status == "edit" && ++edit_polls > kEditPollLimit) {
      log_error("Flow {} start timeout or config error, please check", name);
      sleep_interruptibly(kPollSeconds);
      return finish(index, Outcome::kGaveUp, "its task stayed in edit");
    }
    if (!task.contains("attrs")) {
      if (++missing_polls > kAttrsMissingLimit) {
        log_error("Flow {} milestone not found, please check", name);
        return finish(index, Outcome::kGaveUp, "its task showed no milestones");
      }
      sleep_interruptibly(kPollSeconds);
      continue;
    }
    view.snapshot = text_at(record, {"attrs", "milestone", "SNAPSHOT", "status"});
    view.cdc = text_at(record, {"attrs", "milestone", "CDC", "status"});
    bool started = false;
    {
      const std::lock_guard lock(mutex_);
      started = occurred_.count(name + ".start") > 0;
    }
    const std::vector<std::string> events = events_of(name, view, started);
    // Sent before finish(), so that released flows are in the run queue before active_ drops. The
    // other way round, start() could find the queue empty and nothing active, and end the run too
    // early.
    for (const std::string& event : events) send_event(event);
    const bool cdc_started = std::find(events.begin(), events.end(), name + ".cdc.start") != events.end();
    if (view.status == "complete") {
      log_info("Flow {} finished", name);
      return finish(index, Outcome::kFinished);
    }
    if (cdc_started) {
      log_info("Flow {} cdc started", name);
      return finish(index, Outcome::kCdcStarted);
    }
    if (view.status == "error") {
      log_error("Flow {} error", name);
      return finish(index, Outcome::kError);
    }
    sleep_interruptibly(kPollSeconds);
  }
}

void ProjectScheduler::send_event(const std::string& event) {
  {
    const std::lock_guard lock(mutex_);
    // A repeated event stops here, which lets watch() send the same events at every poll.
    if (!occurred_.emplace(event, true).second) return;
    const std::string flow = flow_of_event(event);
    for (RunRecord& record : records_) {
      if (record.name == flow) record.events.push_back(event);
    }
    // Released flows join the run queue before they leave the waiting ones.
    std::vector<std::size_t> still_waiting;
    for (const std::size_t index : waiting_) {
      if (releasable(index)) {
        run_queue_.push_back(index);
        records_[index].outcome = Outcome::kQueued;
      } else {
        still_waiting.push_back(index);
      }
    }
    waiting_ = std::move(still_waiting);
  }
  changed_.notify_all();
}

// Needs mutex_ held by the caller. A condition replaces depends_on: when there is one, the list is
// not looked at. The question is asked only after a new event is recorded.
bool ProjectScheduler::releasable(std::size_t index) const {
  if (conditions_[index]) return BooleanParser::evaluate(*conditions_[index], occurred_);
  const auto& needed = flows_[index].depends_on;
  return std::all_of(needed.begin(), needed.end(), [&](const std::string& event) { return occurred_.count(event) > 0; });
}

std::string ProjectScheduler::never_start_reason(std::size_t index) const {
  const ProjectFlow& entry = flows_[index];
  if (!records_[index].note.empty()) return records_[index].note;
  if (entry.condition) return "its condition " + *entry.condition + " can no longer become true";
  std::string reason;
  for (const std::string& event : entry.depends_on) {
    if (occurred_.count(event)) continue;
    const std::string flow = flow_of_event(event);
    std::string why = flow + " never started";
    for (const RunRecord& record : records_) {
      if (record.name != flow) continue;
      if (record.outcome == Outcome::kError) why = flow + " ended in error";
      if (record.outcome == Outcome::kFailed) why = flow + " failed";
      if (record.outcome == Outcome::kGaveUp) why = flow + " was given up";
      if (record.outcome == Outcome::kStopped) why = flow + " was stopped";
      // For instance a task first seen as complete, which sends .end but no .start.
      if (succeeded(record.outcome)) why = flow + " ended without it";
    }
    reason += (reason.empty() ? "waits for " : ", ") + event + " (" + why + ")";
  }
  return reason;
}

bool ProjectScheduler::report_end() {
  std::vector<std::string> never;
  std::vector<RunRecord> records;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].outcome == Outcome::kWaiting || records_[i].outcome == Outcome::kQueued) {
        // Written back so that records() shows the reason after the run as well; the copy below
        // lets the logging go on without the lock.
        records_[i].note = never_start_reason(i);
        never.push_back(records_[i].name + ": " + records_[i].note);
      }
    }
    records = records_;
  }
  if (!never.empty()) {
    std::string line;
    for (const std::string& item : never) line += (line.empty() ? "" : "; ") + item;
    log_warn("Flows that can never start: {}", line);
  }
  std::size_t width = 0;
  for (const RunRecord& record : records) width = std::max(width, record.name.size());
  // Stays true for a project without flows.
  bool all_succeeded = true;
  log_info("Project {} finished", project_.name());
  for (const RunRecord& record : records) {
    all_succeeded = all_succeeded && succeeded(record.outcome);
    // Pads to the longest name plus two blanks: at width 6, "abc" gets 6 - 3 + 2 = 5.
    std::string line = "  " + record.name + std::string(width - record.name.size() + 2, ' ') + outcome_word(record.outcome);
    if (!record.note.empty() && !succeeded(record.outcome)) line += ": " + record.note;
    log_info("{}", line);
  }
  return all_succeeded;
}

}  // namespace brontel::project

/*
 * Ties a pipeline to its server task: saving or starting makes the job on first use, and the other
 * calls control it or poll its status, statistics and logs. A non-null job_ is how later calls
 * tell that there is a task to ask, so save() and start() drop a job they just made if it comes
 * back without an id. The waiting calls hand wait_until a condition, a poll interval and a limit
 * in seconds. Where a condition may also end the wait on failure, a separate flag keeps that apart
 * from success.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "core/clock.h"
#include "core/console.h"
#include "core/logger.h"
#include "core/py_literal.h"
#include "core/waits.h"
#include "flow/pipeline.h"
#include "net/api_resource.h"
#include "net/response.h"

namespace brontel::flow {
namespace {

constexpr double kStartWaitSeconds = 60;
constexpr double kStopRepeatSeconds = 0.1;
constexpr double kStatusPollSeconds = 1;


}  // namespace

// Hands the job a weak pointer to this pipeline, which owns the job in turn. weak_from_this()
// points somewhere only while a shared_ptr owns the pipeline.
std::shared_ptr<job::Job> Pipeline::make_job() {
  auto made = std::make_shared<job::Job>(name_, std::nullopt, dag_, weak_from_this());
  made->share_guard(guard_);
  made->validate_config() = validate_config_;
  made->set_pipeline(weak_from_this());
  made->set_graph(dag_);
  return made;
}

// With a bound job, the current settings and graph are handed over again before saving, so that
// edits made since the last save go along. In scan mode nothing is touched and the result is
// false.
bool Pipeline::save() {
  if (in_scan_mode()) return false;
  if (job_) {
    job_->set_pipeline(weak_from_this());
    job_->config(dag_->setting);
    job_->set_graph(dag_);
    return job_->save();
  }
  job_ = make_job();
  job_->config(dag_->setting);
  config(JsonObject());
  const bool saved = job_->save();
  id_ = job_->id();
  // A task the server never made leaves nothing to bind to: the next save
  // or start tries anew.
  if (!id_) job_.reset();
  return saved;
}

// Waits for the task to run only when this call made the job. A job that was already bound gets
// its start result returned at once, without polling.
bool Pipeline::start() {
  if (in_scan_mode()) return false;
  // Read before the job is made, because job_ is set in both cases afterwards.
  const bool had_job = static_cast<bool>(job_);
  if (!job_) {
    job_ = make_job();
    config(JsonObject());
  }
  job_->config(dag_->setting);
  const bool started = job_->start();
  if (!job_->id()) {
    // The save failed and said why; there is no task to wait for.
    job_.reset();
    return false;
  }
  id_ = job_->id();
  if (had_job) return started;
  if (!started) {
    log_file_warn("job {} start failed!", name_);
    print_recent_logs();
    return false;
  }
  // A short task may run and complete between two polls: it did start.
  if (!wait_status({"running", "complete"}, kStartWaitSeconds)) {
    log_file_warn("job {} start timeout!", name_);
    print_recent_logs();
    return false;
  }
  return true;
}

// The result of each stop call is dropped, so a caller that must know whether the task ended has
// to ask status().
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

// Returns a pipeline opened under the name the copied task was given, or null when there is no job
// or the copy yields no name.
PipelinePtr Pipeline::copy() {
  if (!job_) {
    log_warn("pipeline {} has no task to copy: save it first", name_);
    return nullptr;
  }
  const auto copied = job_->copy(true);
  if (!copied || !copied->name()) return nullptr;
  return create(Kind::kPipeline, *copied->name(), "migrate", std::nullopt);
}

// Gives up early when the task falls into "error", unless that is one of the statuses asked for.
// Waiting for {"running"} with the task in "error" ends at that poll with false; waiting for
// {"error"} returns true.
bool Pipeline::wait_status(const std::vector<std::string>& statuses, double seconds) const {
  if (!job_) return false;
  bool failed = false;
  const bool ended = wait_until(
      [&] {
        if (job::status_in(job_->status(), statuses)) return true;
        const Json again = job_->status();
        failed = again.is_string() && again.get_string() == "error" &&
                 std::find(statuses.begin(), statuses.end(), "error") == statuses.end();
        return failed;
      },
      kStatusPollSeconds, seconds);
  // An early end on "error" also makes wait_until report true, so it has to be taken out here.
  return ended && !failed;
}

// Needs a bound job, since job_ is used without a test; start() calls it only while it holds one.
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

// The cast drops any fraction, so a rate of 0.4 comes back as 0 and counts as a quiet reading in
// wait_cdc_0.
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
    const Json* message = net::find_path(entry, {"message"});
    if (message != nullptr && message->is_string() &&
        std::string_view(message->get_string()).find("[Auto Retry]") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void Pipeline::check(int count) const {
  // Without a job this yields "None", which the test below turns away, so the loop can use job_
  // directly.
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
    // Tested after the report, so a task that has already completed is still reported once, even
    // with a count of 10.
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
        // All wanted fields must match within the same sample. An empty `wanted` is met by the
        // first filled one.
        for (const auto& entry : wanted) {
          if (!py_equals(current->get(entry.key()), entry.value())) return false;
        }
        return true;
      },
      1, seconds);
}

// True means the initial sync is over, not that it went well: a task in "error" ends the wait as
// well.
bool Pipeline::wait_initial_sync(double seconds) const {
  if (!job_) return false;
  LiveStatusLine live;
  const bool done = wait_until(
      [&] {
        const Json status = job_->status();
        const job::JobStats current = job_->stats().value_or(job::JobStats());
        live.show(current.watch_line(name_, status));
        // With 8 of 8 tables done the sync is finished. With 0 of 0 it is not, as the totals may
        // not be known yet.
        const double tables = current.number("snapshot_table_total");
        const bool finished =
            (tables > 0 && tables == current.number("table_total")) || job::status_in(status, {"complete", "error"});
        if (finished && job::status_in(status, {"running"})) sleep_interruptibly(5);
        return finished;
      },
      5, seconds);
  live.finish();
  if (!done) sleep_interruptibly(10);
  return done;
}

// Takes the incremental input as drained when the insert, update and delete counters are all the
// same in two successive readings.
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
  // Six seconds are already spent, so a limit of 60 leaves 54, and one below 6 leaves 0 instead of
  // a negative limit.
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
  // `threshold` readings in a row without incremental events; each round
  // waits its interval before it reads.
  int zeros = 0;
  bool first = true;
  return wait_until(
      [&] {
        // With a threshold of 3, the first poll reads nothing, the next three can each add a zero,
        // and the fifth sees the count reached. One nonzero reading starts the count again.
        if (std::exchange(first, false)) return false;
        if (zeros >= threshold) return true;
        zeros = cdc_qps() == 0 ? zeros + 1 : 0;
        return false;
      },
      5, seconds);
}

bool Pipeline::wait_delay(double delay, double seconds) const {
  return wait_until(
      [&] {
        const double first = replicate_lag();
        const double second = replicate_lag();
        // A second reading of 0 keeps the wait going, because replicate_lag() also returns 0 when
        // there is no sample. With a delay of 5, readings of 3 and 3 end the wait; 3 and 0 do not.
        return first < delay && second != 0;
      },
      5, seconds);
}

bool Pipeline::wait_oracle_cdc_started(double seconds) const {
  if (!job_) return false;
  // Each round waits its interval, then gives up when the time is over or
  // the task no longer runs, then reads the logs.
  const auto deadline = clock::deadline_after(seconds);
  bool first = true;
  // The condition returns true both on success and on giving up, so only this flag tells the
  // caller which it was.
  bool seen = false;
  (void)wait_until(
      [&] {
        if (std::exchange(first, false)) return false;
        if (clock::Steady::now() > deadline || !job::status_in(job_->status(), {"running"})) return true;
        for (const Json& entry : job_->logs(1000, "INFO")) {
          const Json* message = net::find_path(entry, {"message"});
          if (message == nullptr || !message->is_string()) continue;
          const std::string_view text(message->get_string());
          if (text.find("incremental start succeed") != std::string_view::npos) return seen = true;
          if (text.find("add log miner sql") != std::string_view::npos) {
            sleep_interruptibly(10);
            return seen = true;
          }
        }
        return false;
      },
      5, kNoLimit);
  return seen;
}

}  // namespace brontel::flow

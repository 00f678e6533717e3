/*
 * Keeps a project as a directory of flow files plus a project file, and carries it between disk,
 * memory and a run. Loading scans the flow files through an installed runner and picks out the
 * flows the project file names, in that file's order; saving writes the same fields back. start()
 * checks the dependencies, copies the project into a scheduler and runs that copy without holding
 * the guard. The runner and the templates directory are shared by the whole process, and the
 * runner must be installed before a Project is built on an existing project file.
 */
#include "project/project.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "catalog/client_cache.h"
#include "catalog/listings.h"
#include "core/logger.h"
#include "core/text.h"
#include "core/waits.h"
#include "project/boolean_parser.h"
#include "project/scheduler.h"

namespace brontel::project {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProjectSuffix = ".project";
constexpr double kDeleteRecheckSeconds = 0.5;

// Guards the two values below. Readers copy a value under the lock and use the copy after
// releasing it, so a runner that takes long, or installs another, does not block on this mutex.
std::mutex hooks_mutex;
FlowFileRunner flow_file_runner;
std::string templates_directory;

// The path without its trailing separators.
std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/srv/shop/" gives "shop"; a path without a slash is returned whole.
std::string last_component(const std::string& path) {
  const std::string whole = trimmed(path);
  const auto slash = whole.rfind('/');
  return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

// The directory that holds the flow files.
fs::path project_directory(const std::string& path) {
  return path.ends_with(kProjectSuffix) ? fs::path(path).parent_path() : fs::path(trimmed(path));
}

// Why a condition cannot be used; empty when it parses.
std::string condition_fault(const std::string& condition) {
  // The constructor throws for bad tokens and parse() for bad grammar, so both belong inside the
  // try. An empty condition text is a fault too ("Empty expression"), unlike a condition that is
  // not set.
  try {
    BooleanParser(condition).parse();
    return "";
  } catch (const BooleanParserError& error) {
    return error.what();
  }
}

}  // namespace

void set_flow_file_runner(FlowFileRunner runner) {
  const std::lock_guard lock(hooks_mutex);
  flow_file_runner = std::move(runner);
}

void set_templates_directory(std::string directory) {
  const std::lock_guard lock(hooks_mutex);
  templates_directory = std::move(directory);
}

// "orders.cdc.start" gives "orders"; without a dot, find() returns npos and the whole text is
// kept.
std::string flow_of_event(const std::string& event) { return event.substr(0, event.find('.')); }

Project::Project(std::string path, std::string name, std::string description, std::string id, int parallelism)
    : path_(std::move(path)), name_(std::move(name)), description_(std::move(description)), id_(std::move(id)) {
  if (path_.empty()) throw ProjectError(name_.empty() ? "Project name and path cannot be empty" : "Project path cannot be empty");
  if (name_.empty()) name_ = last_component(path_);
  set_parallelism(parallelism);
  // An existing file wins over the arguments: load() replaces the name and description, while the
  // id and parallelism stay as passed.
  if (fs::exists(file_path())) load();
}

void Project::set_parallelism(int parallelism) {
  if (parallelism < 1) throw ProjectError("Project parallelism must be at least 1, not " + std::to_string(parallelism));
  parallelism_ = parallelism;
}

// "/srv/shop/" gives "/srv/shop/shop.project"; a path that already ends in the suffix is taken as
// the file itself.
std::string Project::file_path() const {
  if (path_.ends_with(kProjectSuffix)) return path_;
  return trimmed(path_) + "/" + last_component(path_) + kProjectSuffix;
}

bool Project::init() {
  const fs::path directory = project_directory(path_);
  std::string templates;
  {
    const std::lock_guard lock(hooks_mutex);
    templates = templates_directory;
  }
  // Checked before the directory is created, so this failure leaves nothing on disk.
  if (templates.empty()) throw ProjectError("the project templates are not installed");
  fs::create_directories(directory);
  const auto copy_missing = [](const fs::path& from, const fs::path& to) {
    if (!fs::exists(to)) fs::copy_file(from, to);
  };
  copy_missing(fs::path(templates) / "template.project", file_path());
  copy_missing(fs::path(templates) / "data_flows.py", directory / "data_flows.py");
  return true;
}

std::vector<std::string> Project::flow_files() const {
  std::vector<std::string> files;
  const fs::path directory = project_directory(path_);
  // With an error code the walk ends instead of throwing: a missing directory gives an empty list,
  // and a failed step keeps the files found so far.
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    const std::string bare = file.filename().string();
    if (!bare.ends_with(".py") || !it->is_regular_file()) continue;
    // Only the bare file name is compared, so excluding "a.py" drops it in every subdirectory, and
    // an entry with a directory in it matches nothing.
    if (std::find(exclude_.begin(), exclude_.end(), bare) != exclude_.end()) continue;
    files.push_back(file.string());
  }
  // Directory order is unspecified; sorting makes scans repeatable and settles which of two flows
  // with the same name load() keeps.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<flow::PipelinePtr> Project::scan(bool quiet) const {
  FlowFileRunner runner;
  {
    const std::lock_guard lock(hooks_mutex);
    runner = flow_file_runner;
  }
  if (!runner) throw ProjectError("flow files can only be scanned with the scripting package loaded");
  const std::vector<std::string> files = flow_files();
  if (!quiet) {
    log_info("Scanning all python scripts under {}", path_);
    log_info("{} Brontel scripts found, running in alphebetic order: ", static_cast<long long>(files.size()));
  }
  // Made absolute because a relative path such as "shop" has no parent to add below.
  const fs::path directory = fs::absolute(project_directory(path_));
  std::vector<std::string> import_dirs{directory.string()};
  if (directory.has_parent_path() && fs::is_directory(directory.parent_path())) {
    import_dirs.push_back(directory.parent_path().string());
  }
  // Lives until the function returns, so it covers all the runner calls below, including one that
  // throws.
  const flow::ScanMode scanning;
  std::vector<flow::PipelinePtr> found;
  for (const std::string& file : files) {
    if (!quiet) log_info("Scanning {}...", file);
    for (auto& flow : runner(file, import_dirs)) found.push_back(std::move(flow));
  }
  return found;
}

// Called only by the constructor, so an exception here means that no Project comes into being.
void Project::load() {
  const ProjectFile file = read_project_file(file_path());
  name_ = file.name;
  description_ = file.description;
  cron_ = file.cron;
  // Must be set before the scan, because flow_files() reads it.
  exclude_ = file.exclude;
  std::map<std::string, flow::PipelinePtr> scanned;
  for (auto& flow : scan(true)) scanned[flow->name()] = std::move(flow);  // the later one counts
  flows_.clear();
  for (const FlowEntry& entry : file.flows) {
    const auto found = scanned.find(entry.name);
    if (found == scanned.end()) {
      log_error("Flow {} not found in flows", "'" + entry.name + "'");
      throw ProjectError("Flow '" + entry.name + "' not found in flows");
    }
    // The project file's dependencies replace the flow's own, even when the list is empty;
    // add_flow() instead falls back to the flow's own.
    append(found->second, entry.depends_on, entry.condition);
  }
}

void Project::append(const flow::PipelinePtr& flow, std::vector<std::string> depends_on,
                     std::optional<std::string> condition) {
  ProjectFlow added{flow, std::move(depends_on), std::move(condition), ""};
  // A faulty condition is recorded and logged rather than thrown, so one bad condition does not
  // keep the rest of the project from loading.
  if (added.condition) {
    added.condition_error = condition_fault(*added.condition);
    if (!added.condition_error.empty()) {
      log_error("Flow {} will not start: its condition {} does not parse: {}", flow->name(), *added.condition,
                added.condition_error);
    }
  }
  flows_.push_back(std::move(added));
}

bool Project::has_flow(const std::string& name) const {
  return std::any_of(flows_.begin(), flows_.end(), [&](const ProjectFlow& entry) { return entry.flow->name() == name; });
}

std::vector<flow::PipelinePtr> Project::flow_objects() const {
  std::vector<flow::PipelinePtr> out;
  for (const ProjectFlow& entry : flows_) out.push_back(entry.flow);
  return out;
}

bool Project::add_flow(const flow::PipelinePtr& flow, const std::vector<std::string>& depended) {
  if (has_flow(flow->name())) {
    log_warn("Flow name {} already exists, skip", flow->name());
    return false;
  }
  // "orders.end" has two parts and "orders.cdc.start" three; a bare "orders" is refused. One bad
  // entry refuses the whole flow, before anything has been appended.
  for (const std::string& dependency : depended) {
    const std::size_t parts = split(dependency, ".").size();
    if (parts != 2 && parts != 3) {
      log_warn("Dependend flow {} is invalid, skip", dependency);
      return false;
    }
  }
  // Flows added this way have no start condition; only load() supplies one.
  append(flow, depended.empty() ? flow->depends_on() : depended, std::nullopt);
  return true;
}

bool Project::add_flow(const std::string& name, const std::vector<std::string>& depended) {
  if (has_flow(name)) {
    log_warn("Flow name {} already exists, skip", name);
    return false;
  }
  const flow::PipelinePtr flow = flow::Pipeline::create(flow::Pipeline::Kind::kFlow, name, "sync", std::nullopt);
  // A flow whose job has no id counts as absent from the server and is not added.
  if (!flow->job() || !flow->job()->id()) {
    log_warn("Flow {} not exist in remote, skip", name);
    return false;
  }
  return add_flow(flow, depended);
}

// Holds what is persisted: the id, the parallelism and the condition errors stay out, so changing
// only those does not make save() write.
ProjectFile Project::to_file() const {
  ProjectFile file{name_, description_, cron_, {}, exclude_};
  for (const ProjectFlow& entry : flows_) file.flows.push_back({entry.flow->name(), entry.depends_on, entry.condition});
  return file;
}

bool Project::save(bool quiet) {
  // Both checks run before the disk is touched, so an empty name or invalid cron leaves an
  // existing file as it was.
  check_name_not_null();
  check_cron_valid();
  const ProjectFile wanted = to_file();
  const std::string path = file_path();
  if (fs::exists(path)) {
    try {
      if (read_project_file(path) == wanted) return true;
    } catch (const ProjectError&) {
      // a file that cannot be read as a project file is replaced
    }
  }
  fs::create_directories(project_directory(path_));
  write_project_file(path, wanted);
  if (!quiet) log_info("Project {} saved in {}", name_, path);
  return true;
}

// The guard is taken twice and released in between, so that listing the jobs and `before` run
// without it. The flows may change in that gap, which is why the dependency check waits for the
// second block, where the copy is made under the same hold.
bool Project::start(const std::function<void()>& before, const std::function<void()>& after) {
  {
    const auto held = guard_.hold();
    const fs::path directory = project_directory(path_);
    if (!fs::is_directory(directory)) {
      throw ProjectError("Project directory " + directory.string() + " does not exist");
    }
    if (flows_.empty()) {
      log_warn("Project {} has no flows: its project file {} names none (zib -d --init {} makes a starting one)",
               name_, file_path(), path_);
      return false;
    }
  }
  catalog::show_jobs(std::nullopt, true);
  if (before) before();
  // Declared outside the block because it is built under the guard but must live on after the
  // guard is released.
  std::optional<ProjectScheduler> scheduler;
  {
    const auto held = guard_.hold();
    if (!check_dag_valid()) {
      log_error("{}", "DAG is invalid, please check the depended flows");
      return false;
    }
    scheduler.emplace(*this);
  }
  // The run works on the scheduler's copy of the project, without its
  // guard: another thread may stop or change the project meanwhile.
  const bool succeeded = scheduler->start();
  // Runs whatever the result of the run; an early return above or an exception skips it.
  if (after) after();
  return succeeded;
}

bool Project::stop() {
  for (const ProjectFlow& entry : flows_) {
    const auto held = entry.flow->guard().hold();
    entry.flow->stop();
  }
  log_info("Project {} stopped", name_);
  return true;
}

// Removes only the project file; the directory and its flow files stay.
bool Project::remove() {
  if (fs::exists(file_path())) fs::remove(file_path());
  log_info("Project {} deleted", name_);
  catalog::show_jobs(std::nullopt, true);
  return true;
}

// Deletes in rounds, retrying just the flows whose names are still among the jobs. With max_depth
// 5 that is at most five rounds and four pauses, 2 seconds in all. Flows left after the last round
// are not reported.
void Project::delete_flows(std::vector<flow::PipelinePtr> flows, int max_depth) {
  for (; max_depth > 0 && !flows.empty(); --max_depth) {
    for (const auto& flow : flows) {
      const auto held = flow->guard().hold();
      flow->delete_pipeline();
    }
    // The jobs are listed anew before the cache is read, since its name index decides which flows
    // go into the next round.
    catalog::show_jobs(std::nullopt, true);
    const catalog::Section jobs = catalog::client_cache().jobs();
    std::vector<flow::PipelinePtr> remaining;
    for (auto& flow : flows) {
      // Without a job section nothing counts as remaining and the loop ends.
      if (jobs && jobs->name_index.find(flow->name())) remaining.push_back(std::move(flow));
    }
    flows = std::move(remaining);
    if (!flows.empty() && max_depth > 1) sleep_interruptibly(kDeleteRecheckSeconds);
  }
}

void Project::status() const { log_warn("{}", "Project.status() not supported now."); }

void Project::list() { log_warn("{}", "Project.list() not supported now."); }

bool Project::check_dag_valid() const {
  // Kahn's count: a flow is taken once every event it depends on belongs
  // to a flow taken before it.
  std::vector<std::size_t> degree;
  std::deque<std::size_t> ready;
  for (std::size_t i = 0; i < flows_.size(); ++i) {
    // Counts entries, not distinct flows: two events of one flow count twice and are taken off
    // twice below. With A free, B after "A.end" and C after "A.end" and "B.end", the degrees are
    // 0, 1, 2; taking A leaves 0, 0, 1 and taking B frees C.
    degree.push_back(flows_[i].depends_on.size());
    if (degree.back() == 0) ready.push_back(i);
  }
  std::size_t taken = 0;
  while (!ready.empty()) {
    const std::string name = flows_[ready.front()].flow->name();
    ready.pop_front();
    ++taken;
    for (std::size_t i = 0; i < flows_.size(); ++i) {
      for (const std::string& dependency : flows_[i].depends_on) {
        // The zero test keeps the unsigned count from wrapping, and a flow from being queued
        // twice, when two entries share a name.
        if (flow_of_event(dependency) != name || degree[i] == 0) continue;
        if (--degree[i] == 0) ready.push_back(i);
      }
    }
  }
  // Flows on a cycle, or waiting for a name outside the project, never reach zero, so fewer are
  // taken than exist.
  return taken == flows_.size();
}

void Project::check_name_not_null() const {
  if (name_.empty()) throw ProjectError("Project name cannot be empty");
}

void Project::check_cron_valid() const {
  // An empty cron passes. set_schedule() stores its text unchecked, so a bad one is first caught
  // here, when save() calls this.
  if (!cron_.empty() && !cron_is_valid(cron_)) throw ProjectError("Cron expression is invalid");
}

}  // namespace brontel::project

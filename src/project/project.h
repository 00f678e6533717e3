#pragma once
// A project: a directory of flow files and the project file that names
// which of their flows run, after which events of other flows, and under
// which start conditions. The flows are found by running the flow files in
// scan mode, in which nothing reaches the server.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object_guard.h"
#include "flow/pipeline.h"
#include "project/project_file.h"

namespace brontel::project {

// One flow of a project with what it waits for.
struct ProjectFlow {
  flow::PipelinePtr flow;
  std::vector<std::string> depends_on;
  std::optional<std::string> condition;
  // Why the condition cannot be used (it does not parse); empty when it can.
  std::string condition_error;
};

// Runs one flow file as a Python module (with `import_dirs` in front of
// the import places) and answers its top-level flows in the alphabetical
// order of their names. Installed by the scripting layer; whatever the file
// raises passes through.
using FlowFileRunner =
    std::function<std::vector<flow::PipelinePtr>(const std::string& file, const std::vector<std::string>& import_dirs)>;
void set_flow_file_runner(FlowFileRunner runner);
// Where "template.project" and "data_flows.py" are installed.
void set_templates_directory(std::string directory);

class Project {
 public:
  // ProjectError when both or the path are empty; loads the project file
  // when it exists.
  explicit Project(std::string path, std::string name = "", std::string description = "", std::string id = "",
                   int parallelism = 5);

  // Calls from several threads are made one at a time under this guard;
  // a run holds it only while it takes its copy of the project.
  const ObjectGuard& guard() const { return guard_; }

  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const std::string& id() const { return id_; }
  const std::string& cron() const { return cron_; }
  int parallelism() const { return parallelism_; }
  void set_parallelism(int parallelism);
  const std::vector<std::string>& excluded() const { return exclude_; }
  const std::vector<ProjectFlow>& flows() const { return flows_; }
  // The project file's path: the directory's name followed by ".project".
  std::string file_path() const;

  // Copies the two templates in (each only where the file is missing).
  bool init();
  // The flows the flow files define, file by file.
  std::vector<flow::PipelinePtr> scan(bool quiet = false) const;
  void set_schedule(std::string cron) { cron_ = std::move(cron); }
  void exclude(std::string file) { exclude_.push_back(std::move(file)); }
  // False (after a warning) when refused; `depended` empty takes the flow's own.
  bool add_flow(const flow::PipelinePtr& flow, const std::vector<std::string>& depended);
  bool add_flow(const std::string& name, const std::vector<std::string>& depended);
  // Writes the project file unless it holds this project already.
  bool save(bool quiet = false);
  // Runs the project to its end; true when every flow finished or
  // reached its change stream. `before` runs ahead of the dependency
  // check, `after` once the run has ended.
  bool start(const std::function<void()>& before = {}, const std::function<void()>& after = {});
  bool stop();
  bool remove();
  void delete_flows(std::vector<flow::PipelinePtr> flows, int max_depth = 5);
  void delete_flows() { delete_flows(flow_objects()); }
  void status() const;
  static void list();

  ProjectFile to_file() const;
  JsonObject to_dict() const { return to_file().to_dict(); }
  std::string to_yaml() const { return to_file().to_yaml(); }
  ProjectFile load_project() const { return read_project_file(file_path()); }
  // No cycle, and every dependency names a flow of the project.
  bool check_dag_valid() const;
  void check_name_not_null() const;
  void check_cron_valid() const;

 private:
  void load();
  std::vector<std::string> flow_files() const;
  std::vector<flow::PipelinePtr> flow_objects() const;
  bool has_flow(const std::string& name) const;
  void append(const flow::PipelinePtr& flow, std::vector<std::string> depends_on,
              std::optional<std::string> condition);

  ObjectGuard guard_;
  std::string path_;
  std::string name_;
  std::string description_;
  std::string id_;
  std::string cron_;
  int parallelism_ = 5;
  std::vector<std::string> exclude_;
  std::vector<ProjectFlow> flows_;
};

// The part of a dependency text before its first ".": the flow it names.
std::string flow_of_event(const std::string& event);

}  // namespace brontel::project

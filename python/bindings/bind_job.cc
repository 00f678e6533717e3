// brontel._native.job: the job handle and the task vocabulary.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "guarded_class.h"
#include "job/job.h"
#include "job/job_types.h"
#include "json_convert.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using job::Job;
using OptionalText = std::optional<std::string>;

// Names and values are copied into Python strings. The dict keeps the order of the vector, and if
// a name occurred twice the later value would win.
py::dict members_of(const std::vector<job::Member>& members) {
  py::dict out;
  for (const auto& [name, value] : members) out[py::str(std::string(name))] = py::str(std::string(value));
  return out;
}

// Keeps three states apart: True, False, and None for no answer. A plain conversion to bool would
// merge the last two.
py::object optional_json(const std::optional<bool>& value) {
  return value ? py::object(py::bool_(*value)) : py::object(py::none());
}

}  // namespace

// Binds the job vocabulary, the statistics record and the Job handle. In the Job methods Python
// arguments become native values before released() is entered, and results become Python objects
// after it has returned; new methods should keep that split.
void bind_job(py::module_& parent) {
  py::module_ m = parent.def_submodule("job", "The job handle and the task vocabulary");
  m.def("job_types", [] { return members_of(job::job_types()); });
  m.def("job_statuses", [] { return members_of(job::job_statuses()); });
  m.def("milestone_value_of", [](py::object text) {
    // Goes from text to step and back to the step's name, so the caller receives the name native
    // code uses. None is passed on as an empty optional for milestone_value_of to interpret.
    const job::MilestoneStep step = job::milestone_value_of(optional_text_argument(text, {"milestone_value_of", "text"}));
    return std::string(job::milestone_name(step));
  }, py::arg("text"));

  py::class_<job::JobStats> stats_class(m, "JobStats");
  stats_class.def(py::init<>());
  // One read-only property per entry of fields(), so a field added there appears in Python without
  // a change here. The getter captures name by value because the loop variable is gone by the time
  // the property is read.
  for (const auto& [field, key] : job::JobStats::fields()) {
    const std::string name(field);
    stats_class.def_property_readonly(name.c_str(), [name](const job::JobStats& self) { return self.get(name); });
  }
  stats_class.def_property_readonly("_filled", &job::JobStats::filled);

  // Held by a shared pointer, so Python and native code can own the same job. Reading job or
  // setting builds a new Json from the current content; changing what was read does not alter the
  // job, so a new setting has to be assigned as a whole.
  py::class_<Job, std::shared_ptr<Job>> job_class(m, "Job");
  job_class
      .def(py::init([](py::object name_value, py::object id_value, py::object dag) {
             const OptionalText name = optional_text_argument(name_value, {"Job", "name"});
             const OptionalText id = optional_text_argument(id_value, {"Job", "id"});
             std::shared_ptr<pipeline::Dag> graph;
             // With None the graph pointer stays empty. Otherwise the job shares the Dag object
             // Python holds, and an object of another type fails the cast before a Job is built.
             if (!dag.is_none()) graph = dag.cast<std::shared_ptr<pipeline::Dag>>();
             return released([&] { return Job(name, id, graph); });
           }),
           py::arg("name") = py::none(), py::arg("id") = py::none(), py::arg("dag") = py::none())
      .def_static("list", [] { return released([] { return Job::list(); }); })
      .def_property_readonly("id", &Job::id)
      .def_property("name", &Job::name, [](Job& self, py::object name) { self.set_name(text_argument(name, {"Job", "name"})); })
      .def_property_readonly("job", [](const Job& self) { return Json(self.document()); })
      .def_property(
          "setting", [](Job& self) { return Json(self.setting()); },
          [](Job& self, py::object value) { self.setting() = dict_argument(value, {"Job", "setting"}); })
      .def_property_readonly("dag", [](const Job& self) -> py::object {
        // An attached graph takes precedence and comes back as a Dag object. Without one the
        // stored document is converted to plain Python data, so callers must expect either form.
        if (self.graph()) return py::cast(self.graph());
        return to_python(self.stored_dag());
      })
      .def_property_readonly("jobType", &Job::job_type)
      .def_property(
          "validateConfig",
          [](Job& self) { return self.validate_config() ? to_python(*self.validate_config()) : py::object(py::none()); },
          [](Job& self, py::object value) {
            // None empties the optional. Passing it through from_python would store a JSON null
            // instead, which native code would see as a value that is set.
            if (value.is_none()) {
              self.validate_config().reset();
            } else {
              self.validate_config() = from_python(value);
            }
          })
      .def("save", [](Job& self) { return released([&] { return self.save(); }); })
      .def("start", [](Job& self, bool quiet) { return released([&] { return self.start(quiet); }); },
           py::arg("quiet") = true)
      .def(
          "stop",
          [](Job& self, py::object t, bool sync, bool quiet, bool force) {
            // Converted first, so an invalid time raises before the task is asked to stop.
            const double seconds = seconds_argument(t, {"stop", "t"});
            return released([&] { return self.stop(seconds, sync, quiet, force); });
          },
          py::arg("t") = 60, py::arg("sync") = true, py::arg("quiet") = true, py::arg("force") = false)
      .def("reset", [](Job& self, bool quiet) { return released([&] { return self.reset(quiet); }); },
           py::arg("quiet") = true)
      .def("delete", [](Job& self, bool quiet) { return optional_json(released([&] { return self.delete_task(quiet); })); },
           py::arg("quiet") = true)
      .def("copy", [](Job& self, bool quiet) -> py::object {
        auto copied = released([&] { return self.copy(quiet); });
        // The copy is moved out of the optional into a new Python object. No copy answers False,
        // not None.
        return copied ? py::cast(std::move(*copied)) : py::object(py::bool_(false));
      }, py::arg("quiet") = false)
      .def("rename",
           [](Job& self, py::object new_name) {
             // Omitting new_name passes an empty optional, leaving the choice of a name to rename.
             const OptionalText name = optional_text_argument(new_name, {"rename", "new_name"});
             released([&] { self.rename(name); });
           },
           py::arg("new_name") = py::none())
      .def("config", [](Job& self, py::object config) { self.config(dict_argument(config, {"config", "config"})); },
           py::arg("config"))
      .def(
          "status",
          [](const Job& self, py::object res, bool quiet) {
            std::optional<Json> record;
            // None means no record was supplied. An empty dict does count as one and is passed
            // along.
            if (!res.is_none()) record = from_python(res);
            return released([&] { return self.status(record, quiet); });
          },
          py::arg("res") = py::none(), py::arg("quiet") = true)
      .def("relations", [](const Job& self) { return released([&] { return self.relations(); }); })
      .def("heartbeat_id", [](const Job& self) { return released([&] { return self.heartbeat_id(); }); })
      .def("log_cache_id", [](const Job& self) { return released([&] { return self.log_cache_id(); }); })
      .def(
          "wait_heartbeat_to_status",
          [](const Job& self, py::object status, py::object timeout, py::object interval) {
            // Status, timeout and interval are converted before the wait begins, so a bad interval
            // raises at once and not after the first pause. The method returns None in Python, so
            // it gives no True or False to test.
            const std::string wanted = text_argument(status, {"wait_heartbeat_to_status", "status"});
            const double limit = seconds_argument(timeout, {"wait_heartbeat_to_status", "timeout"});
            const double pause = seconds_argument(interval, {"wait_heartbeat_to_status", "interval"});
            released([&] { self.wait_heartbeat_to_status(wanted, limit, pause); });
          },
          py::arg("status") = "running", py::arg("timeout") = 30, py::arg("interval") = 1)
      .def("stats", [](const Job& self, py::object, bool quiet) { return released([&] { return self.stats(quiet); }); },
           py::arg("res") = py::none(), py::arg("quiet") = true)
      .def("status_json", [](const Job& self) { return released([&] { return self.status_json(); }); })
      .def("record_json", [](const Job& self) { return released([&] { return self.record_json(); }); })
      .def("full_qps", [](const Job& self) { return released([&] { return self.full_qps(); }); })
      .def("cdc_qps", [](const Job& self) { return released([&] { return self.cdc_qps(); }); })
      .def("delay", [](const Job& self) { return released([&] { return self.delay(); }); })
      .def(
          "wait_delay_change",
          [](const Job& self, py::object timeout, py::object interval, py::object limit) {
            const double time_limit = seconds_argument(timeout, {"wait_delay_change", "timeout"});
            const double pause = seconds_argument(interval, {"wait_delay_change", "interval"});
            // None leaves the lag limit unset, which differs from a limit of 0.
            const std::optional<double> lag = optional_number_argument(limit, {"wait_delay_change", "limit"});
            return released([&] { return self.wait_delay_change(time_limit, pause, lag); });
          },
          py::arg("timeout") = 30, py::arg("interval") = 1, py::arg("limit") = py::none())
      .def(
          "get_milestone_step",
          [](const Job& self, py::object res, bool quiet) -> py::object {
            std::optional<Json> record;
            if (!res.is_none()) record = from_python(res);
            const auto step = released([&] { return self.get_milestone_step(record, quiet); });
            // A missing step is answered before the import below, so None needs no Python enum.
            if (!step) return py::none();
            // The Python enum is imported at call time, so loading this native module does not
            // depend on brontel.lib.job. The member is looked up by name: each step that can be
            // returned needs a MilestoneStep member spelled as milestone_name spells it, or the
            // lookup raises.
            return py::module_::import("brontel.lib.job").attr("MilestoneStep")[py::str(std::string(
                job::milestone_name(*step)))];
          },
          py::arg("res") = py::none(), py::arg("quiet") = true)
      .def(
          "wait_milestone_to_step",
          [](const Job& self, py::object step, py::object timeout, py::object interval) {
            // step must be None or an object with a name attribute, such as a MilestoneStep
            // member; the plain string "CDC" has none and raises. None stands for the CDC step.
            const std::string name =
                step.is_none() ? "CDC" : text_form_argument(step.attr("name"), {"wait_milestone_to_step", "step"});
            // The member called NONE has to become an empty optional, not the text "NONE". A step
            // named CDC is passed as "CDC".
            const job::MilestoneStep wanted = job::milestone_value_of(
                name == "NONE" ? std::nullopt : std::optional<std::string>(name));
            const double limit = seconds_argument(timeout, {"wait_milestone_to_step", "timeout"});
            const double pause = seconds_argument(interval, {"wait_milestone_to_step", "interval"});
            released([&] { self.wait_milestone_to_step(wanted, limit, pause); });
          },
          py::arg("step") = py::none(), py::arg("timeout") = 30, py::arg("interval") = 2)
      .def("get_sub_task_ids", [](const Job& self) { return released([&] { return self.get_sub_task_ids(); }); })
      .def(
          "logs",
          [](const Job& self, py::object, py::object limit, py::object level, py::object, py::object tail, bool quiet) {
            // Limit and level are handed over as JSON without a type check here, and both ways of
            // reading logs below use the same converted values.
            const Json limit_value = from_python(limit);
            const Json level_value = from_python(level);
            // tail: the lines as they come, until the task stops or Ctrl-C.
            if (py::bool_(tail)) return Json(released([&] { return self.follow_logs(limit_value, level_value); }));
            // Reached when tail is false by Python's truth rules, so 0 or None selects this branch
            // too. Only this branch is given quiet.
            return Json(released([&] { return self.logs(limit_value, level_value, quiet); }));
          },
          py::arg("res") = py::none(), py::arg("limit") = 100, py::arg("level") = "info", py::arg("t") = 30,
          py::arg("tail") = false, py::arg("quiet") = true)
      .def("find_final_target", [](const Job& self) { return released([&] { return self.find_final_target(); }); })
      .def(
          "preview",
          [](Job& self, bool quiet) -> py::object {
            const auto results = released([&] { return self.preview(quiet); });
            // Missing results become None, while an empty result is still converted and returned
            // as such.
            return results ? to_python(*results) : py::object(py::none());
          },
          py::arg("quiet") = true)
      .def("wait",
           [](const Job& self, bool print_log, py::object t) {
             const double seconds = seconds_argument(t, {"wait", "t"});
             // Returns None in Python; the time limit is converted beforehand, so a bad t raises
             // before the wait starts.
             released([&] { self.wait(print_log, seconds); });
           },
           py::arg("print_log") = false, py::arg("t") = 600)
      .def("monitor",
           [](const Job& self, py::object t, bool) {
             const double seconds = seconds_argument(t, {"monitor", "t"});
             released([&] { self.monitor(seconds); });
           },
           py::arg("t") = 30, py::arg("quiet") = false)
      .def("check", [](const Job&) {})
      .def("desc", [](const Job& self) { released([&] { self.desc(); }); })
      .def("__repr__", [](const Job& self) {
        // Uses only the handle's own name and id, and a missing one prints as None: a job named
        // orders without an id shows as Job(name=orders, id=None).
        return "Job(name=" + self.name().value_or("None") + ", id=" + self.id().value_or("None") + ")";
      });
  // Comes after the last def on the class, so the methods above already exist when it runs. Add
  // new ones before this line.
  guard_calls(job_class);
}

}  // namespace brontel::bindings

// brontel._native.flow: Pipeline, Flow and MView, the flow registry.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "guarded_class.h"
#include "catalog/connection_variables.h"
#include "catalog/listings.h"
#include "core/run_mode.h"
#include "json_convert.h"
#include "pipeline/filter_text.h"
#include "stage_bindings.h"
#include "flow/pipeline.h"
#include "pipeline/nodes/node.h"
#include "verify/data_verify.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using flow::Endpoint;
using flow::Pipeline;
using flow::PipelinePtr;
using OptionalText = std::optional<std::string>;

// Milliseconds since the epoch of a datetime (read as local time) or a number.
std::optional<Json> start_time_of(py::handle value) {
  // None becomes an empty optional, so the pipeline can tell a missing start from a start of 0.
  if (value.is_none()) return std::nullopt;
  // An object with a timestamp attribute takes this path. timestamp() answers seconds as a float,
  // which is scaled and then cut, not rounded, to whole milliseconds: 1700000000.5 becomes
  // 1700000000500, and 1.9996 becomes 1999.
  if (py::hasattr(value, "timestamp")) return Json(static_cast<std::int64_t>(value.attr("timestamp")().cast<double>() * 1000));
  // Other values are passed on unscaled, so a number must already be in milliseconds.
  return from_python(value);
}

// Builder calls return the pipeline object itself.
template <class... Args>
auto builder(void (*call)(Pipeline&, Args...)) {
  // Args are deduced from a plain function pointer. A lambda does not convert to one during
  // deduction, which is why the call sites put a unary plus before theirs. self is taken as a
  // Python object, not as Pipeline&, so the very object the caller holds comes back and calls can
  // be chained, also on a Flow or an MView.
  return [call](py::object self, Args... args) {
    // call returns nothing, so a failure in it reaches Python only as an exception.
    call(self.cast<Pipeline&>(), std::forward<Args>(args)...);
    return self;
  };
}

// A wait answers the pipeline itself when there is no job to wait for.
template <class... Args>
auto waiting(bool (*wait)(const Pipeline&, Args...)) {
  // The last bool receives the quiet flag of the Python signature. It is not forwarded, so a
  // function passed as wait must leave it out of its own parameters.
  return [wait](py::object self, Args... args, bool) -> py::object {
    const Pipeline& pipeline = self.cast<const Pipeline&>();
    // Tested before wait runs, and the waits convert their arguments inside wait. With no job, a
    // malformed timeout or stats dict therefore raises nothing here and the pipeline comes back.
    if (!pipeline.job()) return self;
    // With a job the answer is True or False, so a caller must be ready for either a bool or the
    // pipeline.
    return py::bool_(wait(pipeline, std::forward<Args>(args)...));
  };
}

// Gives one class its Python constructor, built on Pipeline::create instead of a C++ constructor.
// An empty default_mode makes None the default of the mode argument.
template <class Class, class... Bases>
void bind_constructor(py::class_<Class, Bases...>& cls, Pipeline::Kind kind, std::optional<std::string> default_mode) {
  cls.def(py::init([kind](OptionalText name, py::object mode, OptionalText id) {
            // Going through str() lets a mode be an object with a text form as well as a string.
            // An explicit None is not replaced by the default: Flow(mode=None) hands create an
            // empty mode, while Flow() hands it "sync".
            const OptionalText chosen = mode.is_none() ? OptionalText() : OptionalText(py::str(mode).cast<std::string>());
            // The cast is not checked at run time: it relies on create building an object of type
            // Class for this kind. Keep each kind paired with its own class at the calls below,
            // since a mismatch would compile and then give undefined behaviour.
            return std::static_pointer_cast<Class>(released([&] { return Pipeline::create(kind, name, chosen, id); }));
          }),
          py::arg("name") = py::none(),
          py::arg("mode") = default_mode ? py::object(py::str(*default_mode)) : py::object(py::none()),
          py::arg("id") = py::none());
}

}  // namespace

// Registration order matters here: pybind11 needs Pipeline registered before Flow and MView can
// name it as their base. The methods are defined once, on Pipeline, and the two subclasses add
// only their constructors.
void bind_flow(py::module_& parent) {
  py::module_ m = parent.def_submodule("flow", "Pipelines and flows");
  // PipelinePtr as the holder makes Python share ownership with native code, so a pipeline lives
  // on while either side still holds it.
  py::class_<Pipeline, PipelinePtr> pipeline_class(m, "Pipeline");
  bind_constructor(pipeline_class, Pipeline::Kind::kPipeline, "migrate");
  // Built once and registered under two names, readFrom and read_from, so the spellings cannot
  // drift apart; write_to is treated the same way.
  const auto read_from = builder(+[](Pipeline& self, py::object source, py::object setting, OptionalText query,
                                    OptionalText filter, bool quiet) {
    // Python arguments are turned into native values before released() is entered, and its lambda
    // touches only those. Keep this order when adding a parameter. A setting of None becomes an
    // empty object, meaning no changes.
    const JsonObject changes = optional_dict_argument(setting, {"read_from", "setting"}).value_or(JsonObject());
    const Endpoint endpoint = endpoint_of(source, "read_from", "source");
    released([&] { self.read_from(endpoint, changes, query, filter, quiet); return 0; });
  });
  const auto write_to = builder(+[](Pipeline& self, py::object sink, py::object pk) {
    const Endpoint endpoint = endpoint_of(sink, "write_to", "sink");
    // No pk stays an empty optional, which native code can tell apart from an empty list of keys.
    const std::optional<Json> keys = pk.is_none() ? std::nullopt : std::optional<Json>(from_python(pk));
    released([&] { self.write_to(endpoint, keys); return 0; });
  });
  pipeline_class
      .def_property_readonly("name", &Pipeline::name)
      .def_property_readonly("id", &Pipeline::id)
      .def_property_readonly("dag", &Pipeline::dag)
      .def_property_readonly("stage", &Pipeline::stage)
      .def_property_readonly("job", &Pipeline::job)
      .def_property_readonly("sources", &Pipeline::source_nodes)
      .def_property_readonly("sinks", [](const Pipeline& self) {
        // Wraps each node in a dict of its own, so two sinks read as [{"sink": a}, {"sink": b}],
        // whereas sources gives the nodes directly. The list is built anew on each read, so
        // changing it does not alter the pipeline.
        py::list out;
        for (const auto& sink : self.sink_nodes()) {
          py::dict entry;
          entry["sink"] = py::cast(sink);
          out.append(entry);
        }
        return out;
      })
      .def_property_readonly("lines", &Pipeline::lines)
      .def_property_readonly("target", &Pipeline::target_node)
      .def_property_readonly("validateConfig", [](const Pipeline& self) {
        return self.validate_config() ? to_python(*self.validate_config()) : py::object(py::none());
      })
      .def_property_readonly("command", [](const Pipeline& self) {
        // Each entry is a JSON array and is converted separately, giving a list of lists in the
        // order the pipeline keeps them.
        py::list out;
        for (const JsonArray& entry : self.command()) out.append(to_python(entry));
        return out;
      })
      .def_property_readonly("depends_on", &Pipeline::depends_on)
      .def_property_readonly("_if_condition", &Pipeline::condition)
      .def("readFrom", read_from, py::arg("source"), py::arg("setting") = py::none(), py::arg("query") = py::none(),
           py::arg("filter") = py::none(), py::arg("quiet") = false)
      .def("read_from", read_from, py::arg("source"), py::arg("setting") = py::none(), py::arg("query") = py::none(),
           py::arg("filter") = py::none(), py::arg("quiet") = false)
      .def("writeTo", write_to, py::arg("sink"), py::arg("pk") = py::none())
      .def("write_to", write_to, py::arg("sink"), py::arg("pk") = py::none())
      .def("materialize", builder(+[](Pipeline& self, const std::string& view) {
             released([&] { self.materialize(view); return 0; });
           }), py::arg("view_name"))
      .def("mode", [](Pipeline& self, OptionalText value) { self.set_mode(value); }, py::arg("value"))
      .def("config", [](py::object self, py::object config, bool keep_extra) -> py::object {
             // A config of None is sent on as JSON null, not skipped, so pipeline.config still
             // runs and decides what it means.
             const Json value = config.is_none() ? Json(nullptr) : from_python(config);
             Pipeline& pipeline = self.cast<Pipeline&>();
             // A refusal is written to the log file.
             if (!released([&] { return pipeline.config(value, keep_extra); })) return py::none();
             // Reached only when the config was accepted. A refusal has already answered None,
             // which breaks a chain of calls at that point.
             return self;
           }, py::arg("config") = py::none(), py::arg("keep_extra") = true)
      .def("full_sync", builder(+[](Pipeline& self) { self.full_sync(); }))
      .def("include_cdc", builder(+[](Pipeline& self) { self.include_cdc(); }))
      .def("only_cdc", builder(+[](Pipeline& self, py::object start) { self.only_cdc(start_time_of(start)); }),
           py::arg("start_time") = py::none())
      .def("circle_sync", builder(+[](Pipeline& self) { self.circle_sync(); }))
      .def("sync_type", &Pipeline::sync_type)
      .def("config_cdc_start_time", builder(+[](Pipeline& self, py::object start, py::object) {
             self.config_cdc_start_time(start_time_of(start));
           }), py::arg("start_time"), py::arg("tz") = "+8")
      .def("start_at", builder(+[](Pipeline& self, py::object start, py::object) {
             self.config_cdc_start_time(start_time_of(start));
           }), py::arg("start_time"), py::arg("tz") = "+8")
      .def("enableShareCdc", [](Pipeline& self) { self.enable_share_cdc(); })
      .def("skip_error_event_by_limit", [](Pipeline& self, py::object size) {
             self.skip_error_event_by_limit(from_python(size));
           }, py::arg("size"))
      .def("accurateDelay", builder(+[](Pipeline& self) { released([&] { self.accurate_delay(); return 0; }); }))
      .def("enableLatencyMeasure", builder(+[](Pipeline& self) { released([&] { self.accurate_delay(); return 0; }); }))
      .def("readLogFrom", [](py::object self, py::object) { return self; }, py::arg("logMiner"))
      .def("cache", [](py::object self, py::object) { return self; }, py::arg("ttl"))
      .def("depend", builder(+[](Pipeline& self, py::object flows) {
             std::vector<std::string> names;
             // A string is iterable too, so it must be caught first: "ab" would otherwise be taken
             // as two flows named "a" and "b".
             if (py::isinstance<py::str>(flows)) {
               names.push_back(text_argument(flows, {"depend", "depends_on"}));
             } else {
               for (const auto& flow : flows) names.push_back(text_argument(flow, {"depend", "depends_on"}));
             }
             // The names go over in one call, after each has passed the text check, so one bad
             // entry raises before the pipeline is changed.
             self.depend(names);
           }), py::arg("depends_on"))
      .def("if_condition", builder(+[](Pipeline& self, const std::string& condition) { self.set_condition(condition); }),
           py::arg("condition"))
      .def("show", &Pipeline::show)
      // The pipeline when saved, False when the server did not take it;
      // None in scan mode, where nothing reaches the server.
      .def("save", [](py::object self) -> py::object {
        if (flow::in_scan_mode()) return py::none();
        const bool saved = released([&] { return self.cast<Pipeline&>().save(); });
        return saved ? self : py::object(py::bool_(false));
      })
      .def("start", [](py::object self) -> py::object {
        // Has the same three answers as save: None in scan mode, the pipeline when started, False
        // when not. The scan mode test comes first so that start is not called at all.
        if (flow::in_scan_mode()) return py::none();
        const bool started = released([&] { return self.cast<Pipeline&>().start(); });
        return started ? self : py::object(py::bool_(false));
      })
      .def("stop", builder(+[](Pipeline& self, bool force) { released([&] { self.stop(force); return 0; }); }),
           py::arg("force") = false)
      .def("reset", [](Pipeline& self) { return released([&] { return self.reset(); }); })
      .def("delete", builder(+[](Pipeline& self) { released([&] { self.delete_pipeline(); return 0; }); }))
      .def("status", [](py::object self) -> py::object {
        const auto status = released([&] { return self.cast<Pipeline&>().status(); });
        // An empty status answers the pipeline itself, so the result is not necessarily a status
        // value.
        return status ? to_python(*status) : self;
      })
      .def("copy", [](Pipeline& self) -> py::object {
        const PipelinePtr copied = released([&] { return self.copy(); });
        // A null pointer from copy means no copy was made and is turned into False instead of
        // None.
        return copied ? py::cast(copied) : py::object(py::bool_(false));
      })
      .def("wait_status", [](py::object self, py::object status, py::object limit, bool) -> py::object {
        // The limit is converted before the job test and the statuses after it. On a pipeline
        // without a job a bad t still raises, while a bad status goes unnoticed and the pipeline
        // is returned.
        const double t = seconds_argument(limit, {"wait_status", "t"});
        Pipeline& pipeline = self.cast<Pipeline&>();
        if (!pipeline.job()) return self;
        std::vector<std::string> statuses;
        // Same string test as in depend: one status may be given as plain text, several as an
        // iterable.
        if (py::isinstance<py::str>(status)) {
          statuses.push_back(text_argument(status, {"wait_status", "status"}));
        } else {
          for (const auto& item : status) statuses.push_back(text_argument(item, {"wait_status", "status"}));
        }
        return py::bool_(released([&] { return pipeline.wait_status(statuses, t); }));
      }, py::arg("status"), py::arg("t") = 30, py::arg("quiet") = true)
      .def("preview", [](py::object self, bool) -> py::object {
        Pipeline& pipeline = self.cast<Pipeline&>();
        // Saving comes first because the job is looked up afterwards. The result of save is
        // dropped; what decides the next step is whether the pipeline has a job by then.
        released([&] { pipeline.save(); return 0; });
        if (!pipeline.job()) return py::none();
        // Printed whatever `quiet` says.
        released([&] { return pipeline.job()->preview(false); });
        return self;
      }, py::arg("quiet") = false)
      .def("metrics", [](const Pipeline& self) { return released([&] { return self.metrics(); }); })
      .def("stats", [](py::object self, bool) {
        // One monitor run with a fixed limit of 2 seconds. Its result is ignored, so the pipeline
        // is returned even where monitor itself would answer None.
        released([&] { self.cast<Pipeline&>().monitor(2); return 0; });
        return self;
      }, py::arg("quiet") = true)
      .def("monitor", [](py::object self, py::object limit) -> py::object {
        const double t = seconds_argument(limit, {"monitor", "t"});
        const bool watched = released([&] { return self.cast<Pipeline&>().monitor(t); });
        // Here a false result becomes None, not False as in start and wait_cdc_delay.
        return watched ? self : py::object(py::none());
      }, py::arg("t") = 30)
      .def("full_qps", [](const Pipeline& self) { return released([&] { return self.full_qps(); }); })
      .def("cdc_qps", [](const Pipeline& self) { return released([&] { return self.cdc_qps(); }); })
      .def("replicate_lag", [](const Pipeline& self) { return Json(released([&] { return self.replicate_lag(); })); })
      .def("delay", [](const Pipeline& self) { return Json(released([&] { return self.replicate_lag(); })); })
      .def("has_retry", [](const Pipeline& self) { return released([&] { return self.has_retry(); }); })
      .def("check", [](const Pipeline& self, int count) { released([&] { self.check(count); return 0; }); },
           py::arg("count") = 10)
      .def("wait_stats", waiting(+[](const Pipeline& self, py::object stats, py::object limit) {
        const double t = seconds_argument(limit, {"wait_stats", "t"});
        // The limit is checked before the stats, so when both are wrong the error is about t.
        const JsonObject wanted = dict_argument(stats, {"wait_stats", "stats"});
        return released([&] { return self.wait_stats(wanted, t); });
      }), py::arg("stats"), py::arg("t") = 30, py::arg("quiet") = true)
      .def("wait_initial_sync", waiting(+[](const Pipeline& self, py::object limit) {
        const double t = seconds_argument(limit, {"wait_initial_sync", "t"});
        return released([&] { return self.wait_initial_sync(t); });
      }), py::arg("t") = 300, py::arg("quiet") = true)
      .def("wait_initial_complete", waiting(+[](const Pipeline& self, py::object limit) {
        const double t = seconds_argument(limit, {"wait_initial_complete", "t"});
        // Calls the same native wait as wait_initial_sync; the two differ only in the method name
        // given to seconds_argument.
        return released([&] { return self.wait_initial_sync(t); });
      }), py::arg("t") = 300, py::arg("quiet") = true)
      .def("wait_cdc_delay", [](py::object self, py::object limit, bool) -> py::object {
        const double t = seconds_argument(limit, {"wait_cdc_delay", "t"});
        // Not built with waiting(): there is no job test here, and success answers the pipeline
        // instead of True.
        const bool settled = released([&] { return self.cast<Pipeline&>().wait_cdc_delay(t); });
        return settled ? self : py::object(py::bool_(false));
      }, py::arg("t") = 30, py::arg("quiet") = true)
      .def("wait_cdc_0", [](const Pipeline& self, py::object limit, int threshold) {
        const double t = seconds_argument(limit, {"wait_cdc_0", "t"});
        return released([&] { return self.wait_cdc_0(t, threshold); });
      }, py::arg("t") = 100, py::arg("threshold") = 20)
      .def("wait_delay", [](const Pipeline& self, double delay, py::object limit) {
        const double t = seconds_argument(limit, {"wait_delay", "t"});
        return released([&] { return self.wait_delay(delay, t); });
      }, py::arg("delay") = 10000, py::arg("t") = 120)
      .def("wait_oracle_cdc_started", [](const Pipeline& self, py::object limit, bool) {
        const double t = seconds_argument(limit, {"wait_oracle_cdc_started", "t"});
        return released([&] { return self.wait_oracle_cdc_started(t); });
      }, py::arg("t") = 1800, py::arg("quiet") = true)
      .def("verify", [](Pipeline& self, py::object mode) {
        const std::string method = text_argument(mode, {"verify", "mode"});
        // shared_from_this passes an owning pointer, not a bare reference. It works because the
        // class is held by a shared pointer; on a pipeline made on the stack it would throw.
        return released([&] { return verify::verify_pipeline(self.shared_from_this(), method); });
      }, py::arg("mode") = "row_count")
      .def_property_readonly("verifyJob", [](const Pipeline& self) {
        // Unchecked cast, which relies on verification() holding a DataVerify. An empty pointer
        // stays empty and reads as None.
        return std::static_pointer_cast<verify::DataVerify>(self.verification());
      })
      .def("__repr__", &Pipeline::show);
  // Adds the stage methods to the same class object, so it has to come before guard_calls.
  bind_stages(pipeline_class);
  // Runs once the class has its methods, including those of bind_stages. A method defined after
  // this call would not exist yet when it runs, so add new ones above.
  guard_calls(pipeline_class);

  // Naming Pipeline as the base is what gives Flow the methods above. Its holder must be a shared
  // pointer too, to match the base's.
  py::class_<flow::Flow, Pipeline, std::shared_ptr<flow::Flow>> flow_class(m, "Flow");
  bind_constructor(flow_class, Pipeline::Kind::kFlow, "sync");
  py::class_<flow::MView, Pipeline, std::shared_ptr<flow::MView>> mview_class(m, "MView");
  // No default mode: MView() passes an empty mode to create.
  bind_constructor(mview_class, Pipeline::Kind::kMView, std::nullopt);

  m.def("flows", [] {
    py::dict out;
    // Fills a new dict on each call, so adding or removing names in Python leaves the registry as
    // it was.
    for (const auto& [name, flow] : flow::flows().all()) out[py::str(name)] = py::cast(flow);
    return out;
  });
  m.def("is_zibcli", &in_interactive_shell);
  m.def("show_pipelines", [](bool quiet) { released([&] { catalog::show_jobs(std::nullopt, quiet); return 0; }); },
        py::arg("quiet") = false);
  m.def("_filter_to_conditions", [](OptionalText filter) -> py::object {
    const auto conditions = pipeline::filter_to_conditions(filter);
    // Without conditions the answer is None, which a caller can tell from an empty result.
    return conditions ? to_python(*conditions) : py::object(py::none());
  }, py::arg("filter"));
  m.def("_conditions_to_filter", [](py::object conditions) {
    const Json value = from_python(conditions);
    // Anything that is not a list, None included, counts as no conditions and is converted like an
    // empty one.
    return pipeline::conditions_to_filter(value.is_array() ? value.get_array() : JsonArray());
  }, py::arg("conditions"));
}

}  // namespace brontel::bindings

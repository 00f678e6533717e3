// brontel._native.verify: verification tasks between a flow's source and target.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "guarded_class.h"
#include "core/script_errors.h"
#include "flow/pipeline.h"
#include "json_convert.h"
#include "verify/data_verify.h"

namespace py = pybind11;

namespace brontel::bindings {

// Each binding here works in the same order: Python arguments become C++ values while the
// interpreter's lock is held, the work runs inside released(), and the result turns into a Python
// object once the lock is back. Simple getters such as mode and flow_id, and the repr, skip
// released() and keep the lock throughout.
void bind_verify(py::module_& parent) {
  py::module_ m = parent.def_submodule("verify", "Verification tasks between a flow's source and target");
  m.def(
      "get_table_pk",
      [](py::object connection_id, py::object table_name) {
        const std::string connection = text_argument(connection_id, {"get_table_pk", "connection_id"});
        const std::string table = text_argument(table_name, {"get_table_pk", "table_name"});
        return released([&] { return verify::get_table_pk(connection, table); });
      },
      py::arg("connection_id"), py::arg("table_name"));

  // The shared_ptr holder matches what the constructor returns, so Python shares ownership of the
  // task.
  py::class_<verify::DataVerify, std::shared_ptr<verify::DataVerify>> cls(m, "DataVerify");
  cls
      .def(py::init([](const flow::PipelinePtr& pipeline, py::object mode) {
             // pybind11 passes None as an empty pointer, so this check must come before
             // pipeline->guard() below.
             if (!pipeline) throw InvalidValue("DataVerify needs the flow to verify");
             const std::string method = text_argument(mode, {"DataVerify", "mode"});
             return released([&] {
               // Taken after the interpreter's lock is released, so waiting here does not stop
               // other Python threads. It lives until the object is built, so job() and name() are
               // read under one hold.
               const auto held = pipeline->guard().hold();
               return std::make_shared<verify::DataVerify>(pipeline, pipeline->job(), pipeline->name(), method);
             });
           }),
           py::arg("pipeline"), py::arg("mode") = "row_count")
      .def_property_readonly("pipeline",
                             [](const verify::DataVerify& self) {
                               // If the stored object is not a flow::Pipeline, the cast gives an
                               // empty pointer, which Python sees as None.
                               return std::dynamic_pointer_cast<flow::Pipeline>(self.pipeline());
                             })
      .def_property_readonly("mode", &verify::DataVerify::mode)
      .def_property_readonly("flow_id", &verify::DataVerify::flow_id)
      .def_property_readonly("id", &verify::DataVerify::id)
      .def("save", [](verify::DataVerify& self) { return released([&] { return self.save(); }); })
      .def("start", [](verify::DataVerify& self) { return released([&] { return self.start(); }); })
      .def(
          "wait_finish",
          [](verify::DataVerify& self, py::object limit) {
            // Reads a Python object, so it must stay outside released().
            const double t = seconds_argument(limit, {"wait_finish", "t"});
            return released([&] { return self.wait_finish(t); });
          },
          py::arg("t") = 100)
      .def("status", [](const verify::DataVerify& self) { return released([&] { return self.status(); }); })
      .def("result", [](const verify::DataVerify& self) { return Json(released([&] { return self.result(); })); })
      .def("last_result",
           [](const verify::DataVerify& self) -> py::object {
             const auto latest = released([&] { return self.last_result(); });
             // to_python builds Python objects and needs the lock, which is why it is outside
             // released().
             return latest ? to_python(Json(*latest)) : py::object(py::none());
           })
      .def("is_pass", [](verify::DataVerify& self) { return released([&] { return self.is_pass(); }); })
      .def("last_pass", [](verify::DataVerify& self) { return released([&] { return self.last_pass(); }); })
      .def("delete", [](verify::DataVerify& self) { return released([&] { return self.delete_task(); }); })
      .def("__repr__", [](const verify::DataVerify& self) {
        // A task without an id and with the default mode shows as DataVerify(flow_id=...,
        // mode=row_count, id=None).
        return "DataVerify(flow_id=" + self.flow_id() + ", mode=" + self.mode() +
               ", id=" + self.id().value_or("None") + ")";
      });
  // Comes last, so the class already has every method above when it is passed on.
  guard_calls(cls);
}

}  // namespace brontel::bindings

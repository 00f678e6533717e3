// brontel._native.datasource: the DataSource builder. Setting calls are
// attribute reads: any name the builder does not answer itself yields a
// setter that records its value and returns the builder.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "bindings.h"
#include "datasource/data_source.h"
#include "core/py_literal.h"
#include "json_convert.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using datasource::DataSource;
using OptionalText = std::optional<std::string>;

// The builder's own fields: never setting calls.
constexpr std::array<std::string_view, 6> kOwnFields = {"id", "setting", "pdk_setting", "config_changed",
                                                        "datasource_api", "connection_type"};

py::object setter_for(py::object self, const std::string& name) {
  return py::cpp_function([self, name](py::object value) {
    self.cast<DataSource&>().set_field(name, from_python(value));
    return self;
  });
}

JsonObject object_from(py::handle value) {
  const Json json = from_python(value);
  if (!json.is_object()) throw py::type_error("a dict is expected, not " + std::string(Py_TYPE(value.ptr())->tp_name));
  return json.get_object();
}

}  // namespace

void bind_data_source(py::module_& parent) {
  py::module_ m = parent.def_submodule("datasource", "The DataSource builder");
  py::class_<DataSource>(m, "DataSource")
      .def(py::init([](const std::string& connector, OptionalText name, py::object config, const std::string& type,
                       OptionalText id) {
             std::optional<JsonObject> settings;
             if (!config.is_none()) settings = object_from(config);
             return released([&] { return DataSource(connector, name, settings, type, id); });
           }),
           py::arg("connector") = "", py::arg("name") = py::none(), py::arg("config") = py::none(),
           py::arg("type") = "source_and_target", py::arg("id") = py::none())
      .def_property_readonly("id", [](const DataSource& self) { return self.id(); })
      .def_property(
          "setting", [](DataSource& self) { return Json(self.setting()); },
          [](DataSource& self, py::object value) { self.setting() = object_from(value); })
      .def_property(
          "pdk_setting", [](DataSource& self) { return Json(self.pdk_setting()); },
          [](DataSource& self, py::object value) { self.pdk_setting() = object_from(value); })
      .def_property_readonly("datasource_api",
                             [](const DataSource&) { return py::module_::import("brontel._native").attr("DataSourceApi")(); })
      .def("set", [](py::object self, py::object config) {
             const JsonObject settings = object_from(config);
             // "default" storage is asked of the server.
             released([&] { self.cast<DataSource&>().set(settings); return 0; });
             return self;
           }, py::arg("config"))
      .def_static("list", [] { return released([] { return DataSource::list(); }); })
      .def_static(
          "get",
          [](OptionalText connector_id, OptionalText connector_name) {
            return released([&] { return DataSource::get(connector_id, connector_name); });
          },
          py::arg("connector_id") = py::none(), py::arg("connector_name") = py::none())
      .def("desc", [](const DataSource& self, bool quiet) { return Json(released([&] { return self.desc(quiet); })); },
           py::arg("quiet") = true)
      .def("status", [](const DataSource& self, bool) { return released([&] { return self.status(); }); },
           py::arg("quiet") = false)
      .def("to_dict", [](DataSource& self) { return Json(released([&] { return self.to_dict(); })); })
      .def("to_pdk_dict", [](DataSource& self) { return Json(released([&] { return self.to_pdk_dict(); })); })
      .def("save", [](DataSource& self) { return released([&] { return self.save(); }); })
      .def("delete", [](DataSource& self) { return released([&] { return self.delete_data_source(); }); })
      .def(
          "validate", [](DataSource& self, bool, bool) { return released([&] { return self.validate(); }); },
          py::arg("quiet") = false, py::arg("load_schema") = false)
      .def("__getattr__",
           [](py::object self, const std::string& name) -> py::object {
             const DataSource& builder = self.cast<const DataSource&>();
             if (name == "connection_type" && builder.is_new()) return py::str(builder.connection_type());
             // Python's own names and the builder's fields are never settings.
             if (name.empty() || name[0] == '_' ||
                 std::find(kOwnFields.begin(), kOwnFields.end(), name) != kOwnFields.end()) {
               throw py::attribute_error("'DataSource' object has no attribute '" + name + "'");
             }
             return setter_for(self, name);
           })
      .def("__repr__", [](const DataSource& self) {
        const JsonObject& setting = self.setting();
        const auto field = [&](const char* key) {
          const Json* value = setting.if_contains(key);
          return value != nullptr ? to_py_literal(*value) : std::string("None");
        };
        return "DataSource(name=" + field("name") + ", database_type=" + field("database_type") +
               ", id=" + (self.id() ? py_str_repr(*self.id()) : std::string("None")) + ")";
      });
}

}  // namespace brontel::bindings

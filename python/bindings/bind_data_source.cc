// brontel._native.datasource: the DataSource builder. Setting calls are
// attribute reads: any name the builder does not answer itself yields a
// setter that records its value and returns the builder.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "arguments.h"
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

// Makes the function that a setting's attribute read returns. For
// `builder.host("db1").port(3306)`, reading `host` gives a setter, calling it records "db1" under
// "host" and returns the same builder, and `port` is then read from that. The setter holds a
// reference to the builder, so it stays valid even if the caller keeps only the setter, and it has
// its own copy of the name.
py::object setter_for(py::object self, const std::string& name) {
  return py::cpp_function([self, name](py::object value) {
    // The cast is to a reference, so the value lands in the builder that Python holds and not in a
    // copy.
    self.cast<DataSource&>().set_field(name, from_python(value));
    return self;
  });
}

}  // namespace

void bind_data_source(py::module_& parent) {
  py::module_ m = parent.def_submodule("datasource", "The DataSource builder");
  // Python calls `__getattr__` only after ordinary lookup has failed, so every name bound here
  // wins over a setting of the same name. Binding a new method or property therefore takes that
  // name away from the setter calls; such a setting can still be passed in the dict given to
  // `set`.
  py::class_<DataSource>(m, "DataSource")
      .def(py::init([](py::object connector, py::object name, py::object config, py::object type, py::object id) {
             // All arguments are converted before the builder is made, while the GIL is held,
             // because the constructor runs without it. The optional forms let None through as
             // "not given".
             const std::string connector_text = text_argument(connector, {"DataSource", "connector"});
             const OptionalText name_text = optional_text_argument(name, {"DataSource", "name"});
             const std::optional<JsonObject> settings = optional_dict_argument(config, {"DataSource", "config"});
             const std::string type_text = text_argument(type, {"DataSource", "type"});
             const OptionalText id_text = optional_text_argument(id, {"DataSource", "id"});
             return released([&] { return DataSource(connector_text, name_text, settings, type_text, id_text); });
           }),
           py::arg("connector") = "", py::arg("name") = py::none(), py::arg("config") = py::none(),
           py::arg("type") = "source_and_target", py::arg("id") = py::none())
      .def_property_readonly("id", [](const DataSource& self) { return self.id(); })
      .def_property(
          "setting", [](DataSource& self) { return Json(self.setting()); },
          [](DataSource& self, py::object value) { self.setting() = dict_argument(value, {"DataSource", "setting"}); })
      .def_property(
          "pdk_setting", [](DataSource& self) { return Json(self.pdk_setting()); },
          [](DataSource& self, py::object value) {
            // Replaces the whole object and merges nothing. The getter hands out a copy, so
            // changing the dict that Python read has no effect on the builder until it is assigned
            // back here.
            self.pdk_setting() = dict_argument(value, {"DataSource", "pdk_setting"});
          })
      .def_property_readonly("datasource_api",
                             [](const DataSource&) { return py::module_::import("brontel._native").attr("DataSourceApi")(); })
      .def("set", [](py::object self, py::object config) {
             const JsonObject settings = dict_argument(config, {"set", "config"});
             // "default" storage is asked of the server.
             released([&] { self.cast<DataSource&>().set(settings); });
             // Returns the same Python object, so calls can be chained, as in
             // `builder.set({...}).save()`.
             return self;
           }, py::arg("config"))
      .def_static("list", [] { return released([] { return DataSource::list(); }); })
      .def_static(
          "get",
          [](py::object connector_id, py::object connector_name) {
            // Converted before the GIL is released; either argument may be None, and the choice
            // between id and name is left to `DataSource::get`.
            const OptionalText id = optional_text_argument(connector_id, {"DataSource.get", "connector_id"});
            const OptionalText name = optional_text_argument(connector_name, {"DataSource.get", "connector_name"});
            return released([&] { return DataSource::get(id, name); });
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
           [](py::object self, py::object attribute) -> py::object {
             const std::string name = text_argument(attribute, {"DataSource", "name"});
             const DataSource& builder = self.cast<const DataSource&>();
             // Readable only while the builder is new. Afterwards the name falls through to the
             // check below, which lists it among the builder's own fields, so reading it raises
             // AttributeError instead of yielding a setter.
             if (name == "connection_type" && builder.is_new()) return py::str(builder.connection_type());
             // Python's own names and the builder's fields are never settings.
             if (name.empty() || name[0] == '_' ||
                 std::find(kOwnFields.begin(), kOwnFields.end(), name) != kOwnFields.end()) {
               // It has to be AttributeError, since `hasattr` and protocols such as `copy` probe
               // for optional names and take this error as "absent". With a setter returned
               // instead, a probe for `__deepcopy__` would find a callable and use it.
               throw py::attribute_error("'DataSource' object has no attribute '" + name + "'");
             }
             // Reading the attribute records nothing; the setting changes only when the returned
             // function is called with a value.
             return setter_for(self, name);
           })
      .def("__repr__", [](const DataSource& self) {
        const JsonObject& setting = self.setting();
        // A key missing from the settings gives a null pointer and prints as None, so a builder
        // with no settings and no id shows "DataSource(name=None, database_type=None, id=None)".
        const auto field = [&](const char* key) {
          const Json* value = setting.if_contains(key);
          return value != nullptr ? to_py_literal(*value) : std::string("None");
        };
        return "DataSource(name=" + field("name") + ", database_type=" + field("database_type") +
               ", id=" + (self.id() ? py_str_repr(*self.id()) : std::string("None")) + ")";
      });
}

}  // namespace brontel::bindings

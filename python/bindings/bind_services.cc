// brontel._native.services: tables served as data APIs.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "guarded_class.h"
#include "json_convert.h"
#include "services/api.h"

namespace py = pybind11;

namespace brontel::bindings {

// The methods follow one pattern: arguments become C++ values while the interpreter's lock is
// held, then the Api call runs inside released without it, and the result is turned into a Python
// value once the lock is back.
void bind_api_services(py::module_& parent) {
  using services::Api;
  using OptionalText = std::optional<std::string>;
  py::module_ m = parent.def_submodule("services", "Tables served as data APIs");
  py::class_<Api, std::shared_ptr<Api>> cls(m, "Api");
  cls
      .def(py::init([](py::object id, py::object name, py::object table) {
             // The optional form keeps None apart from empty text, so the Api constructor can tell
             // an omitted id, name or table from one given as "".
             const OptionalText id_text = optional_text_argument(id, {"Api", "id"});
             const OptionalText name_text = optional_text_argument(name, {"Api", "name"});
             const OptionalText table_text = optional_text_argument(table, {"Api", "table"});
             return released([&] { return std::make_shared<Api>(id_text, name_text, table_text); });
           }),
           py::arg("id") = py::none(), py::arg("name") = py::none(), py::arg("table") = py::none())
      .def_property_readonly("id", &Api::id)
      .def_property_readonly("name", &Api::name)
      .def_property_readonly("db", &Api::db)
      .def_property_readonly("tablename", &Api::tablename)
      .def_property_readonly("base_path", &Api::base_path)
      .def_property_readonly("payload", [](const Api& self) -> py::object {
        // An API without a payload gives None; otherwise each read converts the payload again, so
        // changing the returned value does not change the API.
        return self.payload() ? to_python(Json(*self.payload())) : py::object(py::none());
      })
      .def("get", [](Api& self, py::object name) {
        const std::string text = text_argument(name, {"get", "name"});
        // Captures the converted text and not the Python argument, which must not be used while
        // the lock is released.
        return released([&] { return self.get(text); });
      }, py::arg("name"))
      .def("publish", [](Api& self) { released([&] { self.publish(); }); })
      .def("status", [](const Api& self, py::object name) {
        // Without a name: this API's own.
        const OptionalText text = name.is_none() ? self.name() : OptionalText(text_argument(name, {"status", "name"}));
        // If no name was passed and the API has none of its own, the answer is None and no status
        // call is made.
        return text ? released([&] { return self.status(*text); }) : OptionalText();
      }, py::arg("name") = py::none())
      .def("unpublish", [](Api& self) { released([&] { self.unpublish(); }); })
      .def("delete", [](Api& self) { released([&] { self.delete_api(); }); })
      .def("__repr__", [](const Api& self) {
        // A missing name or id is printed as None, so an API with neither shows as Api(name=None,
        // id=None).
        return "Api(name=" + self.name().value_or("None") + ", id=" + self.id().value_or("None") + ")";
      });
  // Stands after the last def, since it works on the class as built so far; add new methods above
  // it.
  guard_calls(cls);
}

}  // namespace brontel::bindings

// brontel.lib.connections.connection: the connection handle, table fields
// and `desc_table`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "core/waits.h"
#include "datasource/connection.h"
#include "datasource/table_fields.h"
#include "json_convert.h"
#include "net_convert.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using datasource::Connection;
using datasource::ConnectionSource;
using OptionalText = std::optional<std::string>;

// A connection record (a dict), or an object with an `id` and a `to_dict()`
// that gives one; a failing conversion leaves the record out.
ConnectionSource connection_source(py::handle connection) {
  if (py::isinstance<py::dict>(connection)) return {std::nullopt, from_python(connection)};
  ConnectionSource source;
  try {
    const py::object id = connection.attr("id");
    if (!id.is_none()) source.id = py::str(id).cast<std::string>();
    source.record = from_python(connection.attr("to_dict")());
  } catch (py::error_already_set&) {
    source.record.reset();
  }
  return source;
}

void bind_connection_class(py::module_& m) {
  py::class_<Connection>(m, "Connection")
      .def(py::init([](OptionalText id, py::object connection, OptionalText name) {
             std::optional<ConnectionSource> source;
             if (!connection.is_none()) source = connection_source(connection);
             return released([&] { return Connection(id, source, name); });
           }),
           py::arg("id") = py::none(), py::arg("connection") = py::none(), py::arg("name") = py::none())
      .def_property_readonly("id", [](const Connection& self) { return self.id(); })
      .def_property_readonly("record",
                             [](const Connection& self) -> py::object {
                               return self.record() ? to_python(*self.record()) : py::object(py::none());
                             })
      .def("__getitem__",
           [](const Connection& self, const std::string& key) {
             try {
               return to_python(self.at(key));
             } catch (const std::out_of_range&) {
               throw py::key_error(key);
             }
           })
      .def("__setitem__", [](Connection& self, const std::string& key, py::object value) { self.set(key, from_python(value)); })
      .def("save", [](Connection& self) { return released([&] { return self.save(); }); })
      .def("delete", [](Connection& self) { return released([&] { return self.delete_connection(); }); })
      .def("test", [](Connection& self) { return released([&] { return self.test(); }); })
      .def(
          "load_schema", [](Connection& self, bool quiet) { return released([&] { return self.load_schema(quiet); }); },
          py::arg("quiet") = true)
      .def_static(
          "get", [](OptionalText id, OptionalText name) { return released([&] { return Connection::get(id, name); }); },
          py::arg("id") = py::none(), py::arg("name") = py::none())
      .def_static("list", [] { return released([] { return Connection::list(); }); })
      .def_static(
          "exists", [](const std::string& name) { return released([&] { return Connection::exists(name); }); },
          py::arg("name"));
}

}  // namespace

void bind_connection(py::module_& parent) {
  py::module_ m = parent.def_submodule("connection", "The connection handle and table fields");
  bind_connection_class(m);
  m.def(
      "get_table_fields",
      [](py::object t, bool whole, OptionalText source, py::object) -> py::object {
        const std::string signature = py::str(t);
        const auto fields = released([&] { return datasource::get_table_fields(signature, whole, source); });
        return fields ? to_python(*fields) : py::object(py::none());
      },
      py::arg("t"), py::arg("whole") = false, py::arg("source") = py::none(), py::arg("cache") = true);
  m.def(
      "desc_table", [](const std::string& line, bool quiet) { released([&] { datasource::desc_table(line, quiet); return 0; }); },
      py::arg("line"), py::arg("quiet") = true);
}

}  // namespace brontel::bindings

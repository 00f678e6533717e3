// brontel.lib.connections.connection: the connection handle, table fields
// and `desc_table`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "catalog/index_triple.h"
#include "core/py_literal.h"
#include "core/script_errors.h"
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
  // A dict gives a record but no separate id, even when it has an "id" key; finding that key is
  // left to the code that receives the source.
  if (py::isinstance<py::dict>(connection)) return {std::nullopt, from_python(connection)};
  ConnectionSource source;
  // The id is read before `to_dict()` runs, so a Python exception from `to_dict()` still leaves
  // the id in place, while a missing `id` attribute leaves both parts empty. Only Python
  // exceptions stop here; a C++ exception of another type goes on to the caller.
  try {
    const py::object id = connection.attr("id");
    if (!id.is_none()) source.id = text_form_argument(id, {"Connection", "connection.id"});
    source.record = from_python(connection.attr("to_dict")());
  } catch (py::error_already_set&) {
    source.record.reset();
  }
  return source;
}

void bind_connection_class(py::module_& m) {
  // The methods that may take long follow one pattern: Python arguments become C++ values first,
  // the work runs inside `released`, and pybind11 converts the result once the GIL is held again.
  // A new method must keep that order, since Python objects may not be touched while the GIL is
  // released.
  py::class_<Connection>(m, "Connection")
      .def(py::init([](py::object id_value, py::object connection, py::object name_value) {
             const OptionalText id = optional_text_argument(id_value, {"Connection", "id"});
             const OptionalText name = optional_text_argument(name_value, {"Connection", "name"});
             // Three cases reach the constructor: no source at all for None, a source with a
             // record, and a source whose record is empty because the object could not give one.
             std::optional<ConnectionSource> source;
             if (!connection.is_none()) source = connection_source(connection);
             return released([&] { return Connection(id, source, name); });
           }),
           py::arg("id") = py::none(), py::arg("connection") = py::none(), py::arg("name") = py::none())
      .def_property_readonly("id", [](const Connection& self) { return self.id(); })
      .def("__repr__",
           [](const Connection& self) {
             // A handle may have no record, so the name is looked up only when there is one. With
             // neither a record nor an id the text is "Connection(name=None, id=None)".
             const auto name = self.record() ? catalog::field_text(*self.record(), "name") : std::nullopt;
             return "Connection(name=" + (name ? py_str_repr(*name) : std::string("None")) +
                    ", id=" + (self.id() ? py_str_repr(*self.id()) : std::string("None")) + ")";
           })
      .def_property_readonly("record",
                             [](const Connection& self) -> py::object {
                               // The none is wrapped as a py::object so that both arms of the
                               // conditional have one type.
                               return self.record() ? to_python(*self.record()) : py::object(py::none());
                             })
      .def("__getitem__",
           [](const Connection& self, py::object key) {
             const std::string field = text_argument(key, {"Connection", "key"});
             try {
               // By default pybind11 turns std::out_of_range into IndexError, which is wrong for a
               // lookup by key, so it is replaced with an error that carries the requested field.
               return to_python(self.at(field));
             } catch (const std::out_of_range&) {
               throw KeyNotFound(field);
             }
           })
      .def("__setitem__",
           [](Connection& self, py::object key, py::object value) {
             // Both conversions finish before `set` is called, so a key or value that cannot be
             // converted leaves the handle unchanged.
             self.set(text_argument(key, {"Connection", "key"}), from_python(value));
           })
      .def("save", [](Connection& self) { return released([&] { return self.save(); }); })
      .def("delete", [](Connection& self) { return released([&] { return self.delete_connection(); }); })
      .def("test", [](Connection& self) { return released([&] { return self.test(); }); })
      .def(
          "load_schema", [](Connection& self, bool quiet) { return released([&] { return self.load_schema(quiet); }); },
          py::arg("quiet") = true)
      .def_static(
          "get",
          [](py::object id_value, py::object name_value) {
            // The labels use the dotted name "Connection.get" to tell this call's arguments from
            // those of the constructor, which are labelled "Connection".
            const OptionalText id = optional_text_argument(id_value, {"Connection.get", "id"});
            const OptionalText name = optional_text_argument(name_value, {"Connection.get", "name"});
            return released([&] { return Connection::get(id, name); });
          },
          py::arg("id") = py::none(), py::arg("name") = py::none())
      .def_static("list", [] { return released([] { return Connection::list(); }); })
      .def_static(
          "exists",
          [](py::object name) {
            const std::string text = text_argument(name, {"Connection.exists", "name"});
            return released([&] { return Connection::exists(text); });
          },
          py::arg("name"));
}

}  // namespace

void bind_connection(py::module_& parent) {
  py::module_ m = parent.def_submodule("connection", "The connection handle and table fields");
  bind_connection_class(m);
  m.def(
      "get_table_fields",
      [](py::object t, bool whole, py::object source_value, py::object) -> py::object {
        const std::string signature = text_form_argument(t, {"get_table_fields", "t"});
        const OptionalText source = optional_text_argument(source_value, {"get_table_fields", "source"});
        // An empty result is kept apart from an empty set of fields: the first becomes None on the
        // next line, the second is converted like any other value.
        const auto fields = released([&] { return datasource::get_table_fields(signature, whole, source); });
        return fields ? to_python(*fields) : py::object(py::none());
      },
      py::arg("t"), py::arg("whole") = false, py::arg("source") = py::none(), py::arg("cache") = true);
  // Gives None in Python whatever the C++ call returns, because the lambda passes no result on.
  m.def(
      "desc_table",
      [](py::object line, bool quiet) {
        const std::string text = text_argument(line, {"desc_table", "line"});
        released([&] { datasource::desc_table(text, quiet); });
      },
      py::arg("line"), py::arg("quiet") = true);
}

}  // namespace brontel::bindings

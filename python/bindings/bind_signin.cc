// brontel.lib.login and brontel.lib.cache: sign-in, the signed-in record
// `system_server_conf` and its read-only copy `Credentials`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "config/signin.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

// Keeps the order of the pairs. If a name occurs twice, the later value wins: (a, 1), (a, 2) gives
// {"a": "2"}.
py::dict cookies_dict(const std::vector<std::pair<std::string, std::string>>& cookies) {
  py::dict result;
  for (const auto& [name, value] : cookies) result[py::str(name)] = value;
  return result;
}

// Gives both record classes the same read-only fields. They differ in how the record is reached,
// so the getter is passed in; it must return something that works with ->, be it a plain pointer
// or an owning one. Each property keeps its own copy of the getter.
template <class Class, class Getter>
void add_record_fields(Class& cls, Getter record) {
  // The record is fetched again on each read, so two properties read one after the other may come
  // from different sign-ins. The lambda returns its field by value, which means the copy is made
  // before a temporary record goes away.
  cls.def_property_readonly("api", [record](const typename Class::type& self) { return record(self)->api; })
      .def_property_readonly("access_code",
                             [record](const typename Class::type& self) { return record(self)->access_code; })
      .def_property_readonly("token", [record](const typename Class::type& self) { return record(self)->token; })
      .def_property_readonly("user_id", [record](const typename Class::type& self) { return record(self)->user_id; })
      .def_property_readonly("username",
                             [record](const typename Class::type& self) { return record(self)->username; })
      .def_property_readonly("cookies",
                             [record](const typename Class::type& self) { return cookies_dict(record(self)->cookies); })
      .def_property_readonly("ws_uri", [record](const typename Class::type& self) { return record(self)->ws_uri; })
      .def_property_readonly("auth_param",
                             [record](const typename Class::type& self) { return record(self)->auth_param; })
      .def("__repr__", [record](const typename Class::type& self) {
        // Never shows the token or the access code.
        return "<signed-in record user_id=" + record(self)->user_id + " username=" + record(self)->username + ">";
      });
}

}  // namespace

void bind_signin(py::module_& m) {
  py::class_<SignedInRecord> conf(m, "SystemServerConf");
  // Reads go through a snapshot, so one property read works on one consistent record even if a
  // sign-in replaces it meanwhile.
  add_record_fields(conf, [](const SignedInRecord& self) { return self.snapshot(); });
  // With the reference policy Python neither copies nor deletes the object, which C++ code owns.
  // Scripts therefore see a later sign-in through the same attribute; a copy would stay as it was
  // at import.
  m.attr("system_server_conf") = py::cast(&system_server_conf(), py::return_value_policy::reference);

  py::class_<Credentials> credentials(m, "Credentials");
  credentials.def(py::init<>());
  // Takes the address of what record() returns, so record() must return a reference to something
  // that lives as long as the Credentials object, not a temporary.
  add_record_fields(credentials, [](const Credentials& self) { return &self.record(); });

  m.def(
      "login_with_access_code",
      [](py::object server, py::object access_code, bool interactive) {
        // Both texts are copied out of Python before released, because the sign-in runs without
        // the interpreter's lock.
        const std::string address = text_argument(server, {"login_with_access_code", "server"});
        const std::string code = text_argument(access_code, {"login_with_access_code", "access_code"});
        return released([&] { return login_with_access_code(address, code, interactive); });
      },
      py::arg("server"), py::arg("access_code"), py::arg("interactive") = true);
  m.def(
      "login_with_ak_sk",
      [](py::object ak, py::object sk, py::object server, bool interactive) {
        const std::string access_key = text_argument(ak, {"login_with_ak_sk", "ak"});
        const std::string secret_key = text_argument(sk, {"login_with_ak_sk", "sk"});
        // None is passed on as an absent address, leaving the choice of server to
        // login_with_ak_sk; the access code form above requires one.
        const std::optional<std::string> address = optional_text_argument(server, {"login_with_ak_sk", "server"});
        return released([&] { return login_with_ak_sk(access_key, secret_key, address, interactive); });
      },
      py::arg("ak"), py::arg("sk"), py::arg("server") = py::none(), py::arg("interactive") = true);
  // Takes a double so that the result of time.time() can be passed directly. The cast drops the
  // fraction: 1700000000.9 becomes 1700000000.
  m.def("welcome_time", [](double when) { return welcome_time(static_cast<std::time_t>(when)); }, py::arg("when"));
  // A Python copy of the constant, so assigning to the attribute does not change what C++ code
  // uses.
  m.attr("hosted_default_server") = kHostedDefaultServer;
  m.def("gen_ws_uri_with_id", &gen_ws_uri_with_id, py::arg("ws_uri") = py::none());
  m.def("agent_handshake_cookies", [] { return cookies_dict(agent_handshake_cookies()); });
}

}  // namespace brontel::bindings

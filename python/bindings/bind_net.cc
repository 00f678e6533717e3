// brontel.lib.request: the request session `req`, its answers, and the
// resource helper Api.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "json_convert.h"
#include "net/api_resource.h"
#include "net/http_client.h"
#include "net/request_session.h"
#include "net/signing.h"
#include "net_convert.h"
#include "net_errors.h"

namespace py = pybind11;

namespace brontel::bindings {

net::QueryParams query_params_from_python(py::handle params) {
  net::QueryParams result;
  if (params.is_none()) return result;
  if (py::isinstance<py::dict>(params)) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(params)) {
      result.emplace_back(py::str(name).cast<std::string>(), from_python(value));
    }
    return result;
  }
  for (const auto pair : py::reinterpret_borrow<py::iterable>(params)) {
    const auto items = py::reinterpret_borrow<py::sequence>(pair);
    if (items.size() != 2) throw py::value_error("query parameters are a dict or a list of (name, value) pairs");
    result.emplace_back(py::str(items[0]).cast<std::string>(), from_python(items[1]));
  }
  return result;
}

py::dict query_params_to_python(const net::QueryParams& params) {
  py::dict result;
  for (const auto& [name, value] : params) result[py::str(name)] = to_python(value);
  return result;
}

net::RequestOptions request_options(py::handle params, py::handle json, std::optional<double> timeout) {
  net::RequestOptions options;
  options.params = query_params_from_python(params);
  if (!json.is_none()) options.json = from_python(json);
  options.timeout_seconds = timeout;
  return options;
}

namespace {

net::Response send(net::RequestSession& session, const std::string& method, const std::string& path,
                   py::handle params, py::handle json, std::optional<double> timeout) {
  const net::RequestOptions options = request_options(params, json, timeout);
  py::gil_scoped_release release;
  return session.request(method, path, options);
}

py::dict prepared_to_python(const net::HttpRequest& request) {
  py::dict result;
  result["method"] = request.method;
  result["url"] = request.url;
  result["body"] = request.body ? py::object(py::str(*request.body)) : py::object(py::none());
  result["headers"] = request.headers;
  result["timeout"] = request.timeout_seconds;
  return result;
}

void bind_response(py::module_& m) {
  py::class_<net::Response>(m, "Response")
      .def_property_readonly("status_code", &net::Response::status)
      .def_property_readonly("text", &net::Response::text)
      .def_property_readonly("url", &net::Response::url)
      .def_property_readonly("ok", [](const net::Response& r) { return r.status() < 400; })
      .def("json", [](const net::Response& r) { return to_python(r.json()); })
      .def("__repr__", &net::Response::short_text)
      .def("__str__", &net::Response::short_text);
}

template <class Class>
void bind_verbs(Class& session_class) {
  for (const char* verb : {"get", "post", "put", "patch", "delete"}) {
    std::string method = verb;
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    session_class.def(
        verb,
        [method](net::RequestSession& self, const std::string& path, py::object params, py::object json,
                 std::optional<double> timeout) { return send(self, method, path, params, json, timeout); },
        py::arg("path"), py::arg("params") = py::none(), py::arg("json") = py::none(),
        py::arg("timeout") = py::none());
  }
}

void bind_session(py::module_& m) {
  py::class_<net::RequestSession> session(m, "RequestSession");
  session.def(py::init<std::string>(), py::arg("server"))
      .def_property_readonly("server", &net::RequestSession::server)
      .def_property_readonly("base_url", &net::RequestSession::base_url)
      .def_property_readonly("mode", [](const net::RequestSession& s) { return std::string(net::mode_name(s.mode())); })
      .def_property_readonly("ak", &net::RequestSession::ak)
      .def_property(
          "params", [](const net::RequestSession& s) { return query_params_to_python(s.params()); },
          [](net::RequestSession& s, py::object params) { s.set_params(query_params_from_python(params)); })
      .def_property_readonly("cookies",
                             [](const net::RequestSession& s) {
                               py::dict cookies;
                               for (const auto& [name, value] : s.cookies().all()) cookies[py::str(name)] = value;
                               return cookies;
                             })
      .def(
          "set_cookie",
          [](net::RequestSession& s, const std::string& name, const std::string& value) { s.cookies().set(name, value); },
          py::arg("name"), py::arg("value"))
      .def("set_ak_sk", &net::RequestSession::set_ak_sk, py::arg("ak"), py::arg("sk"))
      .def("request", &send, py::arg("method"), py::arg("path"), py::arg("params") = py::none(),
           py::arg("json") = py::none(), py::arg("timeout") = py::none())
      .def(
          "prepare_request",
          [](const net::RequestSession& self, const std::string& method, const std::string& path, py::object params,
             py::object json, std::optional<double> timeout) {
            return prepared_to_python(self.prepare_request(method, path, request_options(params, json, timeout)));
          },
          py::arg("method"), py::arg("path"), py::arg("params") = py::none(), py::arg("json") = py::none(),
          py::arg("timeout") = py::none())
      .def("authentication_check", &net::RequestSession::authentication_check, py::arg("response"))
      .def_static("sign", &net::sign, py::arg("string_to_sign"), py::arg("access_key_secret"))
      .def("__repr__", [](const net::RequestSession& s) {
        return "<RequestSession server=" + py::repr(py::str(s.server())).cast<std::string>() + " mode=" +
               std::string(net::mode_name(s.mode())) + ">";
      });
  bind_verbs(session);

  m.attr("req") = py::cast(&net::req(), py::return_value_policy::reference);
  m.def(
      "set_req", [](std::string server) -> net::RequestSession& { return net::set_req(std::move(server)); },
      py::arg("server"), py::return_value_policy::reference);
  m.def("response_json", &net::response_json, py::arg("response"));
  m.def("string_to_sign", [](const std::string& method, py::object params, const std::string& body) {
    return net::string_to_sign(method, net::param_pairs(query_params_from_python(params)), body);
  }, py::arg("method"), py::arg("params"), py::arg("body") = "");
  m.def("form_encode", &net::form_encode, py::arg("text"));
  m.def(
      "json_loads",
      [](const std::string& text) {
        Json value;
        {
          py::gil_scoped_release release;
          value = parse_json(text);
        }
        return to_python(value);
      },
      py::arg("text"), "Parses JSON text into Python values as the request session does with answers.");
  m.def("base_url_for", &net::base_url_for, py::arg("server"));
}

// Api.post and Api.patch: a body, an optional path suffix and options.
auto body_method(Json (net::Api::*method)(Json, const std::optional<std::string>&, net::RequestOptions)) {
  return [method](net::Api& self, py::object data, std::optional<std::string> url_after, py::object params,
                  std::optional<double> timeout) {
    Json body = from_python(data);
    auto options = request_options(params, py::none(), timeout);
    py::gil_scoped_release release;
    return (self.*method)(std::move(body), url_after, std::move(options));
  };
}

void bind_api_resource(py::module_& m) {
  using net::Api;
  const auto options = [](py::object params, std::optional<double> timeout) {
    return request_options(params, py::none(), timeout);
  };
  py::class_<Api>(m, "Api")
      .def(py::init<std::string, net::RequestSession&>(), py::arg("url"), py::arg("session") = m.attr("req"),
           py::keep_alive<1, 3>())
      .def_property("url", &Api::url, &Api::set_url)
      .def(
          "get",
          [options](Api& self, const std::string& id, py::object params, std::optional<double> timeout) {
            auto o = options(params, timeout);
            py::gil_scoped_release release;
            return self.get(id, o);
          },
          py::arg("id"), py::arg("params") = py::none(), py::arg("timeout") = py::none())
      .def(
          "put",
          [](Api& self, const std::string& id, py::object params, py::object json, std::optional<double> timeout) {
            auto o = request_options(params, json, timeout);
            py::gil_scoped_release release;
            return self.put(id, o);
          },
          py::arg("id"), py::arg("params") = py::none(), py::arg("json") = py::none(),
          py::arg("timeout") = py::none())
      .def("post", body_method(&Api::post), py::arg("data"), py::arg("url_after") = py::none(),
           py::arg("params") = py::none(), py::arg("timeout") = py::none())
      .def(
          "delete",
          [options](Api& self, const std::string& id, py::object data, py::object params,
                    std::optional<double> timeout) {
            Json body = from_python(data);
            auto o = options(params, timeout);
            py::gil_scoped_release release;
            return self.del(id, std::move(body), o);
          },
          py::arg("id"), py::arg("data") = py::none(), py::arg("params") = py::none(),
          py::arg("timeout") = py::none())
      .def(
          "list",
          [options](Api& self, py::object params, std::optional<double> timeout) {
            auto o = options(params, timeout);
            py::gil_scoped_release release;
            return self.list(o);
          },
          py::arg("params") = py::none(), py::arg("timeout") = py::none())
      .def("patch", body_method(&Api::patch), py::arg("data"), py::arg("url_after") = py::none(),
           py::arg("params") = py::none(), py::arg("timeout") = py::none());

  py::class_<net::InspectApi, Api>(m, "InspectApi")
      .def(py::init<net::RequestSession&>(), py::arg("session") = m.attr("req"), py::keep_alive<1, 2>());
}

}  // namespace

void bind_net(py::module_& m) {
  register_net_error_translator();
  bind_response(m);
  bind_session(m);
  bind_api_resource(m);
}

}  // namespace brontel::bindings

// brontel.lib.request: the request session `req`, its answers, and the
// resource helper Api.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "core/script_errors.h"
#include "json_convert.h"
#include "net/api_resource.h"
#include "net/http_client.h"
#include "net/request_session.h"
#include "net/signing.h"
#include "net_convert.h"

namespace py = pybind11;

namespace brontel::bindings {

// Accepts None, a dict or an iterable of pairs. The pair form keeps order and repeated names, so
// [("a", 1), ("a", 2)] gives two entries, which a dict cannot express.
net::QueryParams query_params_from_python(py::handle params) {
  net::QueryParams result;
  if (params.is_none()) return result;
  // Dicts are handled before the general loop because iterating a dict yields its keys alone, not
  // pairs.
  if (py::isinstance<py::dict>(params)) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(params)) {
      result.emplace_back(text_form_argument(name, {"params", "name"}), from_python(value));
    }
    return result;
  }
  for (const auto pair : py::reinterpret_borrow<py::iterable>(params)) {
    const auto items = py::reinterpret_borrow<py::sequence>(pair);
    // The size is checked before items[1] is read; a pair of one or three items raises
    // InvalidValue.
    if (items.size() != 2) throw InvalidValue("query parameters are a dict or a list of (name, value) pairs");
    result.emplace_back(text_form_argument(items[0], {"params", "name"}), from_python(items[1]));
  }
  return result;
}

// The way back to Python is a dict, so a repeated name keeps its last value: a=1 followed by a=2
// comes out as {"a": 2}.
py::dict query_params_to_python(const net::QueryParams& params) {
  py::dict result;
  for (const auto& [name, value] : params) result[py::str(name)] = to_python(value);
  return result;
}

// Gathers all that needs the interpreter into plain C++ data, so that callers can release the GIL
// afterwards. json=None sets no JSON text at all, which differs from sending the text null; an
// absent timeout is passed on as an empty optional.
net::RequestOptions request_options(py::handle params, py::handle json, std::optional<double> timeout) {
  net::RequestOptions options;
  options.params = query_params_from_python(params);
  if (!json.is_none()) options.json_text = to_json_text(from_python(json));
  options.timeout_seconds = timeout;
  return options;
}

namespace {

// Shared by RequestSession.request and the verb methods from bind_verbs. All arguments are
// converted first, since reading Python objects needs the GIL.
net::Response send(net::RequestSession& session, py::handle method, py::handle path, py::handle params, py::handle json,
                   py::handle timeout) {
  const std::string verb = text_argument(method, {"request", "method"});
  const std::string where = text_argument(path, {"request", "path"});
  const net::RequestOptions options =
      request_options(params, json, optional_seconds_argument(timeout, {"request", "timeout"}));
  // The captured strings and options are locals of this frame, which outlives the synchronous
  // call, so capturing by reference holds.
  return released([&] { return session.request(verb, where, options); });
}

py::dict prepared_to_python(const net::HttpRequest& request) {
  py::dict result;
  result["method"] = request.method;
  result["url"] = request.url;
  // A missing body becomes None while an empty one stays an empty str. Both branches are wrapped
  // as py::object because the conditional needs one common type.
  result["body"] = request.body ? py::object(py::str(*request.body)) : py::object(py::none());
  result["headers"] = request.headers;
  result["timeout"] = request.timeout_seconds;
  return result;
}

// `ok` is true for any status below 400, so a 302 counts as ok and a 404 does not.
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
  // Adds one method per verb, each forwarding to send with the upper-case name: session.get("/x")
  // acts as session.request("GET", "/x").
  for (const char* verb : {"get", "post", "put", "patch", "delete"}) {
    std::string method = verb;
    // std::toupper is undefined for negative values, hence the step through unsigned char.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    session_class.def(
        verb,
        [method](net::RequestSession& self, py::object path, py::object params, py::object json, py::object timeout) {
          // The lambda holds its own copy of the name, since it outlives the loop variable it came
          // from.
          return send(self, py::str(method), path, params, json, timeout);
        },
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
                               // Builds a new dict on each read, so editing it does not change the
                               // session's cookies; set_cookie does that.
                               py::dict cookies;
                               for (const auto& [name, value] : s.cookies().all()) cookies[py::str(name)] = value;
                               return cookies;
                             })
      .def(
          "set_cookie",
          [](net::RequestSession& s, py::object name, py::object value) {
            s.cookies().set(text_argument(name, {"set_cookie", "name"}), text_argument(value, {"set_cookie", "value"}));
          },
          py::arg("name"), py::arg("value"))
      .def("set_ak_sk", &net::RequestSession::set_ak_sk, py::arg("ak"), py::arg("sk"))
      .def("request", &send, py::arg("method"), py::arg("path"), py::arg("params") = py::none(),
           py::arg("json") = py::none(), py::arg("timeout") = py::none())
      .def(
          "prepare_request",
          [](const net::RequestSession& self, py::object method, py::object path, py::object params, py::object json,
             py::object timeout) {
            // Runs the same conversions as send but labels bad arguments with prepare_request, so
            // that errors name the method the script called.
            const auto options =
                request_options(params, json, optional_seconds_argument(timeout, {"prepare_request", "timeout"}));
            return prepared_to_python(self.prepare_request(text_argument(method, {"prepare_request", "method"}),
                                                           text_argument(path, {"prepare_request", "path"}), options));
          },
          py::arg("method"), py::arg("path"), py::arg("params") = py::none(), py::arg("json") = py::none(),
          py::arg("timeout") = py::none())
      .def("authentication_check", &net::RequestSession::authentication_check, py::arg("response"))
      .def_static("sign", &net::sign, py::arg("string_to_sign"), py::arg("access_key_secret"))
      .def("__repr__", [](const net::RequestSession& s) {
        // Python's own repr quotes the server text, so quotes and control characters in it stay
        // readable.
        return "<RequestSession server=" + py::repr(py::str(s.server())).cast<std::string>() + " mode=" +
               std::string(net::mode_name(s.mode())) + ">";
      });
  bind_verbs(session);

  // The session stays owned by C++, here and in set_req, so Python never deletes it. This
  // attribute must be set before bind_api_resource runs, which reads it as a default argument.
  m.attr("req") = py::cast(&net::req(), py::return_value_policy::reference);
  m.def(
      "set_req",
      [](py::object server) -> net::RequestSession& { return net::set_req(text_argument(server, {"set_req", "server"})); },
      py::arg("server"), py::return_value_policy::reference);
  m.def("response_json", &net::response_json, py::arg("response"));
  m.def("string_to_sign", [](const std::string& method, py::object params, const std::string& body) {
    // Parameters take the same path as in a request, so a dict and a list of pairs are both
    // accepted.
    return net::string_to_sign(method, net::param_pairs(query_params_from_python(params)), body);
  }, py::arg("method"), py::arg("params"), py::arg("body") = "");
  m.def("form_encode", &net::form_encode, py::arg("text"));
  m.def(
      "json_loads",
      [](py::object text) {
        // The text is copied into a std::string so that parsing can run without the GIL; the
        // Python values are built once the lock is held again.
        const std::string json_text = text_argument(text, {"json_loads", "text"});
        return to_python(released([&] { return parse_json(json_text); }));
      },
      py::arg("text"), "Parses JSON text into Python values as the request session does with answers.");
  m.def("base_url_for", &net::base_url_for, py::arg("server"));
}

// Api.post and Api.patch: a body, an optional path suffix and options.
auto body_method(Json (net::Api::*method)(Json, const std::optional<std::string>&, net::RequestOptions)) {
  // Wraps a member function pointer, so post and patch share one conversion path. Errors are
  // labelled "Api" because the wrapper does not know which of the two it serves.
  return [method](net::Api& self, py::object data, py::object url_after, py::object params, py::object timeout) {
    Json body = from_python(data);
    const auto suffix = optional_text_argument(url_after, {"Api", "url_after"});
    // The body travels as its own argument, so the options get none for json.
    auto options = request_options(params, py::none(), optional_seconds_argument(timeout, {"Api", "timeout"}));
    // Body and options belong to this one call, so they can be moved out instead of copied.
    return released([&] { return (self.*method)(std::move(body), suffix, std::move(options)); });
  };
}

void bind_api_resource(py::module_& m) {
  using net::Api;
  // Captured by value in the get, delete and list methods, because those live on after this
  // function returns.
  const auto options = [](py::object params, py::object timeout) {
    return request_options(params, py::none(), optional_seconds_argument(timeout, {"Api", "timeout"}));
  };
  // The Api takes its session by reference, so keep_alive<1, 3> ties the session (third, counting
  // self and url) to the life of the Api. The default session is read from the module once, when
  // the class is bound.
  py::class_<Api>(m, "Api")
      .def(py::init<std::string, net::RequestSession&>(), py::arg("url"), py::arg("session") = m.attr("req"),
           py::keep_alive<1, 3>())
      .def_property("url", &Api::url, &Api::set_url)
      .def(
          "get",
          [options](Api& self, py::object id, py::object params, py::object timeout) {
            const std::string key = text_argument(id, {"Api.get", "id"});
            auto o = options(params, timeout);
            return released([&] { return self.get(key, o); });
          },
          py::arg("id"), py::arg("params") = py::none(), py::arg("timeout") = py::none())
      .def(
          "put",
          [](Api& self, py::object id, py::object params, py::object json, py::object timeout) {
            const std::string key = text_argument(id, {"Api.put", "id"});
            // Here the body goes into the options as JSON text, unlike post and patch, which take
            // it as a separate value.
            auto o = request_options(params, json, optional_seconds_argument(timeout, {"Api.put", "timeout"}));
            return released([&] { return self.put(key, o); });
          },
          py::arg("id"), py::arg("params") = py::none(), py::arg("json") = py::none(),
          py::arg("timeout") = py::none())
      .def("post", body_method(&Api::post), py::arg("data"), py::arg("url_after") = py::none(),
           py::arg("params") = py::none(), py::arg("timeout") = py::none())
      .def(
          "delete",
          [options](Api& self, py::object id, py::object data, py::object params, py::object timeout) {
            const std::string key = text_argument(id, {"Api.delete", "id"});
            // Converted while the GIL is held, even when data is left out and arrives as None.
            Json body = from_python(data);
            auto o = options(params, timeout);
            return released([&] { return self.del(key, std::move(body), o); });
          },
          py::arg("id"), py::arg("data") = py::none(), py::arg("params") = py::none(),
          py::arg("timeout") = py::none())
      .def(
          "list",
          [options](Api& self, py::object params, py::object timeout) {
            auto o = options(params, timeout);
            return released([&] { return self.list(o); });
          },
          py::arg("params") = py::none(), py::arg("timeout") = py::none())
      .def("patch", body_method(&Api::patch), py::arg("data"), py::arg("url_after") = py::none(),
           py::arg("params") = py::none(), py::arg("timeout") = py::none());

  // Without a url the session is the second argument, hence keep_alive<1, 2>. pybind11 needs the
  // base Api registered first.
  py::class_<net::InspectApi, Api>(m, "InspectApi")
      .def(py::init<net::RequestSession&>(), py::arg("session") = m.attr("req"), py::keep_alive<1, 2>());
}

}  // namespace

// The order matters: bind_session sets the `req` attribute that bind_api_resource uses for its
// default arguments.
void bind_net(py::module_& m) {
  bind_response(m);
  bind_session(m);
  bind_api_resource(m);
}

}  // namespace brontel::bindings
